#pragma once
// The simulated colour filter wheels behind the wheel library's calls: wheels that turn slot
// by slot, their position and remaining steps derived from the clock's timestamps when asked
// (nothing runs in between), with the faults of the simulation file's "wheel" lines.

#include <memory>
#include <string>
#include <vector>

#include "vendor/filter_wheel_library.h"
#include "config/control_parameters.h"
#include "platform/clock.h"
#include "sim/simulation_settings.h"

namespace talvane {

// Motor steps from one slot to the next, as FLIGetStepsRemaining counts them.
inline constexpr long kSimWheelStepsPerSlot = 48;

// The clock must outlive the library. The number of slots is the simulation's, or else the
// control file's FiltSlots.
std::unique_ptr<FilterWheelLibrary> makeSimulatedFilterWheel(const SimulationSettings& settings,
                                                             const ControlParameters& params, const Clock& clock);

// Names of the library calls a "wheel fails" line may name.
const std::vector<std::string>& simWheelCallNames();

}  // namespace talvane
