#pragma once
// File forms that differ between the two systems, for tests that read what the core wrote.

namespace talvane::test {

// How a text file ends its lines on disk (the log file is written as text).
inline constexpr const char* kTextLineEnd =
#ifdef _WIN32
    "\r\n";
#else
    "\n";
#endif

}  // namespace talvane::test
