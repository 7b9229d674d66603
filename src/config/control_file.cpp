#include "config/control_file.h"

#include <bitset>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <variant>

#include "suite/version.h"
#include "config/keyword_table.h"
#include "platform/operator_prompt.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace talvane {

namespace {

constexpr std::size_t kMaxTokenLength = 30;  // first word of a line, as looked up
constexpr std::size_t kMaxWordLength = 20;    // value words and shutter/relay names
constexpr std::size_t kReadChunk = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size() && isBlank(s[begin])) ++begin;
    std::size_t end = s.size();
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

std::string_view skipBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

// Takes the next white-space-delimited word off the front of s; empty when there is none.
std::string_view takeWord(std::string_view& s) {
    s = skipBlanks(s);
    std::size_t end = 0;
    while (end < s.size() && !isBlank(s[end])) ++end;
    const std::string_view word = s.substr(0, end);
    s = s.substr(end);
    return word;
}

// The decimal integer at the start of the text (optional sign); nothing when there are no
// digits or the number does not fit 32 bits.
std::optional<std::int32_t> leadingInteger(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t firstDigit = i;
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (i == firstDigit) return std::nullopt;
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Whether the text starts with a decimal integer (optional sign).
bool hasNumber(std::string_view s) {
    const std::size_t digit = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    return digit < s.size() && s[digit] >= '0' && s[digit] <= '9';
}

// The element index after "[": 0 when no number follows; nothing when it does not fit.
std::optional<std::int32_t> elementIndex(std::string_view s) {
    if (!hasNumber(s)) return 0;
    return leadingInteger(s);
}

// The floating-point number at the start of the text, decimal or with an exponent. from_chars
// does not depend on the locale, which a GUI toolkit may have changed.
std::optional<double> leadingReal(std::string_view s) {
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end == s.data()) return std::nullopt;
    return value;
}

