/*
 * Builds the simulated station and gives its board library the station's own copy of the settings;
 * settings_ is declared before daq_, so that copy exists before the board is built from it.
 */
#include "sim/simulated_station.h"

namespace talvane {

SimulatedStation::SimulatedStation(const SimulationSettings& settings, const ControlParameters& params,
                                   const Clock& clock)
    : settings_(settings), daq_(settings_, params, clock) {}

std::unique_ptr<SimulatedStation> makeSimulatedStation(const SimulationSettings& settings,
                                                       const ControlParameters& params, const Clock& clock) {
    return std::make_unique<SimulatedStation>(settings, params, clock);
}

}  // namespace talvane
