#pragma once
// Files whose names come from outside (a peer's log directory, the operator's control file),
// opened without ever waiting in open and used only when they are regular files: a FIFO
// would hold the caller until someone opens its other end, and a device would block or
// swallow the bytes. Plain reads and writes, so that after a short write (disk full, file
// size limit) the caller knows exactly which bytes are still owed to the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace talvane {

class RegularFile {
public:
    enum class Mode {
        Read,
        Append,      // write at the end, creating the file (never its directory)
        AppendText,  // the same for a text file: each '\n' is the system's line end (CR LF on
                     // Windows); write() still counts the caller's bytes
    };
    // open's error for a path that names something other than a regular file or a directory;
    // never an errno value, which are all positive.
    static constexpr int kNotRegular = -1;
    // The words for an openError() (or another errno) in a message: the system's text, or
    // "not a regular file" for kNotRegular.
    static std::string errorText(int error) {
        return error == kNotRegular ? std::string("not a regular file") : std::generic_category().message(error);
    }

    RegularFile(const std::string& path, Mode mode);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // 0 when open; else the errno of the failure, EISDIR for a directory (Windows refuses to
    // open one: EACCES), kNotRegular for a FIFO (one nobody reads included), a device or a
    // socket.
    int openError() const { return openError_; }
    bool isOpen() const { return openError_ == 0; }

    // Bytes read (0 at the end) or written, or -1 with errno set; interrupted calls are retried.
    std::ptrdiff_t read(char* data, std::size_t size);
    std::ptrdiff_t write(const char* data, std::size_t size);
    // Cuts the last `bytes` bytes off the end of the file: 0, or the errno of the failure.
    int cutEnd(std::size_t bytes);
    // 0, or the errno of a failed close (a write the system had kept back may fail here).
    int close();

private:
    std::intptr_t fd_ = -1;
    int openError_ = 0;
};

}  // namespace talvane
