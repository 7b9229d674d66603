// The named mutex as a Windows named mutex "NS<name>". Windows mutexes are recursive by
// nature; a mutex whose owning thread ended without releasing it is handed to the next waiter
// with WAIT_ABANDONED, the counterpart of EOWNERDEAD on Linux: the lock is held and goes on.
// Handles are closed by the destructor; a thread that still holds the mutex then keeps it
// until it ends, and the next waiter sees it abandoned.

#include "platform/named_mutex.h"

#include "platform/win32_support.h"

#include <utility>

namespace talvane {

struct NamedMutex::PrivateBlock {
    HANDLE mutex = nullptr;
};

void NamedMutex::PrivateDeleter::operator()(PrivateBlock* block) const {
    if (block->mutex != nullptr) ::CloseHandle(block->mutex);
    delete block;
}

NamedMutex::~NamedMutex() {
    // A private mutex's handle belongs to its block.
    if (mutex_ != nullptr && private_ == nullptr) ::CloseHandle(mutex_);
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : shm_(std::move(other.shm_)),
      private_(std::move(other.private_)),
      mutex_(std::exchange(other.mutex_, nullptr)),
      name_(std::move(other.name_)),
      created_(std::exchange(other.created_, false)),
      error_(std::exchange(other.error_, 0)),
      holds_(other.holds_.exchange(0)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (mutex_ != nullptr && private_ == nullptr) ::CloseHandle(mutex_);
        shm_ = std::move(other.shm_);
        private_ = std::move(other.private_);
        mutex_ = std::exchange(other.mutex_, nullptr);
        name_ = std::move(other.name_);
        created_ = std::exchange(other.created_, false);
        error_ = std::exchange(other.error_, 0);
        holds_ = other.holds_.exchange(0);
    }
    return *this;
}

NamedMutex NamedMutex::open(const std::string& name) {
    NamedMutex m;
    m.name_ = name;
    const HANDLE h = ::CreateMutexA(nullptr, FALSE, win32::objectName(name).c_str());
    if (h == nullptr) {
        m.error_ = win32::lastErrno();
        return m;
    }
    m.created_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
    m.mutex_ = h;
    return m;
}

NamedMutex NamedMutex::makePrivate() {
    NamedMutex m;
    const HANDLE h = ::CreateMutexA(nullptr, FALSE, nullptr);
    if (h == nullptr) {
        m.error_ = win32::lastErrno();
        return m;
    }
    m.private_.reset(new PrivateBlock{h});
    m.mutex_ = h;
    return m;
}

// The name goes with the last handle to it.
bool NamedMutex::unlink(const std::string&) { return true; }

// rc: the result of WaitForSingleObject.
NamedMutex::LockResult NamedMutex::afterLock(int rc) {
    switch (static_cast<DWORD>(rc)) {
    case WAIT_OBJECT_0:
        holds_.fetch_add(1);
        return LockResult::Acquired;
    case WAIT_ABANDONED:
        // Held now; the previous owner ended holding it. The mutex needs no repair: go on.
        holds_.fetch_add(1);
        return LockResult::OwnerDied;
    case WAIT_TIMEOUT:
        return LockResult::Busy;
    default:
        return LockResult::Failed;
    }
}

NamedMutex::LockResult NamedMutex::lock() {
    if (mutex_ == nullptr) return LockResult::Failed;
    const LockResult r = afterLock(static_cast<int>(::WaitForSingleObject(mutex_, INFINITE)));
    return r == LockResult::Busy ? LockResult::Failed : r;
}

NamedMutex::LockResult NamedMutex::tryLock() {
    if (mutex_ == nullptr) return LockResult::Failed;
    return afterLock(static_cast<int>(::WaitForSingleObject(mutex_, 0)));
}

bool NamedMutex::unlock() {
    if (mutex_ == nullptr) return false;
    // Counted down first: once released, another thread of this process may lock at once.
    holds_.fetch_sub(1);
    if (::ReleaseMutex(mutex_)) return true;
    holds_.fetch_add(1);  // the calling thread did not hold it
    return false;
}

}  // namespace talvane
