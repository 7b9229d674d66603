#pragma once
// A simulated SkyScan head, free of any I/O: bytes from the host go in with the time they
// arrived, and the bytes the head sends come out when their time has come. skyscan_pty.h
// serves it on a pseudo-terminal; tests can also drive it directly.
//
// Run-time control, one command per line (skyscan-sim's control FIFO, and tests):
//   silent on|off          unplugged head: nothing received or sent
//   fault off|1|2|both     fault bit in motor 1's / 2's status (SkyScan4: "S?" answers 0)
//   garbage on|off         replies come as noise
//   unsolicited MS|off     an unasked line every MS ms
//   slow-echo MS|off       echoes (SkyScan4: replies) MS ms late
//   stuck on|off           moves never end
//   stall on|off           the line takes no bytes from the host (the server stops the pty)
//   say TEXT               the head sends TEXT and CR once, unasked
//   speed DEG              degrees per second of later moves
//   position M COUNTS      SmartMotor M reports COUNTS as its position until its next move
//   position AZ ZE         SkyScan4 head stands at AZ, ZE
//   p-reply TEXT|off       SkyScan4: "P?" answers TEXT
//   s-reply N|off          SkyScan4: "S?" answers N

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/skyscan_sim_output.h"
#include "sim/skyscan_sim_types.h"
#include "sim/skyscan_skyscan4.h"
#include "sim/skyscan_smartmotor.h"

namespace talvane {

class SkyScanSimulator {
public:
    using Trace = std::function<void(const std::string&)>;

    explicit SkyScanSimulator(SkyScanSimOptions options);
    SkyScanSimulator(const SkyScanSimulator&) = delete;
    SkyScanSimulator& operator=(const SkyScanSimulator&) = delete;

    void receive(std::string_view bytes, std::int64_t now);
    std::string takeDue(std::int64_t now);
    std::optional<std::int64_t> nextDue() const;

    // One control line; the empty string when applied, else what was wrong with it.
    std::string control(std::string_view command, std::int64_t now);

    const SkyScanSimOptions& options() const { return options_; }
    SkyScanFaults& faults() { return options_.faults; }
    // Commands received, oldest first: "1:a=10000" (motor, text) or "P?" (SkyScan4).
    const std::vector<std::string>& commands() const { return line_.commands(); }
    void clearCommands() { line_.clearCommands(); }
    std::size_t bytesReceived() const { return bytesReceived_; }
    SmartMotorPair* smartMotors() { return smartMotors_.get(); }
    SkyScan4Head* skyScan4() { return skyScan4_.get(); }
    // Bytes received and sent, rendered readable, for skyscan-sim --verbose.
    void setTrace(Trace trace) { trace_ = std::move(trace); }

private:
    void scheduleUnsolicited(std::int64_t now);

    SkyScanSimOptions options_;
    SkyScanSimLine line_;
    std::unique_ptr<SmartMotorPair> smartMotors_;
    std::unique_ptr<SkyScan4Head> skyScan4_;
    std::size_t bytesReceived_ = 0;
    std::optional<std::int64_t> nextUnsolicited_;
    Trace trace_;
};

// Bytes as readable text: printable ASCII as is, everything else as <%02X>.
std::string simVisible(std::string_view bytes);

}  // namespace talvane
