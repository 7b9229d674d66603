#pragma once
// The single-instance check: an exclusive flock on the file /dev/shm/NS<name> (mode 0600),
// held until release(), destruction or process exit (a crash releases it too).

#include <string>

namespace talvane {

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this is the only holder (the lock is now held); false when another holder has
    // it ("already existed": error() == EWOULDBLOCK) or the file cannot be opened (error()
    // tells why). Acquiring again while held returns true.
    bool acquire(const std::string& name);
    // Gives the lock up (only the process that took it unlocks; a forked child that inherited
    // the descriptor just closes its copy).
    void release();

    bool held() const { return fd_ >= 0; }

    // The lock's object as the operator is told of it: the file's path on Linux, the named
    // mutex on Windows; and whether removing it mends a lock that cannot be taken (a mutex
    // goes away only with the processes that hold it).
    static std::string objectText(const std::string& name);
    // True when some process holds the lock `name` now. Only looks: taking the lock, even for
    // a moment, could make a copy that is starting at that instant give up.
    static bool HeldByAnyone(const std::string& name);
    static constexpr bool kObjectRemovable =
#ifdef _WIN32
        false;
#else
        true;
#endif
    int error() const { return error_; }

private:
    int fd_ = -1;
    int ownerPid_ = 0;
    int error_ = 0;
};

}  // namespace talvane
