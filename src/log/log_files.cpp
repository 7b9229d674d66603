#include "log/log_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "suite/version.h"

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
    // A line cut short would be joined to whatever is written after it: the file is cut back to
    // the end of its last whole line, so that the caller's next write begins a line. Should the
    // cut fail too, `written` says where the file stopped and the caller finishes that line.
    if (result.error != 0 && result.written > 0 && text[result.written - 1] != '\n') {
        const std::size_t lineEnd = text.rfind('\n', result.written - 1);
        const std::size_t partial = result.written - (lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
        if (file.cutEnd(partial) == 0) result.written -= partial;
    }
    const int closeError = file.close();
    if (closeError != 0 && result.error == 0) result.error = closeError;
    return result;
}

std::size_t DropOldestLines(std::string& text, std::size_t limit, std::size_t keepFront) {
    const std::size_t from = std::min(keepFront, text.size());
    std::size_t to = from;
    std::size_t dropped = 0;
    while (to < text.size() && text.size() - (to - from) > limit) {
        const std::size_t eol = text.find('\n', to);
        to = eol == std::string::npos ? text.size() : eol + 1;
        ++dropped;
    }
    text.erase(from, to - from);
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
