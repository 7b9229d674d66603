#pragma once
// Values the reader takes but that cannot be right, said as warnings: a latitude that is no
// latitude, a filter or head type Talvane does not know, a real that is no number. Start-up
// goes on with them as it always did (the file stays accepted); `--check-config` shows each as a
// warning and start-up logs it. Only values that are certainly wrong are named: a merely
// unusual one (a station at the pole, a zero pulse width) is the operator's business.

#include <string>
#include <vector>

#include "config/control_parameters.h"

namespace talvane {

// One line per value, in keyword order; empty when nothing is wrong.
std::vector<std::string> ValueWarnings(const ControlParameters& params);

}  // namespace talvane
