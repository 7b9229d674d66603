/*
 * Turns an operator's words into a request to Talvane and then follows that request through
 * Talvane's log. ParseAction checks the words and chooses the operation, parameter texts, reply
 * kind and default timeout. ResolveDevice maps a shutter or relay word to an index, using names
 * from an identify reply (ShutterNames, RelayNames) when given. FillMessage writes the parameters
 * into a CMessage at the offsets from the operation table. A LogWatch keeps the log lines from the
 * one recording this request's serial onward and turns them into a verdict for its action.
 * StateFromLogLines rebuilds a State reply from logged lines so that DescribeState prints it as it
 * would print the reply.
 */
#include "tools/ctl_actions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "config/control_parameters.h"
#include "messaging/message_text.h"
#include "messaging/operation_table.h"

namespace talvane::ctl {

namespace {

// Pointing targets: a full turn either way is the most any head is asked to move.
constexpr double kMaxDegrees = 360.0;
// Filter codes: a colour wheel's positions 0-15 (four bits of its timer); changers use 0-3.
constexpr long long kMaxFilterCode = 15;
// The State reply's fields before the auxiliary values (paramCount = 11 + their number).
constexpr int kStateFixedFields = 11;

// rfind starting at 0 can only match at the very start.
bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// An integer as written ("-1", "+3", "2147483648"): its value when it fits 64 bits, so that
// a range check can name the limit instead of the number wrapping on its way to 32.
bool looksIntegral(const std::string& text) {
    // A sign counts only as the first character: "-1" and "+3" pass, while "+-5", "+" and "" fail
    // because a non-digit remains or no digit follows.
    const std::size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
    return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// `text` as an integer within `low`..`high`; otherwise an error naming the limit.
std::optional<std::int32_t> integerWithin(const std::string& text, long long low, long long high,
                                          const std::string& what, std::string& error) {
    // errno is cleared so that ERANGE from strtoll, for text past 64 bits, is caught alongside the
    // range test. With high INT32_MAX, "2147483648" is refused with a message naming the limit.
    errno = 0;
    const long long v = looksIntegral(text) ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    if (looksIntegral(text) && errno == 0 && v >= low && v <= high) return static_cast<std::int32_t>(v);
    error = what + " must be an integer within " + std::to_string(low) + ".." + std::to_string(high) + ", not " +
            text;
    return std::nullopt;
}

// `text` as a finite number of degrees within the limit.
bool degreesWithin(const std::string& text, const char* what, std::string& error) {
    char* end = nullptr;
    // The empty test guards the dereference of end, which stays null when strtod is not called.
    // "nan" and "inf" fail isfinite, and exactly ±360 is accepted.
    const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > kMaxDegrees) {
        error = std::string("point: ") + what + " must be a finite number of degrees within -" +
                std::to_string(static_cast<int>(kMaxDegrees)) + ".." + std::to_string(static_cast<int>(kMaxDegrees)) +
                ", not " + text;
        return false;
    }
    return true;
}

// Looks the name up among the operations Talvane takes; an unknown name yields 0.
std::int32_t opNamed(const char* name) {
    const std::int32_t talvane[] = {toInt(ProcessId::Talvane)};
    return OpFromText(name, talvane).value_or(0);
}

// A device as the operator gave it: an index within the most any station has, or a name as
// the control file allows them. Against the station's own table it is checked once known.
bool checkDeviceWord(const Request& r, std::string& error) {
    // "interferometer" is special only for shutters; for a relay it is checked below like any
    // other name.
    if (r.action == Action::Shutter && r.device == "interferometer") return true;
    if (looksIntegral(r.device)) {
        const bool shutter = r.action == Action::Shutter;
        // Shutter indices run from -1 to kMaxShutters - 1, relay indices from 0 to kMaxRelays - 1.
        return integerWithin(r.device, shutter ? -1 : 0, (shutter ? kMaxShutters : kMaxRelays) - 1,
                             std::string(shutter ? "shutter" : "relay") + " index", error)
            .has_value();
    }
    if (r.device.empty() || r.device.size() > kMaxDeviceNameLength) {
        error = std::string(r.action == Action::Shutter ? "shutter" : "relay") + " names have 1 to " +
                std::to_string(kMaxDeviceNameLength) + " characters, not \"" + r.device + "\"";
        return false;
    }
    return true;
}

// One of two words, mapped to the operation's own value word.
bool pick(const std::string& given, const char* a, const char* b, std::string& out) {
    // out is written only on a match, so a failed pick leaves it unchanged.
    if (given == a || given == b) {
        out = given;
        return true;
    }
    return false;
}

// The seconds of a "Check after %.2f sec for KIND  DIn/CWh=%d" line for one of `kinds`.
std::optional<double> checkSeconds(const std::string& line, std::span<const char* const> kinds) {
    // The seconds start right after the 12 characters of "Check after ", and strtod stops at "
    // sec". "Check after 2.50 sec for filter  DIn/CWh=3" gives 2.5 when "filter" is among the
    // kinds.
    if (!startsWith(line, "Check after ")) return std::nullopt;
    for (const char* kind : kinds)
        if (contains(line, std::string(" sec for ") + kind + "  DIn/CWh="))
            return std::strtod(line.c_str() + 12, nullptr);
    return std::nullopt;
}

// The lines with which a mechanism's request starts its move.
bool isDriveLine(const std::string& line) {
    static const char* const prefixes[] = {"Scene select ", "Optical extender ", "Filter change ",
                                           "Color wheel filter change ", "Error: 3-position"};
    for (const char* p : prefixes)
        if (startsWith(line, p)) return true;
    return false;
}

}  // namespace

// r.text joins the words with single spaces. Each branch sets the action, the operation, the
// parameters as name=value texts for FillMessage, the reply kind and a timeout; shutter, relay and
// log leave the reply kind at its default. Range failures keep the message written by
// degreesWithin or integerWithin.
std::optional<Request> ParseAction(std::span<const std::string> words, std::string& error) {
    if (words.empty()) {
        error = "no action given";
        return std::nullopt;
    }
    Request r;
    for (const std::string& w : words) r.text += (r.text.empty() ? "" : " ") + w;
    const std::string& verb = words[0];
    const auto wrongWords = [&](const char* usage) {
        error = std::string("usage: ") + usage;
        return std::nullopt;
    };
    std::string value;
    if (verb == "state") {
        if (words.size() != 1) return wrongWords("state");
        r.action = Action::State;
        r.op = opNamed("State");
        r.reply = Reply::ToSender;
        r.defaultTimeoutSeconds = 10;
    } else if (verb == "point") {
        if (words.size() != 3) return wrongWords("point AZ ZE (degrees, station terms)");
        // AZ is checked first, so when both are bad the error names AZ.
        if (!degreesWithin(words[1], "AZ", error) || !degreesWithin(words[2], "ZE", error)) return std::nullopt;
        r.action = Action::Point;
        r.op = opNamed("PointingHead");
        r.params = {"az=" + words[1], "ze=" + words[2]};
        r.reply = Reply::Completion;
        r.defaultTimeoutSeconds = 300;
    } else if (verb == "filter") {
        if (words.size() != 2) return wrongWords("filter N (the filter code)");
        // A colour wheel's positions are the widest range of codes any changer has.
        if (!integerWithin(words[1], 0, kMaxFilterCode, "filter: N (a filter code; a colour wheel's position)", error))
            return std::nullopt;
        r.action = Action::Filter;
        r.op = opNamed("Filter");
        // The kind is always "changer"; only the code comes from the operator.
        r.params = {"kind=changer", "value=" + words[1]};
        r.reply = Reply::Completion;
        r.defaultTimeoutSeconds = 300;
    } else if (verb == "scene") {
        if (words.size() != 2 || !pick(words[1], "laser", "sky", value)) return wrongWords("scene laser|sky");
        r.action = Action::Scene;
        r.op = opNamed("Scene");
        r.params = {"target=" + value};
        r.reply = Reply::Completion;
        r.defaultTimeoutSeconds = 300;
    } else if (verb == "extender") {
        if (words.size() != 2 || !pick(words[1], "in", "out", value)) return wrongWords("extender in|out");
        r.action = Action::Extender;
        r.op = opNamed("Extender");
        r.params = {"position=" + value};
        r.reply = Reply::Completion;
        r.defaultTimeoutSeconds = 300;
    } else if (verb == "shutter") {
        if (words.size() != 3 || !pick(words[2], "open", "close", value))
            return wrongWords("shutter NAME open|close (NAME, an index, or interferometer)");
        r.action = Action::Shutter;
        r.op = opNamed("Shutter");
        r.device = words[1];
        if (!checkDeviceWord(r, error)) return std::nullopt;
        r.params = {"state=" + value};
        r.defaultTimeoutSeconds = 10;
    } else if (verb == "relay") {
        if (words.size() != 3 || (words[2] != "on" && words[2] != "off"))
            return wrongWords("relay NAME on|off (NAME or an index)");
        r.action = Action::Relay;
        r.op = opNamed("Relay");
        r.device = words[1];
        if (!checkDeviceWord(r, error)) return std::nullopt;
        // A relay that is on is closed.
        r.params = {std::string("state=") + (words[2] == "on" ? "close" : "open")};
        r.defaultTimeoutSeconds = 10;
    } else if (verb == "log") {
        if (words.size() != 2 || (words[1] != "close" && words[1] != "open")) return wrongWords("log close|open");
        r.action = words[1] == "close" ? Action::LogClose : Action::LogOpen;
        r.op = opNamed(words[1] == "close" ? "Log close" : "Log open");
        r.defaultTimeoutSeconds = 10;
    } else {
        error = "unknown action " + verb;
        return std::nullopt;
    }
    return r;
}

// Any integer within int32 is returned without a station range check, and -1 stands for the
// interferometer only for shutters. Names give nullopt, and the range error text is discarded.
std::optional<std::int32_t> DeviceIndex(const Request& request) {
    if (request.action == Action::Shutter && request.device == "interferometer") return -1;
    if (!looksIntegral(request.device)) return std::nullopt;
    std::string error;
    return integerWithin(request.device, INT32_MIN, INT32_MAX, "", error);
}

std::optional<std::int32_t> ResolveDevice(const Request& request, const std::vector<std::string>* names,
                                          std::string& error) {
    const bool shutter = request.action == Action::Shutter;
    const char* kind = shutter ? "shutter" : "relay";
    // Without a name list, the most any station has sets the bound.
    const int count = names != nullptr ? static_cast<int>(names->size()) : shutter ? kMaxShutters : kMaxRelays;
    std::string known;
    if (names != nullptr)
        for (const std::string& n : *names) known += (known.empty() ? "" : ", ") + n;
    const std::string has = names == nullptr ? ""
                            : known.empty()  ? std::string(" (the station has no ") + kind + "s)"
                                             : " (the station has: " + known + ")";
    // The interferometer is accepted before any count check, even when the station lists no
    // shutters.
    if (shutter && request.device == "interferometer") return -1;
    if (looksIntegral(request.device)) {
        // The interferometer shutter is index -1; USB devices count from 0.
        const int low = shutter ? -1 : 0;
        // With no relays every index is refused with its own message. A shutter with count 0 still
        // gets the range -1..-1, so only the interferometer passes.
        if (count == 0 && !shutter) {
            error = std::string(kind) + " " + request.device + ": no relay to switch" + has;
            return std::nullopt;
        }
        const auto index = integerWithin(request.device, low, count - 1, std::string(kind) + " index", error);
        if (!index) error += has;
        return index;
    }
    // Resolving a name needs the station's list; without it, only indices work.
    if (names == nullptr) {
        error = std::string("no ") + kind + " names are known here: give its index";
        return std::nullopt;
    }
    // Exact, case-sensitive match; with duplicate names, the first index wins.
    for (std::size_t i = 0; i < names->size(); ++i)
        if ((*names)[i] == request.device) return static_cast<std::int32_t>(i);
    error = std::string("no ") + kind + " \"" + request.device + "\"" + has;
    return std::nullopt;
}

bool FillMessage(const Request& request, std::int32_t deviceIndex, CMessage& message, std::string& error) {
    const OperationInfo* info = FindOperation(request.op);
    if (info == nullptr) {
        error = "Talvane does not perform operation " + std::to_string(request.op);
        return false;
    }
    message.setOp(request.op);
    std::vector<std::string> params = request.params;
    // The index goes first and is counted in paramCount like the other fields.
    if (request.action == Action::Shutter || request.action == Action::Relay)
        params.insert(params.begin(), "index=" + std::to_string(deviceIndex));
    for (const std::string& p : params) {
        const std::size_t eq = p.find('=');
        const OpField* field = FindField(info->params, p.substr(0, eq));
        const auto text = field != nullptr ? FieldValueText(*field, p.substr(eq + 1)) : std::nullopt;
        // An unknown field or a value that FieldValueText does not accept stops the fill, naming
        // the whole name=value text.
        if (!text) {
            error = std::string(OpName(request.op)) + " takes no " + p;
            return false;
        }
        switch (field->type) {
            case FieldType::Int32:
                // Base 0 lets the value text be hex ("0x10") or octal as well as decimal.
                message.setInt32At(field->offset, static_cast<std::int32_t>(std::strtol(text->c_str(), nullptr, 0)));
                break;
            case FieldType::Double: message.setDoubleAt(field->offset, std::strtod(text->c_str(), nullptr)); break;
            case FieldType::Float: message.setFloatAt(field->offset, std::strtof(text->c_str(), nullptr)); break;
            case FieldType::Text: message.setTextAt(field->offset, *text, text->size() + 1); break;
        }
    }
    message.setParamCount(static_cast<std::int32_t>(params.size()));
    return true;
}

namespace {

// Identify reply layout: shutter count at 60 and 8-byte shutter names from 64. The relay count
// sits at 68 + 8 per shutter, with relay names 4 bytes after it. Two shutters put the relay count
// at 84 and the relay names from 88.
constexpr std::size_t kShutterCount = 60;
constexpr std::size_t kNameWidth = 8;
constexpr std::int32_t kMaxDevices = 4;

std::int32_t deviceCount(const CMessage& m, std::size_t at) {
    // Counts are clamped to 0..4 so that a bad value cannot send the name reads past four entries.
    return std::clamp(m.int32At(at), std::int32_t{0}, kMaxDevices);
}

}  // namespace

std::vector<std::string> ShutterNames(const CMessage& identify) {
    std::vector<std::string> names;
    const std::int32_t n = deviceCount(identify, kShutterCount);
    for (std::int32_t i = 0; i < n; ++i) names.push_back(identify.textAt(64 + kNameWidth * i, kNameWidth));
    return names;
}

std::vector<std::string> RelayNames(const CMessage& identify) {
    const std::size_t shutters = static_cast<std::size_t>(deviceCount(identify, kShutterCount));
    const std::size_t countAt = 68 + kNameWidth * shutters;
    std::vector<std::string> names;
    const std::int32_t n = deviceCount(identify, countAt);
    for (std::int32_t j = 0; j < n; ++j) names.push_back(identify.textAt(countAt + 4 + kNameWidth * j, kNameWidth));
    return names;
}

// ---- the state -----------------------------------------------------------------------------

std::string DescribeState(const CMessage& reply, const char* angles) {
    const OperationInfo& info = *FindOperation(toInt(MessageOp::State));
    // The fields past the fixed 11 are auxiliary values: paramCount 14 gives 3, while a count
    // below 11 gives none.
    const int auxCount = std::clamp(reply.paramCount() - kStateFixedFields, 0, kAuxSensorCount);
    std::string out;
    for (const OpField& field : info.replyFields) {
        out += (out.empty() ? "  " : "\n  ") + DescribeFields(reply, std::span(&field, 1), auxCount);
        // Only the two angle fields get the caller's label saying whose terms the angles are in.
        if (field.name == "azimuth" || field.name == "zenith") out += std::string(" (") + angles + ")";
    }
    return out;
}

// Needs the first "PH type=" line, the first "ParCount=" line and then an "Aux=" line after the
// ParCount line. A matching line that does not parse completely gives nullopt at once, and later
// duplicates are ignored.
std::optional<CMessage> StateFromLogLines(std::span<const std::string> lines) {
    CMessage m;
    bool head = false;
    bool figures = false;
    bool aux = false;
    for (const std::string& line : lines) {
        if (!head && startsWith(line, "PH type=")) {
            int type = 0;
            unsigned inputs = 0;
            double az = 0, ze = 0, t = 0, p = 0;
            head = std::sscanf(line.c_str(),
                               "PH type=%d  Digital in=%X  Instrument Az=%lf deg  Ze=%lf deg  T=%lf deg  p=%lf", &type,
                               &inputs, &az, &ze, &t, &p) == 6;
            if (!head) return std::nullopt;
            // The type's low two bits go into the top two bits and the inputs fill the lower 30:
            // type 1 with inputs 0x5 gives 0x40000005.
            m.setInt32At(4, static_cast<std::int32_t>((static_cast<std::uint32_t>(type & 3) << 30) |
                                                      (inputs & 0x3FFFFFFFu)));
            m.setDoubleAt(16, az);
            m.setDoubleAt(24, ze);
            m.setFloatAt(32, static_cast<float>(t));
            m.setFloatAt(36, static_cast<float>(p));
        } else if (!figures && startsWith(line, "ParCount=")) {
            int count = 0, version = 0, station = 0;
            double fsr = 0, lat = 0, lon = 0, height = 0;
            figures = std::sscanf(line.c_str(), "ParCount=%d Vn=%d DShFSR=%le Lat=%le Lon=%le Ht=%le Sta=%d", &count,
                                  &version, &fsr, &lat, &lon, &height, &station) == 7;
            if (!figures) return std::nullopt;
            // The count is clamped so that DescribeState never reads fewer than the fixed fields
            // or more aux values than exist.
            m.setParamCount(std::clamp(count, kStateFixedFields, kStateFixedFields + kAuxSensorCount));
            m.setInt32At(0, version);
            m.setDoubleAt(8, fsr);
            m.setDoubleAt(40, lat);
            m.setDoubleAt(48, lon);
            m.setDoubleAt(56, height);
            m.setInt32At(64, station);
        } else if (figures && !aux && startsWith(line, "Aux=")) {
            // " (slot, k, value)" for each channel in use, k counting from 0.
            aux = true;
            const char* at = line.c_str() + 4;
            for (int k = 0; k < kAuxSensorCount; ++k) {
                int slot = 0, position = 0, used = 0;
                double value = 0;
                // %n records how far each entry reached; the loop stops at the first entry that
                // does not read as three values.
                if (std::sscanf(at, " (%d, %d, %le)%n", &slot, &position, &value, &used) != 3 || used <= 0) break;
                // A value is stored only when its logged position equals its place in the line; an
                // entry out of order is consumed but dropped, and its slot is never used.
                if (position == k) m.setFloatAt(68 + 4 * static_cast<std::size_t>(k), static_cast<float>(value));
                at += used;
            }
        }
    }
    if (!head || !figures || !aux) return std::nullopt;
    return m;
}

// ---- LogWatch ----------------------------------------------------------------------------

LogWatch::LogWatch(const Request& request, std::string senderName, std::int32_t serial)
    : request_(request),
      anchor_("Received message from " + senderName + ": op=" + OpName(request.op) +
              " serial=" + std::to_string(serial)),
      serial_(serial) {}

// Lines before the one naming this request's serial are ignored. That line is kept as lines_[0],
// which the verdicts skip by starting at 1. Every later line is kept, including other requests'
// lines.
void LogWatch::add(const std::string& line, double seenAt) {
    if (!taken_) {
        if (line != anchor_) return;
        taken_ = true;
    }
    lines_.push_back(line);
    seenAt_.push_back(seenAt);
}

// The earliest line that matches decides. On a single line, the bad prefixes are tried before the
// good ones. While waiting, the text is the last line kept.
Verdict LogWatch::firstOf(std::span<const char* const> good, std::span<const char* const> bad) const {
    for (std::size_t i = 1; i < lines_.size(); ++i) {
        for (const char* b : bad)
            if (startsWith(lines_[i], b)) return {Phase::Failed, lines_[i]};
        for (const char* g : good)
            if (startsWith(lines_[i], g)) return {Phase::Succeeded, lines_[i]};
    }
    return {Phase::Waiting, lines_.empty() ? std::string() : lines_.back()};
}

Verdict LogWatch::verdict(double now) const {
    // Until the request's own line appears, the default verdict is returned.
    if (!taken_) return {};
    switch (request_.action) {
        case Action::Filter:
        case Action::Scene:
        case Action::Extender: return mechanism(now);
        case Action::Point: return pointing(now);
        case Action::Shutter: {
            static const char* const good[] = {"Shutter "};
            static const char* const bad[] = {"ERROR: Shutter "};
            return firstOf(good, bad);
        }
        case Action::Relay: {
            static const char* const good[] = {"Relay "};
            static const char* const bad[] = {"ERROR: Relay "};
            return firstOf(good, bad);
        }
        case Action::LogClose: {
            static const char* const good[] = {"Log file close"};
            return firstOf(good, {});
        }
        case Action::LogOpen: {
            static const char* const good[] = {"Previous log file: "};
            Verdict v = firstOf(good, {});
            // Both lines: where the new file is, and the one before it.
            if (v.phase == Phase::Succeeded)
                for (const std::string& l : lines_)
                    if (startsWith(l, "Log file open: ")) v.text = l + "\n" + v.text;
            return v;
        }
        case Action::State: {
            static const char* const good[] = {"Aux="};
            Verdict v = firstOf(good, {});
            if (v.phase == Phase::Succeeded) {
                // Decoded as the reply would be; the lines as they are when they do not read.
                const auto state = StateFromLogLines(std::span(lines_).subspan(1));
                if (state) return {Phase::Succeeded, DescribeState(*state, kInstrumentAngles)};
                v.text.clear();
                for (std::size_t i = 1; i < lines_.size(); ++i) {
                    if (startsWith(lines_[i], "PH type=") || startsWith(lines_[i], "ParCount=") ||
                        startsWith(lines_[i], "Aux="))
                        v.text += (v.text.empty() ? "" : "\n") + lines_[i];
                    // Only the first group up to its "Aux=" line is shown.
                    if (startsWith(lines_[i], "Aux=")) break;
                }
            }
            return v;
        }
    }
    return {};
}

// Each line is tested in a fixed order: "already there" succeeds; a refusal fails with the flag
// that says no reply comes; a not-started line or a transition not completed fails. Check lines
// refresh the timing, and drive lines seen before any check become the text shown while waiting.
Verdict LogWatch::mechanism(double now) const {
    static const char* const filterKinds[] = {"filter", "filter wheel"};
    static const char* const sceneKinds[] = {"scene"};
    static const char* const extenderKinds[] = {"extender"};
    using Kinds = std::span<const char* const>;
    const Kinds kinds = request_.action == Action::Filter  ? Kinds(filterKinds)
                        : request_.action == Action::Scene ? Kinds(sceneKinds)
                                                           : Kinds(extenderKinds);
    // Lines after which no reply comes at all.
    static const char* const refused[] = {"Unrecognized 2-position filter", "Unrecognized 3-position filter",
                                          "Filter change ignored"};
    // Lines after which the move is not started and its completion says not arrived.
    static const char* const notStarted[] = {"Input channel ", "Color wheel position "};
    int checks = 0;
    double period = 0.0;
    double lastCheckAt = 0.0;
    std::string last = lines_.front();
    for (std::size_t i = 1; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        if (contains(line, "already there")) return {Phase::Succeeded, line};
        for (const char* r : refused)
            if (startsWith(line, r)) return {Phase::Failed, line + " (Talvane sends no reply)", true};
        for (const char* r : notStarted)
            if (startsWith(line, r)) return {Phase::Failed, line};
        for (const char* kind : kinds)
            if (startsWith(line, std::string("Transition of ") + kind + " not completed after"))
                return {Phase::Failed, line};
        if (const auto seconds = checkSeconds(line, kinds)) {
            // The period is taken from the first check only.
            if (checks++ == 0) period = *seconds;
            lastCheckAt = seenAt_[i];
            last = line;
        } else if (checks == 0 && isDriveLine(line)) {
            last = line;
        }
    }
    // Arrival writes no line: the checks stop before the limit.
    if (checks > 0 && now - lastCheckAt > period + kQuietSeconds)
        return {Phase::Succeeded, "arrived: the checks stopped after " + std::to_string(checks) + " (" + last + ")"};
    return {Phase::Waiting, last};
}

// A SkyScan head is settled by its logged completion line: error 0 succeeds and any other error
// fails, with earlier fault lines put before it. A pulse-driven head succeeds once both axes end
// measured or out of iterations and head lines have been quiet longer than kQuietSeconds.
Verdict LogWatch::pointing(double now) const {
    // SkyScan head: the completion reply is logged with its serial and error.
    const std::string completion = "Message to Dirvo queued w/err=";
    const std::string ours = ": serial=" + std::to_string(serial_) + " error=";
    // Pulse-driven head: each axis ends measured within tolerance (a reading with no train
    // after it) or out of iterations; nothing is logged for the reply itself.
    enum class Axis { Unknown, Moving, Measured, Quit };
    Axis az = Axis::Unknown;
    Axis ze = Axis::Unknown;
    double lastHeadLineAt = 0.0;
    std::string fault;
    std::string last = lines_.front();
    std::string azText, zeText;
    for (std::size_t i = 1; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        if (startsWith(line, completion) && contains(line, ours)) {
            const std::size_t at = line.find(ours) + ours.size();
            const bool ok = std::strtol(line.c_str() + at, nullptr, 10) == 0;
            return {ok ? Phase::Succeeded : Phase::Failed, fault.empty() ? line : fault + "\n" + line};
        }
        // A later PointingHead request from any sender ends this watch, since the replaced move
        // gets no reply.
        if (startsWith(line, "Received message from ") && contains(line, ": op=PointingHead serial="))
            return {Phase::Failed, "a later move took over (" + line + "); this one gets no reply", true};
        if (startsWith(line, "PH motion not complete") || startsWith(line, "Error condition") ||
            startsWith(line, "Skyscan4 query error"))
            fault += (fault.empty() ? "" : "\n") + line;
        // Lines that change an axis's state mark head activity; "Msec=" lines also refresh the
        // timing and the text shown, without changing either axis.
        bool head = true;
        if (startsWith(line, "Current volts/degrees instrument az=")) {
            az = Axis::Measured;
            azText = line;
        } else if (startsWith(line, "Current volts/degrees instrument ze=")) {
            ze = Axis::Measured;
            zeText = line;
        } else if (startsWith(line, "Sending ") && contains(line, " az pulses")) {
            az = Axis::Moving;
        } else if (startsWith(line, "Sending ") && contains(line, " ze pulses")) {
            ze = Axis::Moving;
        } else if (startsWith(line, "Az pulse train not sent") || startsWith(line, "Az position not read")) {
            az = Axis::Moving;
        } else if (startsWith(line, "Ze pulse train not sent") || startsWith(line, "Ze position not read")) {
            ze = Axis::Moving;
        } else if (startsWith(line, "Az iterations ")) {
            az = Axis::Quit;
            azText = line;
        } else if (startsWith(line, "Ze iterations ")) {
            ze = Axis::Quit;
            zeText = line;
        } else {
            head = false;
        }
        if (head || startsWith(line, "Msec=")) {
            lastHeadLineAt = seenAt_[i];
            last = line;
        }
    }
    const auto ended = [](Axis a) { return a == Axis::Measured || a == Axis::Quit; };
    // An axis measured and then sent pulses again returns to Moving, so success waits until both
    // axes have settled again.
    if (ended(az) && ended(ze) && now - lastHeadLineAt > kQuietSeconds)
        return {Phase::Succeeded, "the move ended:\n" + azText + "\n" + zeText};
    return {Phase::Waiting, last};
}

}  // namespace talvane::ctl
