/*
 * Wraps one simulated head, either the SmartMotor pair or SkyScan4, and routes bytes and control
 * lines to it. Received bytes go one at a time to the head the model chose. Outgoing bytes come
 * from the shared SkyScanSimLine, with the unsolicited fault's lines added on their own schedule.
 * control() parses one text command and changes fault switches, options or head state. Silent is
 * checked on both receive and takeDue, so nothing passes either way while it is on.
 */
#include "sim/skyscan_simulator.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace talvane {

namespace {

// The whole text must be a base-10 integer: "12" passes, while "12x" and "" fail.
bool parseInt(const std::string& text, long long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

// Same rule for any strtod form: "1.5" passes, "1.5deg" fails.
bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// Only the exact words on and off; otherwise value is left untouched.
bool parseOnOff(const std::string& text, bool& value) {
    if (text == "on") value = true;
    else if (text == "off") value = false;
    else return false;
    return true;
}

// "off" is 0; otherwise a count of ms from 1 up.
bool parseMsOrOff(const std::string& text, int& value) {
    long long v = 0;
    if (text == "off") {
        value = 0;
        return true;
    }
    // Limited to one hour: "3600000" passes, while "3600001", "0" and "-5" are refused.
    if (!parseInt(text, v) || v < 1 || v > 3600000) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// Each non-printable byte becomes four characters, so "P?\r" turns into "P?<0D>".
std::string simVisible(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 32 && code < 127) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", code);
            out += hex;
        }
    }
    return out;
}

// line_ keeps a reference to options_.faults, valid because options_ is declared, and so built,
// before line_; a fault set through control() is therefore seen by the line at once. Exactly one
// head is made, chosen by model.
SkyScanSimulator::SkyScanSimulator(SkyScanSimOptions options) : options_(std::move(options)), line_(options_.faults) {
    if (options_.model == SkyScanSimModel::SkyScan4)
        skyScan4_ = std::make_unique<SkyScan4Head>(options_, line_);
    else
        smartMotors_ = std::make_unique<SmartMotorPair>(options_, line_);
}

void SkyScanSimulator::receive(std::string_view bytes, std::int64_t now) {
    // Silent drops the bytes before they are counted or traced.
    if (options_.faults.silent || bytes.empty()) return;
    bytesReceived_ += bytes.size();
    if (trace_) trace_("rx " + simVisible(bytes));
    // Only one of the two pointers is set, so each byte reaches one head.
    for (const char c : bytes) {
        if (smartMotors_) smartMotors_->receive(c, now);
        if (skyScan4_) skyScan4_->receive(c, now);
    }
}

// The first call after the fault is set schedules the first line one period ahead. After a gap,
// with every 100 ms, the schedule at 1000 and now 1250, three lines are queued and the next falls
// at 1300.
void SkyScanSimulator::scheduleUnsolicited(std::int64_t now) {
    const int every = options_.faults.unsolicitedMs;
    if (every <= 0) {
        nextUnsolicited_.reset();
        return;
    }
    if (!nextUnsolicited_) nextUnsolicited_ = now + every;
    while (*nextUnsolicited_ <= now) {
        line_.raw(kSimUnsolicitedText, now);
        *nextUnsolicited_ += every;
    }
}

std::string SkyScanSimulator::takeDue(std::int64_t now) {
    // Unsolicited lines are queued first so they can leave in this same call.
    scheduleUnsolicited(now);
    // Taken even while silent, so queued bytes are thrown away rather than sent once silent ends.
    std::string out = line_.output().takeDue(now);
    // An unplugged head's queued bytes never reach the host.
    if (options_.faults.silent) return {};
    if (trace_ && !out.empty()) trace_("tx " + simVisible(out));
    return out;
}

std::optional<std::int64_t> SkyScanSimulator::nextDue() const {
    std::optional<std::int64_t> next = line_.output().nextDue();
    if (nextUnsolicited_) next = next ? std::min(*next, *nextUnsolicited_) : *nextUnsolicited_;
    return next;
}