std::string shown(std::string_view line) {
    if (line.size() <= kMaxShownLineLength) return std::string(line);
    return std::string(line.substr(0, kMaxShownLineLength)) + "...";
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// One read of one file: resets the members the read owns, takes lines one at a time, then
// checks the required keywords. The seen marks live here, not in the shared table, so that
// reads never disturb each other.
class ControlFileReader {
public:
    ControlFileReader(ControlParameters& params, OperatorPrompt& prompt, const UnknownKeywordNote* unknownKeyword = nullptr)
        : params_(params), prompt_(prompt), unknownKeyword_(unknownKeyword) {
        params_.apparatusType = 63;
        params_.ShutterName.count = 0;
        params_.RelayName.count = 0;
        params_.AInChan_Aux = auxChannelsUnused();
        params_.ExtClkFreq_PHZeMinus = 0;
        params_.ExtClkFreq_PHZePlus = 0;
        params_.ExtClkFreq_PHAzMinus = 0;
        params_.ExtClkFreq_PHAzPlus = 0;
        params_.DisableHRPC = 0;
        params_.LogWriteFreq = 1800000;
        params_.zeCountsPerRev = 24000;
        params_.azCountsPerRev = 24000;
        params_.maxWaitImmediate_SkyScan4 = 20;
    }

    void readLine(std::string_view raw) {
        const std::string_view line = trim(raw);
        if (line.empty()) return;
        std::string_view rest = line;
        const std::string_view word = takeWord(rest);
        std::string_view token = word.substr(0, kMaxTokenLength);
        if (token.starts_with("//")) return;

        // An index suffix "[n]" selects an element; the closing bracket is not needed.
        const std::size_t bracket = token.find('[');
        std::optional<std::int32_t> index = 0;
        std::string_view suffix;
        if (bracket != std::string_view::npos) {
            suffix = token.substr(bracket);
            index = elementIndex(suffix.substr(1));
            token = token.substr(0, bracket);
            // A bracket with no number after it selects element 0, as no bracket does.
            if (!hasNumber(suffix.substr(1))) suffix = {};
        }

        const int found = keywordIndex(token);
        if (found < 0) {
            warn("The control file line \"" + shown(line) + "\" begins with the unrecognized symbol \"" +
                 std::string(token) + "\"\nIt will be ignored");
            if (unknownKeyword_ != nullptr && *unknownKeyword_) (*unknownKeyword_)(token);
            return;
        }
        const KeywordEntry& entry = keywordTable()[static_cast<std::size_t>(found)];
        seen_.set(static_cast<std::size_t>(found));  // present even when its value is refused

        // An index is only meaningful on a 12-element keyword, and only within 0-11.
        if (!suffix.empty() && (!entry.isArray || !index || *index < 0 || *index >= kAuxSensorCount)) {
            illegalValue(line, suffix);
            return;
        }
        readValue(entry, static_cast<std::size_t>(*index), line, rest);
    }

    bool finish() {
        const std::uint8_t type = params_.apparatusType;
        std::string missing;
        const auto& table = keywordTable();
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (!seen_.test(i) && isRequired(table[i], type, params_.FilterType)) {
                missing += table[i].name;
                missing += ", ";
            }
        }
        if (missing.empty()) return true;
        prompt_.show("The required control variable(s) \n\n" + missing + "\n\n are missing", ProgramName(),
                     PromptIcon::Error);
        return false;
    }

private:
    void warn(const std::string& text) { prompt_.show(text, ProgramName(), PromptIcon::Warning); }

    void illegalValue(std::string_view line, std::string_view value) {
        warn("The control file line \"" + shown(line) + "\" has an illegal value \"" +
             std::string(value.substr(0, kMaxWordLength)) + "\"\nIt will be ignored");
    }

    void lineError(std::string_view line, const char* reason) {
        warn("ERROR in line \"" + shown(line) + "\"\n\n" + reason);
    }

    // rest is the line after the keyword. A keyword with nothing after it keeps its value; a
    // bare shutter or relay line lacks its name.
    void readValue(const KeywordEntry& entry, std::size_t index, std::string_view line, std::string_view rest) {
        rest = skipBlanks(rest);
        if (rest.empty() && entry.kind != ValueKind::ShutterDefinition && entry.kind != ValueKind::RelayDefinition)
            return;
        std::string_view values = rest;
        const std::string_view word = takeWord(values);

        const auto integer = [&]() -> std::optional<std::int32_t> {
            const auto v = leadingInteger(word);
            if (!v) illegalValue(line, word);
            return v;
        };
        const auto real = [&]() -> std::optional<double> {
            const auto v = leadingReal(word);
            if (!v) illegalValue(line, word);
            return v;
        };
        const auto inputType = [&]() -> std::optional<AnalogInputType> {
            const std::string_view w = word.substr(0, kMaxWordLength);
            if (w == "sing") return AnalogInputType::SingleEnded;
            if (w == "diff") return AnalogInputType::Differential;
            if (w == "pseudoDiff") return AnalogInputType::PseudoDifferential;
            illegalValue(line, w);
            return std::nullopt;
        };

        std::visit(
            Overloaded{
                [&](ParameterMember<std::int32_t> m) {
                    if (const auto v = integer()) params_.*m = *v;
                },
                [&](ParameterMember<AuxIntArray> m) {
                    if (const auto v = integer()) (params_.*m)[index] = *v;
                },
                [&](ParameterMember<double> m) {
                    if (const auto v = real()) params_.*m = *v;
                },
                [&](ParameterMember<AuxRealArray> m) {
                    if (const auto v = real()) (params_.*m)[index] = *v;
                },
                [&](ParameterMember<bool> m) { params_.*m = rest.front() == 'T'; },
                [&](ParameterMember<std::string> m) { params_.*m = quotedText(rest); },
                [&](ParameterMember<AnalogInputType> m) {
                    if (const auto v = inputType()) params_.*m = *v;
                },
                [&](ParameterMember<AuxInputTypeArray> m) {
                    if (const auto v = inputType()) (params_.*m)[index] = *v;
                },
                [&](ParameterMember<Polarity> m) {
                    const std::string_view w = word.substr(0, kMaxWordLength);
                    if (w == "hi") {
                        params_.*m = Polarity::Hi;
                    } else if (w == "lo") {
                        params_.*m = Polarity::Lo;
                    } else {
                        illegalValue(line, w);
                    }
                },
                [&](ParameterMember<std::uint8_t> m) {
                    // Only the low 8 bits of the number are kept.
                    if (const auto v = integer()) params_.*m = static_cast<std::uint8_t>(*v & 0xFF);
                },
                [&](ParameterMember<ShutterTable> m) { readShutter(params_.*m, line, rest); },
                [&](ParameterMember<RelayTable> m) { readRelay(params_.*m, line, rest); },
            },
            entry.destination);
    }

    // Between the first and the second double quote; with no second quote, the rest of the
    // line; with no quote at all, empty.
    static std::string quotedText(std::string_view rest) {
        const std::size_t open = rest.find('"');
        if (open == std::string_view::npos) return {};
        const std::size_t close = rest.find('"', open + 1);
        if (close == std::string_view::npos) return std::string(rest.substr(open + 1));
        return std::string(rest.substr(open + 1, close - open - 1));
    }

    // ShutterName name serial
    void readShutter(ShutterTable& table, std::string_view line, std::string_view rest) {
        const std::string_view name = takeWord(rest);
        const auto serial = leadingInteger(takeWord(rest));
        if (name.empty() || name.size() > kMaxDeviceNameLength) {
            lineError(line, "Shutter names are 1-7 alphanumeric characters");
        } else if (!serial || *serial < 1) {
            lineError(line, "Shutter serial number must follow shutter name");
        } else if (table.count >= kMaxShutters) {
            warn("Only " + std::to_string(kMaxShutters) + " shutters can be defined");
        } else {
            table.entries[static_cast<std::size_t>(table.count++)] =
                ShutterEntry{std::string(name), *serial};
        }
    }

    // RelayName name serial relay. A serial number below 1 is refused only when no relay
    // number follows it.
    void readRelay(RelayTable& table, std::string_view line, std::string_view rest) {
        const std::string_view name = takeWord(rest);
        const auto serial = leadingInteger(takeWord(rest));
        const auto relay = serial ? leadingInteger(takeWord(rest)) : std::nullopt;
        if (name.empty() || name.size() > kMaxDeviceNameLength) {
            lineError(line, "Relay names are 1-7 alphanumeric characters");
        } else if (!serial || (!relay && *serial < 1)) {
            lineError(line, "Relay serial number must follow relay name");
        } else if (!relay || *relay < 0) {
            lineError(line, "Relay number must follow relay serial number");
        } else if (*relay >= 4) {
            lineError(line, "Relay number must be 0-3");
        } else if (table.count >= kMaxRelays) {
            warn("Only " + std::to_string(kMaxRelays) + " relays can be defined");
        } else {
            table.entries[static_cast<std::size_t>(table.count++)] =
                RelayEntry{std::string(name), *serial, *relay};
        }
    }

    ControlParameters& params_;
    OperatorPrompt& prompt_;
    const UnknownKeywordNote* unknownKeyword_;
    std::bitset<kKeywordCount> seen_;
};

