#pragma once
// Where the station log is written: directory, file name and the naming scheme of new files.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace talvane {

struct LogFiles {
    static constexpr int kDefaultNamingCode = 123;
    static constexpr std::size_t kMaxNameText = 259;

    std::string directory = ".";
    std::string fileName;  // empty: the log is closed and flushes discard their lines
    std::string openMode = "a";
    std::string previousDirectory;
    std::string previousFileName;
    std::string previousOpenMode = "a";
    std::string builtName;
    int namingCode = kDefaultNamingCode;
    std::string nameText;
    LocalTime nameTime;
    // Directory-change requests that arrive in several messages are joined here.
    std::vector<std::uint8_t> assembly;
    std::size_t assembledCount = 0;

    // The path that is opened: directory and file name joined by the system's separator ('/',
    // or '\' on Windows).
    std::string filePath() const;
};

// What one append to the log file achieved: the bytes of the text that are in the file, and
// the errno of the failure (0: all written). `opened` tells an open failure from a write
// failure. After a failed write the file ends with a whole line (a line it had begun is cut
// off again), unless that cut failed too: then the text's byte before `written` is not a '\n'
// and the rest of that line is owed to the file before anything else.
struct LogAppend {
    std::size_t written = 0;
    int error = 0;
    bool opened = false;
};

// The error given for a log path that is not a regular file (a FIFO, a device, a socket):
// no errno value (those are positive), so that it is never mistaken for a system's error.
inline constexpr int kLogFileNotRegularError = -1;

// Appends `text` to the file at `path`, creating the file (never its directory). Plain
// write() calls, so that after a short write (disk full, file size limit) the caller knows
// exactly which bytes are still owed to the file.
LogAppend AppendToLogFile(const std::string& path, std::string_view text);

// Log text owed to the file while it cannot be written is kept for the next flush, up to
// this many bytes (some ten full lists of lines); beyond it the oldest lines go.
constexpr std::size_t kUnwrittenLogLimit = std::size_t{1} << 20;

// Cuts whole lines from the front of `text`, after its first `keepFront` bytes (the rest of a
// line the file has begun, which must end that line), until it holds at most `limit` bytes or
// no line is left to cut; returns how many lines were cut.
std::size_t DropOldestLines(std::string& text, std::size_t limit, std::size_t keepFront = 0);

// Builds `files.builtName` from the naming code's digits (1 program name, 2 local date and
// time, 3 name text). A time whose year is 0 is replaced by the clock's local time first;
// the name time is returned through `time` in every case.
std::string BuildLogFileName(LogFiles& files, LocalTime& time, const Clock& clock);

}  // namespace talvane
