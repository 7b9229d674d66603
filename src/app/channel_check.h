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

// The keyword(s) behind the first failing claim, for the operator who must mend the file:
// "Error 22 is CTMinus_PHAz 2: counter/timer channel 2 is claimed already by CTPlus_PHAz", or
// "Error 151 is DIn_ScSky 15: digital input line 15 is not on the board, which has 8 (0-7)".
// Empty when every claim succeeds.
std::string ChannelCheckCulpritText(const ControlParameters& params, int inputLines, int outputLines);

// What start-up tells the operator when the check fails: the warning when no board was found
// (start-up goes on), or the refusal with the code (start-up stops).
extern const char* const kNoBoardWarning;
std::string ChannelCheckFailureText(int code);

}  // namespace talvane
