#pragma once
// How this system writes paths, for the few places that build one by hand (the log file in
// its directory, the control file of the folder above a build folder) and for names that a
// peer sends, which must stay one file in the directory they are given.

#include <string_view>

namespace talvane {

// Between a directory and a name: '/' on Linux, '\\' on Windows.
char pathSeparator();

// Characters that would take a file name out of its directory: "/" on Linux; on Windows
// both separators and ':' (a drive, or a stream of another file).
std::string_view fileNameBreakingCharacters();

}  // namespace talvane
