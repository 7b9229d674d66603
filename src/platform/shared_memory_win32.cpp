// Named shared memory as Windows named file mappings (pagefile-backed sections).
//
// The name of a section lives only while some handle to it is open, not while views of it
// exist; so each mapping keeps its section handle until it is unmapped. The header has no
// member for it (it is shared with the Linux file), so the handles are kept here, keyed by
// the view's address, which moves with the object.
//
// Differences from the Linux objects: a section cannot grow, so attaching with a size larger
// than the existing section fails at the Map step; a section's size is known in whole pages
// only, so size() of an attached object is rounded up to the page; and a section has no name
// apart from its handles, so unlink() has nothing to remove: the name goes when the last
// process closes it.

#include "platform/shared_memory.h"

#include "platform/win32_support.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace talvane {

const bool kSharedMemoryOutlivesItsHolders = false;

std::size_t MappingPageSize() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize > 0 ? info.dwPageSize : 1;
}

namespace {

std::mutex& sectionsMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<const void*, HANDLE>& sections() {
    static auto* map = new std::unordered_map<const void*, HANDLE>;  // outlives static destructors
    return *map;
}

void keepSection(const void* view, HANDLE section) {
    std::lock_guard lock(sectionsMutex());
    sections()[view] = section;
}

// Forgets the view's section handle and returns it (nullptr when unknown).
HANDLE takeSection(const void* view) {
    std::lock_guard lock(sectionsMutex());
    auto& map = sections();
    const auto it = map.find(view);
    if (it == map.end()) return nullptr;
    const HANDLE h = it->second;
    map.erase(it);
    return h;
}

HANDLE createSection(const std::string& name, std::size_t size, bool* existed) {
    const auto size64 = static_cast<unsigned long long>(size);
    const HANDLE h = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                          static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64),
                                          win32::objectName(name).c_str());
    *existed = h != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS;
    return h;
}

// The size of the view at p, in whole pages.
std::size_t viewSize(const void* p) {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(p, &info, sizeof info) == 0) return 0;
    return info.RegionSize;
}

}  // namespace

NamedSharedMemory::~NamedSharedMemory() { reset(); }

