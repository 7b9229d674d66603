#pragma once
// File forms that differ between the two systems, for tests that read what the core wrote.

#include <string>

namespace talvane::test {

// How a text file ends its lines on disk (the log file is written as text).
inline constexpr const char* kTextLineEnd =
#ifdef _WIN32
    "\r\n";
#else
    "\n";
#endif

// A path the build gave with '/' in the system's own form (what a loaded library reports).
inline std::string systemPath(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

}  // namespace talvane::test
