#pragma once
// Where the station log is written: directory, file name and the naming scheme of new files.

#include <cstdint>
#include <string>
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

    // The path that is opened: directory and file name joined by '/'.
    std::string filePath() const;
};

// Builds `files.builtName` from the naming code's digits (1 program name, 2 local date and
// time, 3 name text). A time whose year is 0 is replaced by the clock's local time first;
// the name time is returned through `time` in every case.
std::string BuildLogFileName(LogFiles& files, LocalTime& time, const Clock& clock);

}  // namespace talvane
