#pragma once
// The start-up check that no counter/timer channel or digital line is claimed twice or lies
// outside what the board offers.

#include "config/control_parameters.h"

namespace talvane {

// 0 when every claim succeeds; otherwise the first failing claim's base code plus 1 (outside
// the table) or 2 (claimed already). Codes: counter/timers 10-40, inputs 100-190, outputs
// 200-280.
int CheckChannelAssignments(const ControlParameters& params, int inputLines, int outputLines);

}  // namespace talvane
