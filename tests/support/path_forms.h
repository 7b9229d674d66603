#pragma once
// The Windows build does not use the backslash path forms yet ("\Debug" at the end of the
// working directory, "..\TalvaneControlFile.txt", a log file's directory joined with a
// backslash). Tests that depend on them skip there with this reason, until they do.

namespace talvane::test {

inline constexpr const char* kAwaitsBackslashPaths = "Windows: awaits the backslash path forms";

}  // namespace talvane::test
