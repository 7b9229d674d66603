#include "messaging/log_directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log/station_log.h"
#include "messaging/message.h"
#include "platform/paths.h"

namespace talvane {

namespace {

void rememberCurrent(LogFiles& f) {
    f.previousDirectory = f.directory;
    f.previousFileName = f.fileName;
    f.previousOpenMode = f.openMode;
}

// The NUL-terminated string at `from`, never past the end of the payload.
std::string stringAt(std::span<const std::uint8_t> payload, std::size_t from) {
    if (from >= payload.size()) return {};
    const auto begin = payload.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = std::find(begin, payload.end(), std::uint8_t{0});
    return std::string(begin, end);
}

bool isControlCharacter(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || code == 0x7F;
}

// A peer's text as a log line shows it: control characters as escapes, so that the line stays
// one line.
std::string shownText(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (!isControlCharacter(c)) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            shown += hex;
        }
    }
    return shown;
}

void dropAssembly(LogFiles& f) {
    f.assembly.clear();
    f.assembly.shrink_to_fit();
    f.assembledCount = 0;
}

}  // namespace

LogDirectoryPart SplitLogPartHeader(std::uint32_t header) {
    return {static_cast<int>(header & 0x7F), (header & 0x80) != 0, static_cast<int>((header >> 8) & 0xFF),
            static_cast<std::size_t>(header >> 16)};
}

int NamingCodeFromSelector(int selector) {
    int code = selector + 100;
    if (code % 10 == 0) code /= 10;
    if (code % 10 == 0) code /= 10;
    return code;
}

void OpenNewLogFile(StationLog& log, const Clock& clock) {
    // One edit, so that no flush sees the new name half made.
    log.editFiles([&](LogFiles& f) {
        LocalTime now{};
        BuildLogFileName(f, now, clock);
        rememberCurrent(f);
        f.fileName = f.builtName;
    });
}

void CloseLog(StationLog& log) {
    log.editFiles(rememberCurrent);
    log.EndLog("TALVANE");
}

bool ChangeLogDirectory(StationLog& log, const Clock& clock, std::span<const std::uint8_t> payload, int selector) {
    const std::string received = stringAt(payload, 0);
    const std::string directory = stringAt(payload, received.size() + 1);
    // An empty directory would put the file at the root ("/NAME.txt", a drive's root on
    // Windows), and a line break in it would write a line of the sender's into the log with the
    // directory lines that follow: either way the log stays where it is.
    if (directory.empty() || std::any_of(directory.begin(), directory.end(), isControlCharacter)) {
        log.LogLine("Log directory change refused: the directory \"%s\" %s; the log stays at %s",
                    shownText(directory).c_str(), directory.empty() ? "is empty" : "holds a control character",
                    LogDisplayPath(log).c_str());
        return false;
    }
    // The name text becomes part of a file name in the given directory: a path separator in it
    // (or a drive or stream mark on Windows) would let a peer place log files anywhere, and a
    // line break would write a line of the sender's into the log; each is made an ordinary
    // character.
    std::string nameText = received;
    const std::string_view breaking = fileNameBreakingCharacters();
    bool separator = false;
    bool control = false;
    for (char& c : nameText) {
        if (breaking.find(c) != std::string_view::npos) {
            separator = true;
            c = '_';
        } else if (isControlCharacter(c)) {
            control = true;
            c = '_';
        }
    }
    if (separator || control)
        log.LogLine("Log name text \"%s\" holds %s; using \"%s\"", shownText(received).c_str(),
                    separator && control ? "a path separator and a control character"
                    : separator          ? "a path separator"
                                         : "a control character",
                    nameText.c_str());
    log.editFiles([&](LogFiles& f) {
        rememberCurrent(f);
        f.directory = directory;
        f.namingCode = NamingCodeFromSelector(selector);
        f.nameText = nameText.substr(0, std::min(LogFiles::kMaxNameText, kLogAssemblySize - 1));
        LocalTime now{};
        f.fileName = BuildLogFileName(f, now, clock);
    });
    return true;
}

bool ReceiveLogDirectoryPart(StationLog& log, const Clock& clock, const CMessage& message) {
    const LogDirectoryPart part = SplitLogPartHeader(static_cast<std::uint32_t>(message.int32At(0)));
    enum class Outcome { Ignored, Refused, Pending, Complete } outcome = Outcome::Pending;
    std::size_t assembled = 0;
    std::vector<std::uint8_t> payload;
    log.editFiles([&](LogFiles& f) {
        if (part.number == 1) {
            f.assembly.assign(kLogAssemblySize, 0);  // drops an unfinished one
            f.assembledCount = 0;
        } else if (f.assembly.empty()) {
            outcome = Outcome::Ignored;
            return;
        }
        assembled = f.assembledCount;
        if (part.dataBytes > kLogPartMaxData || part.dataBytes > kLogAssemblySize - f.assembledCount) {
            dropAssembly(f);
            outcome = Outcome::Refused;
            return;
        }
        std::memcpy(f.assembly.data() + f.assembledCount, message.params() + 4, part.dataBytes);
        f.assembledCount += part.dataBytes;
        if (part.last) {
            payload.assign(f.assembly.begin(), f.assembly.begin() + static_cast<std::ptrdiff_t>(f.assembledCount));
            dropAssembly(f);
            outcome = Outcome::Complete;
        }
    });
    if (outcome == Outcome::Refused) {
        log.LogLine("Log directory change part %d refused: %zu data bytes after %zu do not fit the %zu-byte buffer "
                    "or the message; change dropped",
                    part.number, part.dataBytes, assembled, kLogAssemblySize);
        return false;
    }
    if (outcome != Outcome::Complete) return false;
    return ChangeLogDirectory(log, clock, payload, part.selector);
}

std::string LogDisplayPath(const LogFiles& files) { return files.directory + " \\ " + files.fileName; }

std::string LogDisplayPath(const StationLog& log) { return LogDisplayPath(log.files()); }

}  // namespace talvane
