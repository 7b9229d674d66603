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
      error_(std::exchange(other.error_, 0)),
      failedObject_(std::move(other.failedObject_)),
      failedRemedy_(std::exchange(other.failedRemedy_, LockRemedy::None)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        ownerPid_ = std::exchange(other.ownerPid_, 0);
        error_ = std::exchange(other.error_, 0);
        failedObject_ = std::move(other.failedObject_);
        failedRemedy_ = std::exchange(other.failedRemedy_, LockRemedy::None);
    }
    return *this;
}

bool SingleInstanceLock::fail(int error, std::string object, LockRemedy remedy) {
    error_ = error;
    failedObject_ = std::move(object);
    failedRemedy_ = remedy;
    errno = error;
    return false;
}

// A mutex goes away only with the processes that hold it: it is never to be removed.
bool SingleInstanceLock::acquire(const std::string& name) {
    if (held()) return true;
    const HANDLE h = ::CreateMutexA(nullptr, FALSE, win32::objectName(name).c_str());
    if (h == nullptr) return fail(win32::lastErrno(), objectText(name), LockRemedy::EndHolder);
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return fail(EWOULDBLOCK, objectText(name), LockRemedy::EndHolder);  // as a refused flock on Linux
    }
    fd_ = HandleToLong(h);
    ownerPid_ = static_cast<int>(::GetCurrentProcessId());
    error_ = 0;
    failedObject_.clear();
    failedRemedy_ = LockRemedy::None;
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

// No socket here: the mutex is the whole lock.
std::string SingleInstanceLock::socketText(const std::string& name) { return objectText(name); }

void SingleInstanceLock::release() {
    if (fd_ < 0) return;
    ::CloseHandle(toHandle(fd_));
    fd_ = -1;
    ownerPid_ = 0;
}

}  // namespace talvane
