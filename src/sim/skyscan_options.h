#pragma once
// skyscan-sim's command line: which head to play, how it behaves, its fault switches, and
// where the program leaves its device link and control FIFO. The help text documents it all.

#include <string>
#include <vector>

#include "sim/skyscan_sim_types.h"

namespace talvane {

struct SkyScanSimCommandLine {
    SkyScanSimOptions options;
    std::string link;     // symlink to the device, made at start, removed at exit
    std::string control;  // FIFO of control lines, made at start, removed at exit
    bool verbose = false;
    bool help = false;
    std::string error;  // empty when the command line is good
};

// Parses the arguments after the program name; "--name value" and "--name=value" both work.
SkyScanSimCommandLine parseSkyScanSimArgs(const std::vector<std::string>& args);

extern const char* const kSkyScanSimHelp;

}  // namespace talvane
