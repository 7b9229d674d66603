#pragma once
// The lines with which start-up reports the station's settings once the control file is read.

#include <string>
#include <vector>

#include "config/control_parameters.h"

namespace talvane {

// In order: apparatus type, detailed log, pointing head (with the SkyScan model and port for
// a SkyScan head), station location, direction corrections, the counter-disabled line when
// DisableHRPC is set, and the filter type. The log write period is not among them: it is
// reported after the devices are set up, with EffectiveLogWriteFreq.
std::vector<std::string> StationSettingsReport(const ControlParameters& params);

// Periods below one second would flush the log continuously; they mean the 5-minute default.
int EffectiveLogWriteFreq(int configured);

}  // namespace talvane
