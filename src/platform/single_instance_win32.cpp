// The single-instance check as the Windows named mutex "NS<name>": when creating it reports
// ERROR_ALREADY_EXISTS, another copy holds it. The handle is the lock: closing it (release,
// destruction, or the end of the process, a crash too) gives it up. A kernel handle has 32
// significant bits, so it is kept in the int member that holds the descriptor on Linux.

#include "platform/single_instance.h"

#include "platform/win32_support.h"

#include <cerrno>
#include <utility>

namespace talvane {

namespace {

HANDLE toHandle(int value) { return LongToHandle(value); }

}  // namespace

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ownerPid_(std::exchange(other.ownerPid_, 0)),
      error_(std::exchange(other.error_, 0)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        ownerPid_ = std::exchange(other.ownerPid_, 0);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

bool SingleInstanceLock::acquire(const std::string& name) {
    if (held()) return true;
    const HANDLE h = ::CreateMutexA(nullptr, FALSE, win32::objectName(name).c_str());
    if (h == nullptr) {
        error_ = win32::lastErrno();
        return false;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        error_ = EWOULDBLOCK;  // as a refused flock on Linux
        errno = error_;
        return false;
    }
    fd_ = HandleToLong(h);
    ownerPid_ = static_cast<int>(::GetCurrentProcessId());
    error_ = 0;
    return true;
}

// The mutex exists exactly as long as a process holds a handle to it.
bool SingleInstanceLock::HeldByAnyone(const std::string& name) {
    const HANDLE h = ::OpenMutexA(SYNCHRONIZE, FALSE, win32::objectName(name).c_str());
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

std::string SingleInstanceLock::objectText(const std::string& name) {
    return "mutex \"" + win32::objectName(name) + "\"";
}

void SingleInstanceLock::release() {
    if (fd_ < 0) return;
    ::CloseHandle(toHandle(fd_));
    fd_ = -1;
    ownerPid_ = 0;
}

}  // namespace talvane
