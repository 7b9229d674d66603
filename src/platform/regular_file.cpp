#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace talvane {

RegularFile::RegularFile(const std::string& path, Mode mode) {
    // The modes fopen(path, "r") and fopen(path, "a") use, without waiting in open; a terminal
    // must not become the controlling one.
    const int flags = (mode == Mode::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        openError_ = errno;
        // A FIFO nobody reads (ENXIO for a write that does not wait) or a device without its
        // driver: no regular file either, which says more than the open's error.
        struct stat info {};
        if ((openError_ == ENXIO || openError_ == ENODEV) && ::stat(path.c_str(), &info) == 0 &&
            !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            openError_ = kNotRegular;
        return;
    }
    // A directory opens for reading on Linux but cannot be read as a file.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        openError_ = errno;
    } else if (S_ISDIR(info.st_mode)) {
        openError_ = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        openError_ = kNotRegular;
    }
    if (openError_ != 0) {
        ::close(fd);
        return;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    fd_ = fd;
}

RegularFile::~RegularFile() { close(); }

std::ptrdiff_t RegularFile::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(fd_), data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::ptrdiff_t RegularFile::write(const char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(fd_), data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int RegularFile::cutEnd(std::size_t bytes) {
    struct stat info {};
    if (::fstat(static_cast<int>(fd_), &info) != 0) return errno;
    if (static_cast<std::uintmax_t>(info.st_size) < bytes) return EINVAL;
    for (;;) {
        if (::ftruncate(static_cast<int>(fd_), info.st_size - static_cast<off_t>(bytes)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int RegularFile::close() {
    if (fd_ < 0) return 0;
    const int result = ::close(static_cast<int>(fd_)) != 0 ? errno : 0;
    fd_ = -1;
    return result;
}

}  // namespace talvane
