#include "platform/single_instance.h"

#include "platform/ipc_names.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace talvane {

namespace {

// The abstract address "\0" NS <name> (no terminating zero: the length bounds it); false when
// the name does not fit.
bool abstractAddress(const std::string& name, sockaddr_un* address, socklen_t* length) {
    const std::string abstractName = ipcNamespacePrefix() + name;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (abstractName.empty() || abstractName.size() + 1 > sizeof address->sun_path) return false;
    std::memcpy(address->sun_path + 1, abstractName.data(), abstractName.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
    return true;
}

// The sockets held in this process. A child forked without exec gets copies that would keep
// the name bound after we die (flock has no such trouble: the holder unlocks explicitly); the
// child is not the holder, so it closes them at once.
std::atomic<int> heldSockets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

void closeHeldSocketsInChild() {
    for (auto& slot : heldSockets) {
        const int fd = slot.exchange(-1);
        if (fd >= 0) ::close(fd);
    }
}

// False when every slot is taken (more simultaneous locks than any program here holds).
bool rememberSocket(int fd) {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, closeHeldSocketsInChild); });
    for (auto& slot : heldSockets) {
        int none = -1;
        if (slot.compare_exchange_strong(none, fd)) return true;
    }
    return false;
}

void forgetSocket(int fd) {
    for (auto& slot : heldSockets) {
        int held = fd;
        if (slot.compare_exchange_strong(held, -1)) return;
    }
}

// True when a socket is bound to the abstract name: a datagram connect only looks it up, it
// sends and takes nothing.
bool socketBound(const std::string& name) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!abstractAddress(name, &address, &length)) return false;
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool bound = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(probe);
    return bound;
}

// /proc/locks lists every flock with its file as "MAJ:MIN:INODE" (hex, hex, decimal).
bool fileFlocked(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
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

}  // namespace

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      socket_(std::exchange(other.socket_, -1)),
      ownerPid_(std::exchange(other.ownerPid_, 0)),
      error_(std::exchange(other.error_, 0)),
      failedObject_(std::move(other.failedObject_)),
      failedRemedy_(std::exchange(other.failedRemedy_, LockRemedy::None)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        socket_ = std::exchange(other.socket_, -1);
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

bool SingleInstanceLock::acquire(const std::string& name) {
    if (held()) return true;

    // The socket first: only it proves that no other copy lives, whatever became of the file.
    sockaddr_un address{};
    socklen_t length = 0;
    if (!abstractAddress(name, &address, &length)) return fail(ENAMETOOLONG, socketText(name), LockRemedy::None);
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return fail(errno, socketText(name), LockRemedy::None);
    if (::bind(sock, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int err = errno;
        ::close(sock);
        // The name is taken exactly as long as its holder lives.
        if (err == EADDRINUSE) return fail(EWOULDBLOCK, socketText(name), LockRemedy::EndHolder);
        return fail(err, socketText(name), LockRemedy::None);
    }
    // Nothing is ever read from it: let nothing be queued on it either.
    ::shutdown(sock, SHUT_RD);
    if (!rememberSocket(sock)) {
        ::close(sock);
        return fail(EMFILE, socketText(name), LockRemedy::None);
    }

    const std::string path = shmFilePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int err = errno;
        forgetSocket(sock);
        ::close(sock);
        return fail(err, path, LockRemedy::RemoveObject);
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Held by a process that has no socket: a copy that locks the file only.
        const int err = errno;
        ::close(fd);
        forgetSocket(sock);
        ::close(sock);
        return fail(err, path, LockRemedy::RemoveObject);
    }
    fd_ = fd;
    socket_ = sock;
    ownerPid_ = static_cast<int>(::getpid());
    error_ = 0;
    failedObject_.clear();
    failedRemedy_ = LockRemedy::None;
    return true;
}

std::string SingleInstanceLock::objectText(const std::string& name) { return shmFilePath(name); }

std::string SingleInstanceLock::socketText(const std::string& name) { return "@" + ipcNamespacePrefix() + name; }

bool SingleInstanceLock::HeldByAnyone(const std::string& name) {
    return socketBound(name) || fileFlocked(shmFilePath(name));
}

void SingleInstanceLock::release() {
    if (fd_ < 0) return;
    // The lock belongs to the open file description, which a forked child shares: unlock
    // explicitly so that the release does not wait for every copy to be closed. The socket's
    // name is freed when its last descriptor closes; a forked child closed its copy at the
    // fork (its number may since name another file).
    const bool holder = ownerPid_ == static_cast<int>(::getpid());
    if (holder) ::flock(fd_, LOCK_UN);
    ::close(fd_);
    if (holder && socket_ >= 0) {
        forgetSocket(socket_);
        ::close(socket_);
    }
    fd_ = -1;
    socket_ = -1;
    ownerPid_ = 0;
}

}  // namespace talvane
