#pragma once
// The station's board-driven mechanisms: filter changer, scene selector, optical extender.
// Each reacts to changes of its drive output lines, travels for its travel time, and then
// shows its in-place level on the confirming input of the position it reached. Position is
// derived from the time of the last drive and the travel time when asked; nothing runs in
// between.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/control_parameters.h"
#include "sim/simulation_settings.h"

namespace talvane {

class SimMechanism {
public:
    using Nanos = std::chrono::nanoseconds;

    struct Position {
        std::string name;
        int confirmLine = 0;
        int inPlaceLevel = 1;  // only the lowest bit of the control file's _Value counts
    };
    // "When output line `line` changes to `level`, go to `position`"; position -1 toggles
    // between the two positions (an extender driven by one pulse for both directions).
    struct Trigger {
        int line = 0;
        int level = 1;
        int position = 0;
    };

    SimMechanism(SimMechanismId id, std::vector<Position> positions, const SimMechanismSettings& settings);

    void addTrigger(Trigger trigger) { triggers_.push_back(trigger); }
    // Three-position changer: the 2-bit value on (line0, line1) selects the position whose
    // pattern it equals; a value no position has sends the changer off and nowhere.
    void setSelection(int line0, int line1, std::vector<int> patterns);
    void setMountSensor(int line, bool mounted);

    // Output lines before and after one port write, bit n = line n.
    void outputsChanged(std::uint32_t before, std::uint32_t after, Nanos now);

    // Level this mechanism puts on input line `line`, or nullopt when it is not wired to it.
    std::optional<int> inputLevel(int line, Nanos now) const;

    SimMechanismId id() const { return id_; }
    // Name of the position it is at, or empty while travelling (or when absent).
    std::string positionName(Nanos now) const;

private:
    int positionAt(Nanos now) const;  // -1 while travelling
    void moveTo(int position, Nanos now);
    void settle(Nanos now);

    SimMechanismId id_;
    std::vector<Position> positions_;
    std::vector<Trigger> triggers_;
    std::optional<std::pair<int, int>> selectionLines_;
    std::vector<int> patterns_;
    std::optional<int> mountLine_;
    bool mounted_ = true;
    bool stuck_ = false;
    bool absent_ = false;
    Nanos travel_{0};

    int at_ = 0;            // position when not moving
    bool moving_ = false;
    int target_ = 0;        // -1: a selection that matches no position
    Nanos moveStart_{0};
};

// The mechanisms a station has by its control file: the two- or three-position filter
// changer by FilterType, the scene selector and the optical extender on an apparatus of type
// 1 (their keywords belong to that type).
std::vector<SimMechanism> makeStationMechanisms(const ControlParameters& p, const SimulationSettings& s);

}  // namespace talvane