std::string SkyScanSimulator::control(std::string_view command, std::int64_t now) {
    // The verb is the first word; rest is the remainder with leading spaces skipped and trailing
    // CRs and spaces removed, and a and b are its first two words.
    std::istringstream in{std::string(command)};
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.pop_back();
    std::istringstream args(rest);
    std::string a, b, extra;
    args >> a >> b >> extra;
    SkyScanFaults& f = options_.faults;
    long long n = 0;
    double x = 0.0, y = 0.0;

    // A blank line is accepted and does nothing.
    if (verb.empty()) return {};
    if (verb == "silent") return parseOnOff(a, f.silent) && b.empty() ? "" : "silent on|off";
    if (verb == "garbage") return parseOnOff(a, f.garbage) && b.empty() ? "" : "garbage on|off";
    if (verb == "stuck") return parseOnOff(a, f.stuck) && b.empty() ? "" : "stuck on|off";
    if (verb == "stall") return parseOnOff(a, f.stalled) && b.empty() ? "" : "stall on|off";
    if (verb == "unsolicited") {
        if (!parseMsOrOff(a, f.unsolicitedMs) || !b.empty()) return "unsolicited MS|off";
        // Restarting makes the first line come one new period after now, not on the old schedule.
        nextUnsolicited_.reset();
        scheduleUnsolicited(now);
        return {};
    }
    if (verb == "slow-echo") return parseMsOrOff(a, f.slowEchoMs) && b.empty() ? "" : "slow-echo MS|off";
    if (verb == "fault") {
        // Bit 0 is motor 1 and bit 1 is motor 2, so both gives 3.
        if (a == "off") f.faultMotors = 0;
        else if (a == "1") f.faultMotors = 1;
        else if (a == "2") f.faultMotors = 2;
        else if (a == "both") f.faultMotors = 3;
        else return "fault off|1|2|both";
        return b.empty() ? "" : "fault off|1|2|both";
    }
    if (verb == "say") {
        // The whole rest is sent, inner spaces included, through raw, so garbage does not change
        // it.
        if (rest.empty()) return "say TEXT";
        line_.raw(rest + "\r", now);
        return {};
    }
    if (verb == "speed") {
        if (!parseDouble(a, x) || x <= 0 || !b.empty()) return "speed DEG (above 0)";
        options_.speedDegPerSec = x;
        return {};
    }
    if (verb == "position") {
        if (!extra.empty()) return "position M COUNTS | position AZ ZE";
        // The two numbers mean different things per head: motor and counts for the SmartMotor
        // pair, azimuth and zenith for SkyScan4.
        if (smartMotors_) {
            long long motor = 0;
            long long counts = 0;
            // Counts outside the int32 range are refused rather than wrapped.
            if (!parseInt(a, motor) || (motor != 1 && motor != 2) || !parseInt(b, counts) || counts < INT32_MIN ||
                counts > INT32_MAX)
                return "position M COUNTS (M 1 or 2)";
            smartMotors_->motor(static_cast<int>(motor)).reportedOverride = static_cast<std::int32_t>(counts);
            return {};
        }
        // The constructor sets skyScan4_ whenever smartMotors_ is null.
        if (!parseDouble(a, x) || !parseDouble(b, y)) return "position AZ ZE";
        skyScan4_->setPosition(x, y);
        return {};
    }
    if (verb == "p-reply" || verb == "s-reply") {
        if (!skyScan4_) return verb + " is for the SkyScan4 head";
        if (verb == "p-reply") {
            if (rest.empty()) return "p-reply TEXT|off";
            // The whole rest, spaces included, becomes the answer; the single word off brings back
            // the computed position.
            skyScan4_->setPositionReply(rest == "off" ? std::nullopt : std::optional<std::string>(rest));
            return {};
        }
        if (a == "off" && b.empty()) {
            skyScan4_->setStatusReply(std::nullopt);
            return {};
        }
        if (!parseInt(a, n) || !b.empty()) return "s-reply N|off";
        skyScan4_->setStatusReply(static_cast<std::int32_t>(n));
        return {};
    }
    return "unknown command \"" + verb + "\"";
}

}  // namespace talvane
