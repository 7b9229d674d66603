/*
 * Checks the control file's channel assignments against the board. claimsOf lists every
 * counter/timer, input and output claim in a fixed order, and firstFailure walks the active ones,
 * stopping at the first line outside its table or already held by an earlier claim in the same
 * table. CheckChannelAssignments turns that failure into a numeric code, and
 * ChannelCheckCulpritText builds the operator's explanation from the same walk, so both name the
 * same claim.
 */
#include "app/channel_check.h"

#include <cstdio>
#include <vector>

namespace talvane {

namespace {

// The counter/timer table has this fixed size, while the input and output tables take their sizes
// from the board.
constexpr int kCounterTimers = 4;

enum class Table { Counters, Inputs, Outputs };

// A claim whose `when` is false is skipped entirely; `base` plus the failure result (1 or 2) forms
// the error code.
struct Claim {
    bool when;
    Table table;
    const char* keyword;
    int line;
    int base;
};

// In this order: the first failure decides the code.
std::vector<Claim> claimsOf(const ControlParameters& p) {
    // DIn_Filt630 is claimed under both conditions. When FilterType is 3 and apparatusType is 1,
    // the quenar claim meets the earlier three-position one on the same line and fails as claimed
    // twice, giving code 100 + 2 = 102.
    const bool threePosition = p.FilterType == 3;
    const bool quenar = p.apparatusType == 1;
    using T = Table;
    return {
        {true, T::Counters, "CTPlus_PHAz", p.CTPlus_PHAz, 10},
        {true, T::Counters, "CTMinus_PHAz", p.CTMinus_PHAz, 20},
        {true, T::Counters, "CTPlus_PHZe", p.CTPlus_PHZe, 30},
        {true, T::Counters, "CTMinus_PHZe", p.CTMinus_PHZe, 40},
        {threePosition, T::Inputs, "DIn_Filt557", p.DIn_Filt557, 160},
        {threePosition, T::Inputs, "DIn_Filt630", p.DIn_Filt630, 170},
        {threePosition, T::Inputs, "DIn_Filt0", p.DIn_Filt0, 180},
        {threePosition, T::Inputs, "DIn_FiltMount", p.DIn_FiltMount, 190},
        {threePosition, T::Outputs, "DOut_FiltChoice0", p.DOut_FiltChoice0, 270},
        {threePosition, T::Outputs, "DOut_FiltChoice1", p.DOut_FiltChoice1, 280},
        {quenar, T::Inputs, "DIn_Filt630", p.DIn_Filt630, 100},
        {quenar, T::Inputs, "DIn_Filt732", p.DIn_Filt732, 110},
        {quenar, T::Inputs, "DIn_OPXin", p.DIn_OPXin, 120},
        {quenar, T::Inputs, "DIn_OPXout", p.DIn_OPXout, 130},
        {quenar, T::Inputs, "DIn_ScLaser", p.DIn_ScLaser, 140},
        {quenar, T::Inputs, "DIn_ScSky", p.DIn_ScSky, 150},
        {quenar, T::Outputs, "DOut_Filt630", p.DOut_Filt630, 200},
        {quenar, T::Outputs, "DOut_Filt732", p.DOut_Filt732, 210},
        {quenar, T::Outputs, "DOut_OPX", p.DOut_OPX, 230},
        {quenar, T::Outputs, "DOut_PHHtr", p.DOut_PHHtr, 240},
        {quenar, T::Outputs, "DOut_ScLaser", p.DOut_ScLaser, 250},
        {quenar, T::Outputs, "DOut_ScSky", p.DOut_ScSky, 260},
        {true, T::Outputs, "DOut_FPIShutter", p.DOut_FPIShutter, 220},
    };
}

// The first claim that fails, with the earlier claim that holds its line (for a line claimed
// twice) and the result: 1 outside the table, 2 claimed already.
struct Failure {
    const Claim* claim = nullptr;
    const Claim* holder = nullptr;
    int result = 0;
};

Failure firstFailure(const std::vector<Claim>& claims, int inputLines, int outputLines) {
    const auto size = [&](Table t) { return t == Table::Counters ? kCounterTimers : t == Table::Inputs ? inputLines : outputLines; };
    std::vector<const Claim*> held;
    for (const Claim& c : claims) {
        if (!c.when) continue;
        // A negative line, or one at or past the table's size, fails with result 1. For example,
        // DIn_ScSky 15 with 8 input lines gives 150 + 1 = 151.
        if (c.line < 0 || c.line >= size(c.table)) return {&c, nullptr, 1};
        for (const Claim* h : held)
            if (h->table == c.table && h->line == c.line) return {&c, h, 2};
        held.push_back(&c);
    }
    return {};
}

}  // namespace

int CheckChannelAssignments(const ControlParameters& p, int inputLines, int outputLines) {
    const std::vector<Claim> claims = claimsOf(p);
    const Failure f = firstFailure(claims, inputLines, outputLines);
    // For example, CTPlus_PHAz and CTMinus_PHAz both on channel 2 gives 20 + 2 = 22.
    return f.claim == nullptr ? 0 : f.claim->base + f.result;
}

std::string ChannelCheckCulpritText(const ControlParameters& p, int inputLines, int outputLines) {
    const std::vector<Claim> claims = claimsOf(p);
    const Failure f = firstFailure(claims, inputLines, outputLines);
    // Returns an empty text when every claim succeeds, matching a code of 0.
    if (f.claim == nullptr) return {};
    const Claim& c = *f.claim;
    const char* const what = c.table == Table::Counters ? "counter/timer channel"
                             : c.table == Table::Inputs ? "digital input line"
                                                        : "digital output line";
    const std::string head = "Error " + std::to_string(c.base + f.result) + " is " + c.keyword + " " +
                             std::to_string(c.line) + ": " + what + " " + std::to_string(c.line);
    if (f.result == 2) {
        if (std::string(f.holder->keyword) == c.keyword)
            return head + " is claimed twice by " + c.keyword +
                   " itself (FilterType 3 and apparatusType 1 both use it)";
        return head + " is claimed already by " + f.holder->keyword;
    }
    const int count = c.table == Table::Counters ? kCounterTimers : c.table == Table::Inputs ? inputLines : outputLines;
    // A count of zero or less means the board reported no lines, so no "(0-…)" range is printed.
    if (count <= 0) return head + " is not on the board, which has none";
    return head + " is not on the board, which has " + std::to_string(count) + " (0-" + std::to_string(count - 1) + ")";
}

const char* const kNoBoardWarning =
    "No Data Translation DT-302 or DT-9812 module was found.\nYou can continue to use Talvane, "
    "but all analog and digital I/O will give errors";

std::string ChannelCheckFailureText(int code) {
    // The buffer holds the fixed text plus any int code, and snprintf cuts anything longer.
    char text[160];
    std::snprintf(text, sizeof text,
                  "Digital I/O or counter/timer channels incorrect or inconsistent in control file   Error %d", code);
    return text;
}

}  // namespace talvane
