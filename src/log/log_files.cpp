#include "log/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/version.h"

namespace talvane {

std::string LogFiles::filePath() const { return directory + "/" + fileName; }

LogAppend AppendToLogFile(const std::string& path, std::string_view text) {
    LogAppend result;
    // The modes fopen(path, "a") uses, and never waiting in open: a FIFO (the directory comes
    // from a peer) would hold the window thread until someone reads it. A terminal must not
    // become the controlling one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    // Only a regular file keeps the log: a FIFO or a device would block or swallow the lines.
    // Anything else counts as a failed open, so the lines wait for a file that takes them.
    struct stat info {};
    const int statError = ::fstat(fd, &info) != 0 ? errno : 0;
    if (statError != 0 || !S_ISREG(info.st_mode)) {
        result.error = statError != 0 ? statError : kLogFileNotRegularError;
        ::close(fd);
        return result;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result.opened = true;
    while (result.written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + result.written, text.size() - result.written);
        if (n > 0) {
            result.written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            result.error = n < 0 ? errno : EIO;
            break;
        }
    }
    if (::close(fd) != 0 && result.error == 0) result.error = errno;
    return result;
}

std::size_t DropOldestLines(std::string& text, std::size_t limit) {
    std::size_t dropped = 0;
    std::size_t from = 0;
    while (text.size() - from > limit) {
        const std::size_t eol = text.find('\n', from);
        from = eol == std::string::npos ? text.size() : eol + 1;
        ++dropped;
    }
    text.erase(0, from);
    return dropped;
}

std::string BuildLogFileName(LogFiles& files, LocalTime& time, const Clock& clock) {
    if (time.year == 0) time = toLocalTime(clock.now());
    files.nameTime = time;

    std::string name;
    const int digits[3] = {files.namingCode / 100 % 10, files.namingCode / 10 % 10, files.namingCode % 10};
    for (const int digit : digits) {
        switch (digit) {
            case 1:
                name += "_";
                name += ProgramName();
                name += "_";
                break;
            case 2: {
                char buf[32];
                const LocalTime& t = files.nameTime;
                std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                              t.minute, t.second);
                name += buf;
                break;
            }
            case 3: name += files.nameText; break;
            default: break;
        }
    }
    if (!name.empty() && name.front() == '_') name.erase(0, 1);
    if (!name.empty() && name.back() == '_') name.pop_back();
    files.builtName = name + ".txt";
    return files.builtName;
}

}  // namespace talvane
