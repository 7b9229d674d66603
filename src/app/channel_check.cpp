#include "app/channel_check.h"

#include <cstdio>
#include <vector>

namespace talvane {

namespace {

constexpr int kCounterTimers = 4;

class UsageTable {
public:
    explicit UsageTable(int size) : used_(static_cast<std::size_t>(size > 0 ? size : 0)) {}
    // 1 outside the table, 2 claimed already, 0 claimed now.
    int claim(int line) {
        if (line < 0 || line >= static_cast<int>(used_.size())) return 1;
        if (used_[static_cast<std::size_t>(line)]) return 2;
        used_[static_cast<std::size_t>(line)] = true;
        return 0;
    }

private:
    std::vector<bool> used_;
};

}  // namespace

int CheckChannelAssignments(const ControlParameters& p, int inputLines, int outputLines) {
    UsageTable counters(kCounterTimers);
    UsageTable inputs(inputLines);
    UsageTable outputs(outputLines);
    struct Claim {
        bool when;
        UsageTable& table;
        int line;
        int base;
    };
    const bool threePosition = p.FilterType == 3;
    const bool quenar = p.apparatusType == 1;
    // In this order: the first failure decides the code.
    const Claim claims[] = {
        {true, counters, p.CTPlus_PHAz, 10},
        {true, counters, p.CTMinus_PHAz, 20},
        {true, counters, p.CTPlus_PHZe, 30},
        {true, counters, p.CTMinus_PHZe, 40},
        {threePosition, inputs, p.DIn_Filt557, 160},
        {threePosition, inputs, p.DIn_Filt630, 170},
        {threePosition, inputs, p.DIn_Filt0, 180},
        {threePosition, inputs, p.DIn_FiltMount, 190},
        {threePosition, outputs, p.DOut_FiltChoice0, 270},
        {threePosition, outputs, p.DOut_FiltChoice1, 280},
        {quenar, inputs, p.DIn_Filt630, 100},
        {quenar, inputs, p.DIn_Filt732, 110},
        {quenar, inputs, p.DIn_OPXin, 120},
        {quenar, inputs, p.DIn_OPXout, 130},
        {quenar, inputs, p.DIn_ScLaser, 140},
        {quenar, inputs, p.DIn_ScSky, 150},
        {quenar, outputs, p.DOut_Filt630, 200},
        {quenar, outputs, p.DOut_Filt732, 210},
        {quenar, outputs, p.DOut_OPX, 230},
        {quenar, outputs, p.DOut_PHHtr, 240},
        {quenar, outputs, p.DOut_ScLaser, 250},
        {quenar, outputs, p.DOut_ScSky, 260},
        {true, outputs, p.DOut_FPIShutter, 220},
    };
    for (const Claim& c : claims) {
        if (!c.when) continue;
        if (const int r = c.table.claim(c.line); r != 0) return c.base + r;
    }
    return 0;
}

const char* const kNoBoardWarning =
    "No Data Translation DT-302 or DT-9812 module was found.\nYou can continue to use Talvane, "
    "but all analog and digital I/O will give errors";

std::string ChannelCheckFailureText(int code) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Digital I/O or counter/timer channels incorrect or inconsistent in control file   Error %d", code);
    return text;
}

}  // namespace talvane
