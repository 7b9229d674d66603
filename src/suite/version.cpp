/*
 * Builds the program name and version texts from fixed constants; VersionNumber is major * 100 +
 * minor, so 1 and 63 give 163.
 */
#include "suite/version.h"

#include <cstdio>

namespace talvane {

namespace {
constexpr int kMajor = 1;
constexpr int kMinor = 63;
constexpr int kMonth = 12;
constexpr int kDay = 8;
constexpr int kYear = 14;
}  // namespace

const char* ProgramName() { return "Talvane"; }

std::string VersionText() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "v%d.%02d  %d/%d/%02d", kMajor, kMinor, kMonth, kDay, kYear);
    return buf;
}

int VersionNumber() { return kMajor * 100 + kMinor; }

}  // namespace talvane