NamedSharedMemory::NamedSharedMemory(NamedSharedMemory&& other) noexcept
    : name_(std::move(other.name_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      failure_(std::exchange(other.failure_, Failure::Create)),
      error_(std::exchange(other.error_, 0)),
      created_(std::exchange(other.created_, false)),
      writable_(std::exchange(other.writable_, false)) {}

NamedSharedMemory& NamedSharedMemory::operator=(NamedSharedMemory&& other) noexcept {
    if (this != &other) {
        reset();
        name_ = std::move(other.name_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        failure_ = std::exchange(other.failure_, Failure::Create);
        error_ = std::exchange(other.error_, 0);
        created_ = std::exchange(other.created_, false);
        writable_ = std::exchange(other.writable_, false);
    }
    return *this;
}

void NamedSharedMemory::reset() noexcept {
    if (data_ != nullptr) {
        ::UnmapViewOfFile(data_);
        if (const HANDLE section = takeSection(data_)) ::CloseHandle(section);
    }
    data_ = nullptr;
    size_ = 0;
    failure_ = Failure::Create;
    error_ = 0;
    created_ = false;
    writable_ = false;
}

// The view and its section handle stay until the process exits.
void NamedSharedMemory::leakMapping() noexcept {
    data_ = nullptr;
    reset();
}

NamedSharedMemory NamedSharedMemory::failed(const std::string& name, Failure step, int err, int* error) {
    NamedSharedMemory m;
    m.name_ = name;
    m.failure_ = step;
    m.error_ = err;
    if (error != nullptr) *error = err;
    errno = err;
    return m;
}

namespace {

struct Mapped {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int error = 0;
};

// Maps the section and hands its handle to the view (closed on failure).
Mapped mapSection(HANDLE section, std::size_t size, bool writable) {
    const DWORD access = writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
    void* p = ::MapViewOfFile(section, access, 0, 0, size);
    if (p == nullptr) {
        const int err = win32::lastErrno();
        ::CloseHandle(section);
        return {nullptr, 0, err};
    }
    keepSection(p, section);
    return {static_cast<std::uint8_t*>(p), size != 0 ? size : viewSize(p), 0};
}

}  // namespace

NamedSharedMemory NamedSharedMemory::createOrOpen(const std::string& name, std::size_t size, int* error) {
    HANDLE section = nullptr;
    bool existed = true;
    if (size == 0) {
        // Only an existing section can be mapped whole; a new one would be empty.
        section = ::OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, win32::objectName(name).c_str());
        if (section == nullptr) {
            const int err = win32::lastErrno();
            return failed(name, err == ENOENT ? Failure::Map : Failure::Create, err == ENOENT ? EINVAL : err,
                          error);
        }
    } else {
        section = createSection(name, size, &existed);
        if (section == nullptr) return failed(name, Failure::Create, win32::lastErrno(), error);
    }
    const Mapped view = mapSection(section, size, true);
    if (view.data == nullptr) return failed(name, Failure::Map, view.error, error);
    NamedSharedMemory m;
    m.name_ = name;
    m.data_ = view.data;
    m.size_ = view.size;
    m.failure_ = Failure::None;
    m.created_ = !existed;
    m.writable_ = true;
    if (error != nullptr) *error = 0;
    return m;
}

NamedSharedMemory NamedSharedMemory::openExisting(const std::string& name, bool writable, int* error) {
    const DWORD access = writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
    const HANDLE section = ::OpenFileMappingA(access, FALSE, win32::objectName(name).c_str());
    if (section == nullptr) return failed(name, Failure::Create, win32::lastErrno(), error);
    const Mapped view = mapSection(section, 0, writable);
    if (view.data == nullptr) return failed(name, Failure::Map, view.error, error);
    NamedSharedMemory m;
    m.name_ = name;
    m.data_ = view.data;
    m.size_ = view.size;
    m.failure_ = Failure::None;
    m.writable_ = writable;
    if (error != nullptr) *error = 0;
    return m;
}

NamedSharedMemory NamedSharedMemory::createExclusive(const std::string& name, std::size_t size, int* error) {
    if (size == 0) return failed(name, Failure::Map, EINVAL, error);  // an empty section cannot be made
    bool existed = false;
    const HANDLE section = createSection(name, size, &existed);
    if (section == nullptr) return failed(name, Failure::Create, win32::lastErrno(), error);
    if (existed) {
        ::CloseHandle(section);
        return failed(name, Failure::Create, EEXIST, error);
    }
    const Mapped view = mapSection(section, size, true);
    if (view.data == nullptr) return failed(name, Failure::Map, view.error, error);
    NamedSharedMemory m;
    m.name_ = name;
    m.data_ = view.data;
    m.size_ = view.size;
    m.failure_ = Failure::None;
    m.created_ = true;
    m.writable_ = true;
    if (error != nullptr) *error = 0;
    return m;
}

NamedSharedMemory NamedSharedMemory::createOrAttachInitialised(
    const std::string& name, std::size_t size, const std::function<bool(std::uint8_t*)>& init,
    std::chrono::milliseconds readyTimeout, int* error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + readyTimeout;
    if (size < sizeof(std::uint32_t)) return failed(name, Failure::Create, EINVAL, error);

    bool existed = false;
    const HANDLE section = createSection(name, size, &existed);
    if (section == nullptr) return failed(name, Failure::Create, win32::lastErrno(), error);
    const Mapped view = mapSection(section, size, true);
    if (view.data == nullptr) return failed(name, Failure::Map, view.error, error);
    NamedSharedMemory m;
    m.name_ = name;
    m.data_ = view.data;
    m.size_ = view.size;
    m.failure_ = Failure::None;
    m.created_ = !existed;
    m.writable_ = true;
    std::atomic_ref<std::uint32_t> ready(*reinterpret_cast<std::uint32_t*>(m.data_));

    if (!existed) {
        // The creator: the new section is zero-filled; initialise, then publish ready = 1.
        errno = 0;
        if (!init(m.data_)) {
            const int err = errno != 0 ? errno : EINVAL;
            m.reset();
            return failed(name, Failure::Create, err, error);
        }
        ready.store(1, std::memory_order_release);
        if (error != nullptr) *error = 0;
        return m;
    }
    while (ready.load(std::memory_order_acquire) != 1) {
        if (Clock::now() >= deadline) {
            m.reset();
            return failed(name, Failure::Create, ETIMEDOUT, error);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (error != nullptr) *error = 0;
    return m;
}

bool NamedSharedMemory::unlink(const std::string&) { return true; }

// A section never changes size once made: the view holds all of it.
std::int64_t NamedSharedMemory::objectSize() const {
    if (data_ == nullptr) return -1;
    return static_cast<std::int64_t>(viewSize(data_));
}

// Nothing can cut a section short under its view.
bool NamedSharedMemory::guard() { return false; }
bool NamedSharedMemory::whole() { return data_ != nullptr; }

}  // namespace talvane
