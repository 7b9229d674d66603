#include "tools/ctl_actions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "messaging/message_text.h"
#include "messaging/operation_table.h"

namespace talvane::ctl {

namespace {

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

bool isNumber(const std::string& text, bool integer) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    if (integer)
        std::strtol(text.c_str(), &end, 10);
    else
        std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0;
}

std::int32_t opNamed(const char* name) {
    const std::int32_t talvane[] = {toInt(ProcessId::Talvane)};
    return OpFromText(name, talvane).value_or(0);
}

// One of two words, mapped to the operation's own value word.
bool pick(const std::string& given, const char* a, const char* b, std::string& out) {
    if (given == a || given == b) {
        out = given;
        return true;
    }
    return false;
}

// The seconds of a "Check after %.2f sec for KIND  DIn/CWh=%d" line for one of `kinds`.
std::optional<double> checkSeconds(const std::string& line, std::span<const char* const> kinds) {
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
        if (words.size() != 3 || !isNumber(words[1], false) || !isNumber(words[2], false))
            return wrongWords("point AZ ZE (degrees, station terms)");
        r.action = Action::Point;
        r.op = opNamed("PointingHead");
        r.params = {"az=" + words[1], "ze=" + words[2]};
        r.reply = Reply::Completion;
        r.defaultTimeoutSeconds = 300;
    } else if (verb == "filter") {
        if (words.size() != 2 || !isNumber(words[1], true)) return wrongWords("filter N (the filter code)");
        r.action = Action::Filter;
        r.op = opNamed("Filter");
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
        r.params = {"state=" + value};
        r.defaultTimeoutSeconds = 10;
    } else if (verb == "relay") {
        if (words.size() != 3 || (words[2] != "on" && words[2] != "off"))
            return wrongWords("relay NAME on|off (NAME or an index)");
        r.action = Action::Relay;
        r.op = opNamed("Relay");
        r.device = words[1];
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

std::optional<std::int32_t> DeviceIndex(const Request& request) {
    if (request.action == Action::Shutter && request.device == "interferometer") return -1;
    if (!isNumber(request.device, true)) return std::nullopt;
    return static_cast<std::int32_t>(std::strtol(request.device.c_str(), nullptr, 10));
}

bool FillMessage(const Request& request, std::int32_t deviceIndex, CMessage& message, std::string& error) {
    const OperationInfo* info = FindOperation(request.op);
    if (info == nullptr) {
        error = "Talvane does not perform operation " + std::to_string(request.op);
        return false;
    }
    message.setOp(request.op);
    std::vector<std::string> params = request.params;
    if (request.action == Action::Shutter || request.action == Action::Relay)
        params.insert(params.begin(), "index=" + std::to_string(deviceIndex));
    for (const std::string& p : params) {
        const std::size_t eq = p.find('=');
        const OpField* field = FindField(info->params, p.substr(0, eq));
        const auto text = field != nullptr ? FieldValueText(*field, p.substr(eq + 1)) : std::nullopt;
        if (!text) {
            error = std::string(OpName(request.op)) + " takes no " + p;
            return false;
        }
        switch (field->type) {
            case FieldType::Int32:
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

constexpr std::size_t kShutterCount = 60;
constexpr std::size_t kNameWidth = 8;
constexpr std::int32_t kMaxDevices = 4;

std::int32_t deviceCount(const CMessage& m, std::size_t at) {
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

// ---- LogWatch ----------------------------------------------------------------------------

LogWatch::LogWatch(const Request& request, std::string senderName, std::int32_t serial)
    : request_(request),
      anchor_("Received message from " + senderName + ": op=" + OpName(request.op) +
              " serial=" + std::to_string(serial)),
      serial_(serial) {}

void LogWatch::add(const std::string& line, double seenAt) {
    if (!taken_) {
        if (line != anchor_) return;
        taken_ = true;
    }
    lines_.push_back(line);
    seenAt_.push_back(seenAt);
}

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
                v.text.clear();
                for (std::size_t i = 1; i < lines_.size(); ++i) {
                    if (startsWith(lines_[i], "PH type=") || startsWith(lines_[i], "ParCount=") ||
                        startsWith(lines_[i], "Aux="))
                        v.text += (v.text.empty() ? "" : "\n") + lines_[i];
                    if (startsWith(lines_[i], "Aux=")) break;
                }
            }
            return v;
        }
    }
    return {};
}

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
                                          "Filter change ignored", "Input channel ", "Color wheel position "};
    int checks = 0;
    double period = 0.0;
    double lastCheckAt = 0.0;
    std::string last = lines_.front();
    for (std::size_t i = 1; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        if (contains(line, "already there")) return {Phase::Succeeded, line};
        for (const char* r : refused)
            if (startsWith(line, r)) return {Phase::Failed, line + " (Talvane sends no reply)"};
        for (const char* kind : kinds)
            if (startsWith(line, std::string("Transition of ") + kind + " not completed after"))
                return {Phase::Failed, line};
        if (const auto seconds = checkSeconds(line, kinds)) {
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
        if (startsWith(line, "Received message from ") && contains(line, ": op=PointingHead serial="))
            return {Phase::Failed, "a later move took over (" + line + "); this one gets no reply"};
        if (startsWith(line, "PH motion not complete") || startsWith(line, "Error condition") ||
            startsWith(line, "Skyscan4 query error"))
            fault += (fault.empty() ? "" : "\n") + line;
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
    if (ended(az) && ended(ze) && now - lastHeadLineAt > kQuietSeconds)
        return {Phase::Succeeded, "the move ended:\n" + azText + "\n" + zeText};
    return {Phase::Waiting, last};
}

}  // namespace talvane::ctl
