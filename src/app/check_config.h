#pragma once
// `talvane --check-config`: the control file read as start-up reads it, for operators to run
// before a night's work. Nothing else of start-up runs: no debug area, no log file, no
// message area.

#include <cstdio>
#include <string>

namespace talvane {

// Prints every message the reader shows, in order, then the settings report; returns 0 when
// Talvane would accept the file and 1 when it would refuse it. An empty name means the file
// that start-up would read.
int CheckControlFile(const std::string& fileName, std::FILE* out);

}  // namespace talvane
