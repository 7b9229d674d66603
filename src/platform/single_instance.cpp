#include "platform/single_instance.h"

#include "platform/ipc_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace talvane {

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
    const std::string path = shmFilePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        error_ = errno;
        ::close(fd);
        errno = error_;
        return false;
    }
    fd_ = fd;
    ownerPid_ = static_cast<int>(::getpid());
    error_ = 0;
    return true;
}

std::string SingleInstanceLock::objectText(const std::string& name) { return shmFilePath(name); }

// /proc/locks lists every flock with its file as "MAJ:MIN:INODE" (hex, hex, decimal).
bool SingleInstanceLock::HeldByAnyone(const std::string& name) {
    struct stat st{};
    if (::stat(shmFilePath(name).c_str(), &st) != 0) return false;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        words >> number >> kind;
        if (kind == "->") words >> kind;  // a waiter on the lock above
        words >> mode >> access >> pid >> where;
        if (kind == "FLOCK" && where == file) return true;
    }
    return false;
}

void SingleInstanceLock::release() {
    if (fd_ < 0) return;
    // The lock belongs to the open file description, which a forked child shares: unlock
    // explicitly so that the release does not wait for every copy to be closed.
    if (ownerPid_ == static_cast<int>(::getpid())) ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    ownerPid_ = 0;
}

}  // namespace talvane
