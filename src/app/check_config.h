#pragma once
// `talvane --check-config`: the control file read as start-up reads it, and its channels
// checked against the board start-up would find, for operators to run before a night's work.
// Nothing else of start-up runs: no debug area, no log file, no message area.

#include <cstdio>
#include <string>

namespace talvane {

class StationBackends;

// Prints every message the reader and the channel check show, in order, with the settings
// report; then a warning for each value that cannot be right, the keyword a misspelt one
// looks like, the keywords behind a channel check's "Error N"; and last the verdict line:
// "Verdict on NAME: accepted", "accepted with N warnings" or "refused", with the counts of
// errors and warnings. Returns 0 when Talvane would start with the file and 1 when it would
// stop, or (`strict`) when there is any warning. An empty name means the file that start-up
// would read. `backends` gives the board.
int CheckControlFile(const std::string& fileName, StationBackends& backends, std::FILE* out, bool strict = false);

}  // namespace talvane

namespace talvane {

// `--require-real`: reads the control file start-up would read, without showing anything,
// and returns why Talvane must not start (a piece it needs would not be real); empty when it
// may start, and when the file cannot be read (start-up then says so itself).
std::string RequireRealCheck(const StationBackends& backends);

}  // namespace talvane
