#pragma once
// `talvane --check-config`: the control file read as start-up reads it, and its channels
// checked against the board start-up would find, for operators to run before a night's work.
// Nothing else of start-up runs: no debug area, no log file, no message area.

#include <cstdio>
#include <string>

namespace talvane {

class StationBackends;

// Prints every message the reader and the channel check show, in order, with the settings
// report; returns 0 when Talvane would start with the file and 1 when it would stop. An empty
// name means the file that start-up would read. `backends` gives the board.
int CheckControlFile(const std::string& fileName, StationBackends& backends, std::FILE* out);

}  // namespace talvane

namespace talvane {

// `--require-real`: reads the control file start-up would read, without showing anything,
// and returns why Talvane must not start (a piece it needs would not be real); empty when it
// may start, and when the file cannot be read (start-up then says so itself).
std::string RequireRealCheck(const StationBackends& backends);

}  // namespace talvane
