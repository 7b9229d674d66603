#pragma once
// The simulated station: everything Talvane drives when no hardware is attached, built from
// the simulation settings and wired by the station's own control file. Later devices (colour
// wheel, USB shutters and relays) join this object.

#include <memory>

#include "config/control_parameters.h"
#include "vendor/daq_library.h"
#include "platform/clock.h"
#include "sim/simulated_daq_library.h"
#include "sim/simulation_settings.h"

namespace talvane {

class SimulatedStation {
public:
    SimulatedStation(const SimulationSettings& settings, const ControlParameters& params, const Clock& clock);

    // The board library the station code uses.
    DaqLibrary& daq() { return daq_; }
    // The same board with its observation calls, for tests, benchmarks and tools.
    SimulatedDaqLibrary& board() { return daq_; }
    const SimulationSettings& settings() const { return settings_; }

private:
    SimulationSettings settings_;
    SimulatedDaqLibrary daq_;
};

// The clock must outlive the station.
std::unique_ptr<SimulatedStation> makeSimulatedStation(const SimulationSettings& settings,
                                                       const ControlParameters& params, const Clock& clock);

}  // namespace talvane