// Feeds the reader complete lines as bytes arrive; a line split across chunks is joined first.
// A byte-order mark at the start of the text is not part of the first keyword. A line longer
// than kMaxControlLineLength stops the feeding: no real control file has one, and joining it
// would hold an unbounded line (a file linked to an endless device) in memory.
class LineSplitter {
public:
    explicit LineSplitter(ControlFileReader& reader) : reader_(reader) {}

    // False once a line was too long; later calls then do nothing.
    bool feed(std::string_view data) {
        if (tooLong_) return false;
        data = skipByteOrderMark(data);
        std::size_t start = 0;
        for (std::size_t end; (end = data.find('\n', start)) != std::string_view::npos; start = end + 1) {
            ++lineNumber_;
            if (pending_.empty()) {
                const std::string_view line = data.substr(start, end - start);
                if (!line.empty() && !fits(line.size(), line.back())) return false;
                reader_.readLine(line);
            } else {
                const char last = end > start ? data[end - 1] : pending_.back();
                if (!fits(pending_.size() + (end - start), last)) return false;
                pending_.append(data.substr(start, end - start));
                reader_.readLine(pending_);
                pending_.clear();
            }
        }
        const std::string_view rest = data.substr(start);
        // Without its end the line may still lose a CR, so one byte more is let through here.
        if (pending_.size() + rest.size() > kMaxControlLineLength + 1) {
            ++lineNumber_;
            tooLong_ = true;
            return false;
        }
        pending_.append(rest);
        return true;
    }

    // The last line needs no line end. False when a line was too long.
    bool finish() {
        if (tooLong_) return false;
        if (markMatched_ > 0 && markMatched_ < kByteOrderMark.size()) {
            // Text too short to hold the whole mark: the bytes were text after all.
            pending_.insert(0, kByteOrderMark.substr(0, markMatched_));
        }
        markMatched_ = kMarkDone;
        if (!pending_.empty()) {
            ++lineNumber_;
            if (!fits(pending_.size(), pending_.back())) return false;
            reader_.readLine(pending_);
        }
        pending_.clear();
        return true;
    }

    // The number of the line that was too long (1 is the first line).
    std::size_t lineNumber() const { return lineNumber_; }

private:
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    static constexpr std::size_t kMarkDone = SIZE_MAX;

    // A line's length is counted without its end (LF or CR LF); `last` is its last byte.
    bool fits(std::size_t length, char last) {
        if (length - (last == '\r' ? 1 : 0) <= kMaxControlLineLength) return true;
        tooLong_ = true;
        return false;
    }

