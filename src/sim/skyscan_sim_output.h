#pragma once
// What a simulated SkyScan head sends back, with the time each piece may go: a serial line
// is one wire, so bytes leave in order (an echo held back holds back what follows it), while
// events announced for later (a homing that ends in a few seconds) join the line only when
// their time comes. Times are ms on the simulator's own clock.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/skyscan_sim_types.h"

namespace talvane {

class SkyScanSimOutput {
public:
    // Bytes sent after everything already in the line, not before `due`.
    void send(std::string bytes, std::int64_t due);
    // Bytes that join the line at `due`, without holding back what is sent meanwhile.
    void at(std::int64_t due, std::string bytes);
    // Everything whose time has come, in line order.
    std::string takeDue(std::int64_t now);
    // The next time something is due; nothing when all is sent.
    std::optional<std::int64_t> nextDue() const;
    void clear();

private:
    struct Entry {
        std::int64_t due;
        std::string bytes;
    };
    std::deque<Entry> line_;
    std::multimap<std::int64_t, std::string> later_;
};

// The simulated head's side of the line as its protocol engines use it: echoes and replies
// shaped by the fault switches, and a record of the commands received (for tests and the
// trace).
class SkyScanSimLine {
public:
    explicit SkyScanSimLine(SkyScanFaults& faults) : faults_(faults) {}

    void echo(char byte, std::int64_t now);
    // A reply leaves at now + delayMs (+ the slow fault when `slowToo`).
    void reply(std::string text, std::int64_t now, std::int64_t delayMs = 0, bool slowToo = false);
    void replyAt(std::int64_t due, std::string text);
    // Bytes the head sends whatever its faults (the "say" command); silent still wins.
    void raw(std::string bytes, std::int64_t now);
    void record(std::string command) { commands_.push_back(std::move(command)); }

    const SkyScanFaults& faults() const { return faults_; }
    SkyScanSimOutput& output() { return output_; }
    const SkyScanSimOutput& output() const { return output_; }
    const std::vector<std::string>& commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }

private:
    std::string shaped(std::string text) const;

    SkyScanFaults& faults_;
    SkyScanSimOutput output_;
    std::vector<std::string> commands_;
};

}  // namespace talvane
