#pragma once
// Log file operations that other processes ask for: close the log, start a new file, and move
// the log to another directory with another naming pattern, the last one possibly sent in
// several messages that are joined in the LogFiles assembly buffer.
//
// Directory-change parts: the first int32 of the parameter area is the part header
//   bits 0-6 part number (1 first)   bit 7 last part   bits 8-15 name selector
//   bits 16-31 data bytes in this part
// and the data follows it. The joined payload is: name text, NUL, directory, NUL.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "log/log_files.h"
#include "platform/clock.h"

namespace talvane {

class CMessage;
class StationLog;

constexpr std::size_t kLogAssemblySize = 202;
// What one message can carry behind its part header.
constexpr std::size_t kLogPartMaxData = 160 - 4;

// A split part header.
struct LogDirectoryPart {
    int number = 0;
    bool last = false;
    int selector = 0;
    std::size_t dataBytes = 0;
};
LogDirectoryPart SplitLogPartHeader(std::uint32_t header);

// Selector + 100 with up to two trailing zeros removed: 23 -> 123, 0 -> 1, 2 -> 102.
int NamingCodeFromSelector(int selector);

// The clock is the one that names files (the station log's clock).
void OpenNewLogFile(StationLog& log, const Clock& clock);
void CloseLog(StationLog& log);
// True when `message` carried the last part and the change has been applied. A part whose
// data does not fit the message or the 202-byte buffer is refused with a log line, and the
// assembly under way is dropped.
bool ReceiveLogDirectoryPart(StationLog& log, const Clock& clock, const CMessage& message);
// False when the change is refused with a log line (an empty directory, or one holding a
// control character), leaving the log where it was.
bool ChangeLogDirectory(StationLog& log, const Clock& clock, std::span<const std::uint8_t> payload, int selector);

// "directory \ file": how log lines show the log file (a display text, not a path to open).
std::string LogDisplayPath(const LogFiles& files);
std::string LogDisplayPath(const StationLog& log);

}  // namespace talvane
