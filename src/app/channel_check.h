#pragma once
// The start-up check that no counter/timer channel or digital line is claimed twice or lies
// outside what the board offers.

#include <string>

#include "config/control_parameters.h"

namespace talvane {

// 0 when every claim succeeds; otherwise the first failing claim's base code plus 1 (outside
// the table) or 2 (claimed already). Codes: counter/timers 10-40, inputs 100-190, outputs
// 200-280.
int CheckChannelAssignments(const ControlParameters& params, int inputLines, int outputLines);

// What start-up tells the operator when the check fails: the warning when no board was found
// (start-up goes on), or the refusal with the code (start-up stops).
extern const char* const kNoBoardWarning;
std::string ChannelCheckFailureText(int code);

}  // namespace talvane
