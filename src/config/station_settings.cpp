/*
 * Turns the parsed control parameters into the human-readable lines that start-up reports, and
 * settles the log write period. A private printf-style helper builds each line, and two lookups
 * turn the apparatus and pointing-head type numbers into names, with a fallback for numbers they
 * do not list. The report reads the parameters only, so it can be called at any time once the file
 * has been read.
 */
#include "config/station_settings.h"
#include "platform/printf_format.h"
#include "platform/serial_port.h"

#include <cstdarg>
#include <cstdio>

namespace talvane {

namespace {

std::string format(const char* fmt, ...) TALVANE_PRINTF_FORMAT(1, 2);

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // Measuring with a null buffer and size 0 consumes a va_list, so it works on a copy and keeps
    // args intact for the real write below.
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A negative length (a format or encoding error) leaves the text empty rather than attempting
    // a write.
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // Passing size()+1 lets vsnprintf put its terminating zero in the slot std::string keeps past
    // the last character, so the string holds exactly n characters.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

const char* apparatusName(int type) {
    switch (type) {
        case 1: return "Quenar";
        case 2: return "Nordal";
        default: return "Unknown";
    }
}

const char* headName(int type) {
    switch (type) {
        case 0: return "Halden";
        case 1: return "SkyScan";
        case 2: return "[no PH]";
        default: return "unknown";
    }
}

}  // namespace

std::vector<std::string> StationSettingsReport(const ControlParameters& params) {
    std::vector<std::string> lines;
    lines.push_back(format("Apparatus is type %d (%s)", params.apparatusType, apparatusName(params.apparatusType)));
    lines.push_back(format("Detailed log %d", params.DetailedLog ? 1 : 0));
    lines.push_back(std::string("Pointing head type specified by Talvane control file is ") + headName(params.PHType));
    // The SkyScan model and port only mean something for head type 1; the other head types report
    // just their name.
    if (params.PHType == 1) {
        lines.push_back(format("SkyScan model specified by Talvane control file is %d", params.SkyScan_model));
        lines.push_back(format("Pointing head communications specified by Talvane control file via %s",
                               serialPortNameUsed(params.PHCommPort).c_str()));
    }
    lines.push_back(format("Station #%d location is lat=%f deg N long=%f deg E  ht=%f m", params.stationNumber,
                           params.stationLatitude, params.stationLongitude, params.stationHeight));
    lines.push_back(
        format("Corrections added to script-specified directions are az=%f, ze=%f", params.AzCorr, params.ZeCorr));
    if (params.DisableHRPC != 0) {
        lines.push_back("High-resolution performance counter has been disabled by Talvane control file");
    }
    lines.push_back(format("Filter type is %d", params.FilterType));
    return lines;
}

// For example, 999 or 0 or a negative period gives 300000, while 1000 is kept as 1000.
int EffectiveLogWriteFreq(int configured) { return configured < 1000 ? 300000 : configured; }

}  // namespace talvane
