#pragma once
// A SkyScan4 head: ASCII commands ended by CR (LF ignored), replies ended by CR.
//   I?           identification line
//   C0? C1? C2?  azimuth home offset, zenith home offset, cam interpolation mode
//   P(az,ze)     immediate 0 and the move starts (1 when the numbers do not parse)
//   P?           position "az,ze" with three decimals
//   S?           status: 4 (powered) + 2 once homed + 1 while moving; 0 with a fault
//   H!           immediate 0; homes to (0, 0) in homeTime ms, then "HOME COMPLETE"
//   anything else: "-1"
// The P? and S? answers can be replaced (control commands p-reply and s-reply) to reach the
// host's format and status errors.

#include <cstdint>
#include <optional>
#include <string>

#include "sim/skyscan_sim_output.h"
#include "sim/skyscan_sim_types.h"

namespace talvane {

class SkyScan4Head {
public:
    SkyScan4Head(const SkyScanSimOptions& options, SkyScanSimLine& line);

    void receive(char byte, std::int64_t now);

    double azimuth(std::int64_t now) const;
    double zenith(std::int64_t now) const;
    bool moving(std::int64_t now) const;
    std::int32_t status(std::int64_t now) const;
    void setPosition(double az, double ze);
    // Replaces the "P?" answer (the text is sent as given, a CR added) or the "S?" value.
    void setPositionReply(std::optional<std::string> text) { positionReply_ = std::move(text); }
    void setStatusReply(std::optional<std::int32_t> value) { statusReply_ = value; }

    static constexpr std::int32_t kStatusMoving = 1;
    static constexpr std::int32_t kStatusHomed = 2;
    static constexpr std::int32_t kStatusPowered = 4;
    static constexpr std::size_t kMaxLineChars = 80;

private:
    void execute(const std::string& command, std::int64_t now);
    void startMove(double az, double ze, std::int64_t durationMs, std::int64_t now);
    double along(double from, double to, std::int64_t now) const;

    const SkyScanSimOptions& options_;
    SkyScanSimLine& line_;
    std::string pending_;
    bool overlong_ = false;
    double startAz_ = 0.0, startZe_ = 0.0, targetAz_ = 0.0, targetZe_ = 0.0;
    std::int64_t startMs_ = 0, endMs_ = 0;
    bool homed_ = false;
    std::optional<std::string> positionReply_;
    std::optional<std::int32_t> statusReply_;
};

}  // namespace talvane
