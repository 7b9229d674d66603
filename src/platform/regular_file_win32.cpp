// Regular files through the C runtime's descriptors, in binary mode (the bytes on disk are
// exactly those written and read) except for text appends, where the runtime writes CR LF. Opening a pipe or a device does not wait on Windows.

#include "platform/regular_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace talvane {

RegularFile::RegularFile(const std::string& path, Mode mode) {
    const int access = mode == Mode::Read ? _O_RDONLY : _O_WRONLY | _O_CREAT | _O_APPEND;
    const int flags = access | (mode == Mode::AppendText ? _O_TEXT : _O_BINARY) | _O_NOINHERIT;
    const int fd = ::_open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        openError_ = errno;
        return;
    }
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0) {
        openError_ = errno;
    } else if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
        openError_ = EISDIR;
    } else if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        openError_ = kNotRegular;
    }
    if (openError_ != 0) {
        ::_close(fd);
        return;
    }
    fd_ = fd;
}

RegularFile::~RegularFile() { close(); }

std::ptrdiff_t RegularFile::read(char* data, std::size_t size) {
    return ::_read(static_cast<int>(fd_), data, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
}

std::ptrdiff_t RegularFile::write(const char* data, std::size_t size) {
    return ::_write(static_cast<int>(fd_), data, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
}

int RegularFile::cutEnd(std::size_t bytes) {
    const __int64 length = ::_filelengthi64(static_cast<int>(fd_));
    if (length < 0) return errno;
    if (static_cast<unsigned __int64>(length) < bytes) return EINVAL;
    return ::_chsize_s(static_cast<int>(fd_), length - static_cast<__int64>(bytes));
}

int RegularFile::close() {
    if (fd_ < 0) return 0;
    const int result = ::_close(static_cast<int>(fd_)) != 0 ? errno : 0;
    fd_ = -1;
    return result;
}

}  // namespace talvane
