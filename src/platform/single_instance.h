#pragma once
// The single-instance check. On Linux it is held on two objects, both until release(),
// destruction or process exit (a crash releases them too):
//   - a datagram socket bound to the abstract name "\0" NS <name> (shown as "@NS<name>", e.g.
//     "@tv1.Talvane_SingleInstanceChecker"; NS as in platform/ipc_names.h). No other process
//     can remove or take that name while we live, and the kernel frees it at our death, so a
//     /dev/shm clean-up cannot let a second copy start. The socket is never read: its read side
//     is shut, so nothing can be queued on it; another process may only connect to look.
//   - an exclusive flock on the file /dev/shm/NS<name> (mode 0600), for the tools that look
//     for that file.
// On Windows it is the named mutex "NS<name>".

#include <string>

namespace talvane {

// How a lock object that cannot be taken is mended.
enum class LockRemedy {
    RemoveObject,  // the object itself is at fault: remove it
    EndHolder,     // only the process holding it can give it up (a named mutex)
    None,          // the system's failure (no descriptor, no memory): nothing to remove
};

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this is the only holder (the lock is now held); false when another holder has
    // it ("already existed": error() == EWOULDBLOCK) or an object of it cannot be made or
    // opened (error() tells why, failedObject() which one). Acquiring again while held
    // returns true.
    bool acquire(const std::string& name);
    // Gives the lock up (only the process that took it unlocks; a forked child that inherited
    // the descriptors just closes its copies).
    void release();

    bool held() const { return fd_ >= 0; }

    // The lock's object as the operator is told of it: the file's path on Linux, the named
    // mutex on Windows.
    static std::string objectText(const std::string& name);
    // The abstract socket's name as tools show it ("@NS<name>"); Linux only.
    static std::string socketText(const std::string& name);
    // True when some process holds the lock `name` now. Only looks: taking the lock, even for
    // a moment, could make a copy that is starting at that instant give up. On Linux the
    // socket is what counts (its file may have been removed under a running copy); a flock
    // on the file counts too.
    static bool HeldByAnyone(const std::string& name);

    int error() const { return error_; }
    // After a failed acquire(): the object that could not be taken (objectText() or
    // socketText()) and how it is mended.
    const std::string& failedObject() const { return failedObject_; }
    LockRemedy failedRemedy() const { return failedRemedy_; }

private:
    bool fail(int error, std::string object, LockRemedy remedy);

    int fd_ = -1;      // the flock'ed file (Linux), the mutex handle (Windows)
    int socket_ = -1;  // the bound abstract socket (Linux)
    int ownerPid_ = 0;
    int error_ = 0;
    std::string failedObject_;
    LockRemedy failedRemedy_ = LockRemedy::None;
};

}  // namespace talvane
