#pragma once
// talvane-peer's command line: its options and the steps they give, read in the order they run
// (--script, then each -e, then the step on the command line).

#include "tools/peer_engine.h"

namespace talvane::peer {

// Throws UsageError on bad usage; sets *help (and returns at once) on --help or -h.
Options parseCommandLine(int argc, char** argv, bool* help);

}  // namespace talvane::peer
