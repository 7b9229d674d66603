#pragma once
// Named POSIX shared memory, the Linux stand-in for a named file mapping. Every name goes
// through shmObjectName(), so the IPC namespace (TALVANE_IPC_NAMESPACE) applies. Objects are
// created with mode 0600. A NamedSharedMemory unmaps in its destructor; it never unlinks the
// object by itself (call unlink()).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/mapping_guard.h"

namespace talvane {

// The unit in which mappings are made: the system's page size.
std::size_t MappingPageSize();

// Whether a named object, contents and all, stays after every process that had it open has
// ended: POSIX shared memory does until it is unlinked; a Windows named mapping goes with
// the last handle to it.
extern const bool kSharedMemoryOutlivesItsHolders;

class NamedSharedMemory {
public:
    // Which step failed, so callers can tell "could not create/open" from "could not map".
    enum class Failure {
        None,    // valid
        Create,  // shm_open, sizing (ftruncate/fstat), or waiting for an initialised object
        Map,     // mmap
    };

    NamedSharedMemory() = default;  // invalid, failure() == Create
    ~NamedSharedMemory();
    NamedSharedMemory(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory& operator=(NamedSharedMemory&& other) noexcept;
    NamedSharedMemory(const NamedSharedMemory&) = delete;
    NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;

    // Creates the object (O_CREAT, mode 0600) or opens the one that exists, makes it at least
    // `size` bytes (ftruncate only when it is smaller, as it is when just created) and maps
    // `size` bytes read/write (with size 0: its whole current size). created() tells whether
    // this call made it. *error (when given) receives errno of the failing step, else 0.
    static NamedSharedMemory createOrOpen(const std::string& name, std::size_t size, int* error = nullptr);

    // Opens an existing object only (no O_CREAT) and maps its whole current size, read-only
    // or read/write. A missing object fails at the Create step (ENOENT); an empty one at the
    // Map step (EINVAL). Writing through data() of a read-only mapping faults.
    static NamedSharedMemory openExisting(const std::string& name, bool writable, int* error = nullptr);

    // Creates the object with O_CREAT | O_EXCL (mode 0600), sizes it and maps it read/write;
    // an object that exists already fails at the Create step with EEXIST.
    static NamedSharedMemory createExclusive(const std::string& name, std::size_t size, int* error = nullptr);

    // The creation protocol of the synchronisation objects (named mutex, named events): a
    // uint32 `ready` at offset 0. The creator (O_CREAT | O_EXCL) sizes the object, runs
    // `init` on the zero-filled bytes and then stores ready = 1 with release ordering; a
    // process that finds the object already there waits up to `readyTimeout` until it is at
    // least `size` bytes and ready is 1 (acquire), and then maps it. A time-out fails at the
    // Create step with ETIMEDOUT; an `init` that returns false fails at the Create step with
    // the errno it left (the half-made object is unlinked).
    static NamedSharedMemory createOrAttachInitialised(
        const std::string& name, std::size_t size, const std::function<bool(std::uint8_t*)>& init,
        std::chrono::milliseconds readyTimeout = std::chrono::milliseconds(1000), int* error = nullptr);

    // Removes the name; mappings that exist stay usable. False when it fails (errno is kept).
    static bool unlink(const std::string& name);

    bool valid() const { return data_ != nullptr; }
    Failure failure() const { return failure_; }
    int error() const { return error_; }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool created() const { return created_; }
    bool writable() const { return writable_; }
    // The name as given (without namespace).
    const std::string& name() const { return name_; }
    // The object's size now (one fstat of a descriptor kept with the mapping), which another
    // process may have changed with ftruncate since it was mapped; -1 when it cannot be had.
    // Pages of the mapping beyond it must not be touched (SIGBUS).
    std::int64_t objectSize() const;

    // Watches the mapping for a cut (platform/mapping_guard.h): from now on an object cut short
    // under it no longer kills the process. False when it is not watched (an access beyond a
    // cut then still raises SIGBUS); on Windows always, where nothing can cut it.
    bool guard();
    // True once a guarded access found the object cut short: the mapping holds private zero
    // pages since, until whole() finds the object whole again and maps it back in.
    bool cut() const { return guard_.cut(); }
    // Whether the object covers the whole mapping now. Guarded and not cut: one read of the
    // mapping's last byte, no system call (a cut since then faults there and is taken). After
    // a cut: one fstat, and when the object is whole again it is mapped back in, holding
    // whatever the cutter left in it. Unguarded: one fstat.
    bool whole();

    // Gives up the mapping without unmapping it: it stays in the address space until the
    // process exits (for a robust mutex that a thread still holds: the kernel finds it there
    // when that thread dies). The object becomes invalid.
    void leakMapping() noexcept;

private:
    void reset() noexcept;
    static NamedSharedMemory failed(const std::string& name, Failure step, int err, int* error);
    static NamedSharedMemory mapFd(const std::string& name, int fd, std::size_t size, bool writable,
                                   bool created, int* error);

    std::string name_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    int fd_ = -1;  // kept for objectSize(), closed with the mapping
    Failure failure_ = Failure::Create;
    int error_ = 0;
    bool created_ = false;
    bool writable_ = false;
    MappingGuard guard_;
};

}  // namespace talvane
