/*
 * Plays a SkyScan4 head that takes CR-terminated text commands and answers each with a
 * CR-terminated line. A move's position is interpolated linearly in time between a start and a
 * target. Azimuth, zenith and the moving bit are worked out from the clock on demand rather than
 * stepped. receive() assembles lines, and execute() answers queries and starts moves; homing
 * schedules its completion line for the move's end. The stuck fault freezes a move at its start
 * and keeps it marked moving.
 */
#include "sim/skyscan_skyscan4.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvane {

namespace {
// Cap on a move's duration, in ms.
constexpr double kMaxMoveMs = 86400000.0;
}  // namespace

SkyScan4Head::SkyScan4Head(const SkyScanSimOptions& options, SkyScanSimLine& line) : options_(options), line_(line) {}

// Linear: from 10 to 40 over 0..3000 ms gives 20 at 1000 ms. A span of zero or less, or a time at
// or past the end, gives the target.
double SkyScan4Head::along(double from, double to, std::int64_t now) const {
    // With stuck, a coordinate that was to change stays at its start.
    if (options_.faults.stuck && to != from) return from;
    if (now >= endMs_ || endMs_ <= startMs_) return to;
    return from + (to - from) * static_cast<double>(now - startMs_) / static_cast<double>(endMs_ - startMs_);
}

double SkyScan4Head::azimuth(std::int64_t now) const { return along(startAz_, targetAz_, now); }
double SkyScan4Head::zenith(std::int64_t now) const { return along(startZe_, targetZe_, now); }

bool SkyScan4Head::moving(std::int64_t now) const {
    const bool moveAsked = targetAz_ != startAz_ || targetZe_ != startZe_;
    // Stuck with a move asked keeps the bit set after endMs_ has passed.
    return (options_.faults.stuck && moveAsked) || now < endMs_;
}

std::int32_t SkyScan4Head::status(std::int64_t now) const {
    // Any motor fault makes the whole status 0, dropping even the powered bit.
    if (options_.faults.faultMotors != 0) return 0;
    return kStatusPowered | (homed_ ? kStatusHomed : 0) | (moving(now) ? kStatusMoving : 0);
}

// With both times 0, moving() is false for any later time, so the head stands still at az, ze.
void SkyScan4Head::setPosition(double az, double ze) {
    startAz_ = targetAz_ = az;
    startZe_ = targetZe_ = ze;
    startMs_ = endMs_ = 0;
}

// The new move starts from where the current one has got to at now, so an interrupted move carries
// on from midway; a negative duration counts as zero.
void SkyScan4Head::startMove(double az, double ze, std::int64_t durationMs, std::int64_t now) {
    startAz_ = azimuth(now);
    startZe_ = zenith(now);
    targetAz_ = az;
    targetZe_ = ze;
    startMs_ = now;
    endMs_ = now + std::max<std::int64_t>(durationMs, 0);
}

void SkyScan4Head::receive(char byte, std::int64_t now) {
    // LF is ignored, so CR and CRLF both end a command.
    if (byte == '\n') return;
    if (byte != '\r') {
        // A line too long for the controller is thrown away whole.
        if (pending_.size() >= kMaxLineChars) overlong_ = true;
        if (!overlong_) pending_ += byte;
        return;
    }
    const std::string command = pending_;
    const bool dropped = overlong_;
    pending_.clear();
    overlong_ = false;
    // An overlong line or a bare CR gets no answer and is not recorded.
    if (dropped || command.empty()) return;
    line_.record(command);
    execute(command, now);
}

void SkyScan4Head::execute(const std::string& command, std::int64_t now) {
    // Every answer is delayed by the slow-echo fault, since this head sends no echoes.
    const auto answer = [&](const std::string& text) { line_.reply(text + "\r", now, 0, true); };
    char text[96];
    double az = 0.0;
    double ze = 0.0;
    char close = 0;
    if (command == "I?") {
        answer(options_.identification);
    } else if (command.size() == 3 && command[0] == 'C' && command[2] == '?' && command[1] >= '0' &&
               command[1] <= '2') {
        // The digit picks the item: "C1?" answers configItems[1].
        answer(std::to_string(options_.configItems[static_cast<std::size_t>(command[1] - '0')]));
    } else if (command == "P?") {
        if (positionReply_) {
            answer(*positionReply_);
        } else {
            // Three decimals each: 12.5 and 45 give "12.500,45.000".
            std::snprintf(text, sizeof text, "%.3f,%.3f", azimuth(now), zenith(now));
            answer(text);
        }
    } else if (command == "S?") {
        // An s-reply override replaces the computed status.
        answer(std::to_string(statusReply_ ? *statusReply_ : status(now)));
    } else if (command == "H!") {
        // Homing answers 0 at once and moves to 0,0 over homeTimeMs; homed_ is set straight away,
        // so S? reports homed while the move runs.
        answer("0");
        startMove(0.0, 0.0, options_.homeTimeMs, now);
        homed_ = true;
        // The completion line is due when the move ends, plus the slow-echo delay: a command at
        // 1000 with homeTimeMs 3000 gets it at 4000.
        line_.replyAt(endMs_ + std::max(options_.faults.slowEchoMs, 0), kSimSkyScan4Homed);
    } else if (std::sscanf(command.c_str(), "P(%lf,%lf%c", &az, &ze, &close) == 3 && close == ')' &&
               std::isfinite(az) && std::isfinite(ze)) {
        // Reached only for two finite numbers followed by ')'; sscanf gives 3 only when a
        // character follows the second number.
        answer("0");
        // The larger angle change sets the time: from 10,20 to 40,25 at 30 deg/s is 30 degrees, so
        // 1000 ms.
        const double degrees = std::max(std::abs(az - azimuth(now)), std::abs(ze - zenith(now)));
        // At most a day: an absurd target must not overflow the clock.
        const double ms = std::min(degrees / std::max(options_.speedDegPerSec, 1e-6) * 1000.0, kMaxMoveMs);
        // The speed is floored at 1e-6 so a zero speed cannot divide by zero.
        startMove(az, ze, static_cast<std::int64_t>(ms), now);
    } else if (command.rfind("P(", 0) == 0) {
        // Any other command starting with P( answers 1; an unknown command answers -1.
        answer("1");
    } else {
        answer("-1");
    }
}

}  // namespace talvane
