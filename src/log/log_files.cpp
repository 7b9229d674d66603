#include "log/log_files.h"

#include <cerrno>
#include <cstdio>

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/version.h"

namespace talvane {

std::string LogFiles::filePath() const { return directory + pathSeparator() + fileName; }

LogAppend AppendToLogFile(const std::string& path, std::string_view text) {
    LogAppend result;
    // Only a regular file keeps the log: the directory comes from a peer, and a FIFO would hold
    // the window thread in open. Anything else counts as a failed open, so the lines wait for
    // a file that takes them.
    RegularFile file(path, RegularFile::Mode::AppendText);
    if (!file.isOpen()) {
        result.error = file.openError() == RegularFile::kNotRegular ? kLogFileNotRegularError : file.openError();
        return result;
    }
    result.opened = true;
    while (result.written < text.size()) {
        const std::ptrdiff_t n = file.write(text.data() + result.written, text.size() - result.written);
        if (n > 0) {
            result.written += static_cast<std::size_t>(n);
        } else {
            result.error = n < 0 ? errno : EIO;
            break;
        }
    }
    const int closeError = file.close();
    if (closeError != 0 && result.error == 0) result.error = closeError;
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