    // Drops the mark when the text begins with it, even when it arrives split across chunks.
    std::string_view skipByteOrderMark(std::string_view data) {
        while (markMatched_ < kByteOrderMark.size() && !data.empty()) {
            if (data.front() != kByteOrderMark[markMatched_]) {
                // Not a mark: the bytes held back so far were the start of the text.
                pending_.append(kByteOrderMark.substr(0, markMatched_));
                markMatched_ = kMarkDone;
                return data;
            }
            ++markMatched_;
            data.remove_prefix(1);
        }
        return data;
    }

    ControlFileReader& reader_;
    std::string pending_;
    std::size_t markMatched_ = 0;
    std::size_t lineNumber_ = 0;
    bool tooLong_ = false;
};

std::string errorText(int error) { return RegularFile::errorText(error); }

}  // namespace

std::string LocateControlFileIn(std::string_view workingDirectory) {
    const char separator = pathSeparator();
    const std::string debug = separator + std::string("Debug");
    const std::size_t at = workingDirectory.find(debug);
    if (at != std::string_view::npos && at + debug.size() == workingDirectory.size()) {
        return std::string("..") + separator + kControlFileName;
    }
    return kControlFileName;
}

std::string LocateControlFile() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return kControlFileName;  // no working directory: the relative name is all we have
    return LocateControlFileIn(cwd.string());
}

std::string controlFileNotFoundText(const std::string& fileName) {
    return "The talvane control file '" + fileName + "' was not found";
}

std::string controlFileOpenErrorText(const std::string& systemErrorText, const std::string& fileName) {
    return "Error \"" + systemErrorText + "\" occurred while searching for the Talvane control file '" + fileName +
           "'";
}

std::string controlFileFailureText(const std::string& fileName) {
    return "Unable to read, or errors in, control file " + fileName + "\nExiting";
}

std::string controlFileFailureLogLine(const std::string& fileName) {
    return "Unable to read, or errors in, control file " + fileName + " ... Exiting";
}

std::string controlFileLineTooLongText(std::size_t lineNumber, const std::string& fileName) {
    return controlFileOpenErrorText(
        "Line " + std::to_string(lineNumber) + " is longer than " + std::to_string(kMaxControlLineLength) +
            " characters",
        fileName);
}

namespace {

// The read fails at a line too long; nothing after it is read and no required check is made.
bool lineTooLong(const LineSplitter& lines, const std::string& fileName, OperatorPrompt& prompt) {
    prompt.show(controlFileLineTooLongText(lines.lineNumber(), fileName), ProgramName(), PromptIcon::Warning);
    return false;
}

}  // namespace

bool ReadControlFileText(std::string_view contents, ControlParameters& params, OperatorPrompt& prompt) {
    ControlFileReader reader(params, prompt);
    LineSplitter lines(reader);
    if (!lines.feed(contents) || !lines.finish()) return lineTooLong(lines, kControlFileName, prompt);
    return reader.finish();
}

bool ReadControlFile(const std::string& fileName, ControlParameters& params, OperatorPrompt& prompt) {
    return ReadControlFile(fileName, params, prompt, UnknownKeywordNote{});
}

bool ReadControlFile(const std::string& fileName, ControlParameters& params, OperatorPrompt& prompt,
                     const UnknownKeywordNote& unknownKeyword) {
    const auto openFailed = [&](int error) {
        const std::string text = error == ENOENT || error == ENOTDIR
                                     ? controlFileNotFoundText(fileName)
                                     : controlFileOpenErrorText(errorText(error), fileName);
        prompt.show(text, ProgramName(), PromptIcon::Warning);
        return false;
    };

    // Not blocking: a FIFO would wait in open for a writer, with start-up stuck and deaf to
    // SIGTERM. The type is checked before anything is read: a directory, a FIFO or a device (a
    // link to /dev/zero never ends) is not a control file.
    RegularFile file(fileName, RegularFile::Mode::Read);
    if (!file.isOpen())
        return openFailed(file.openError());

    ControlFileReader reader(params, prompt, &unknownKeyword);
    LineSplitter lines(reader);
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const std::ptrdiff_t n = file.read(chunk.data(), chunk.size());
        if (n == 0) break;
        // The file went bad part-way: what was read must not pass for the whole file.
        if (n < 0) return openFailed(errno);
        if (!lines.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n))))
            return lineTooLong(lines, fileName, prompt);
    }
    if (!lines.finish()) return lineTooLong(lines, fileName, prompt);
    return reader.finish();
}

}  // namespace talvane
