/*
 * Checks that CheckChannelAssignments returns the code of the first channel claim that fails, 0
 * when all hold, and that ChannelCheckCulpritText names the keyword, its value and the conflict
 * behind that code. Each case changes a few of one consistent parameter set and passes the board's
 * digital input and output counts.
 */
#include "app/channel_check.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvane {
namespace {

// A Nordal with counter/timers 0-3 and the interferometer shutter on output 7.
ControlParameters consistent() {
    // Every line claimed here fits 15 inputs and 8 outputs and none is claimed twice, so the check
    // gives 0 and an empty text.
    ControlParameters p;
    p.apparatusType = 2;
    p.FilterType = 2;
    p.CTPlus_PHAz = 0;
    p.CTMinus_PHAz = 1;
    p.CTPlus_PHZe = 2;
    p.CTMinus_PHZe = 3;
    p.DOut_FPIShutter = 7;
    return p;
}

TEST(CheckChannelAssignments, FirstFailingClaimGivesItsCode) {
    struct Case {
        const char* what;
        std::function<void(ControlParameters&)> change;
        int inputs, outputs;
        int code;
        const char* culprit;  // the keyword(s) behind the code, for --check-config
    };
    // The first failing claim decides: with no board, the counter/timers still pass and the
    // shutter output fails first.
    const Case cases[] = {
        {"consistent", [](ControlParameters&) {}, 15, 8, 0, ""},
        {"both azimuth channels 2", [](ControlParameters& p) { p.CTPlus_PHAz = p.CTMinus_PHAz = 2; }, 15, 8, 22,
         "Error 22 is CTMinus_PHAz 2: counter/timer channel 2 is claimed already by CTPlus_PHAz"},
        {"azimuth minus out of range", [](ControlParameters& p) { p.CTMinus_PHAz = 4; }, 15, 8, 21,
         "Error 21 is CTMinus_PHAz 4: counter/timer channel 4 is not on the board, which has 4 (0-3)"},
        {"negative channel", [](ControlParameters& p) { p.CTPlus_PHAz = -1; }, 15, 8, 11,
         "Error 11 is CTPlus_PHAz -1: counter/timer channel -1 is not on the board, which has 4 (0-3)"},
        {"no board", [](ControlParameters&) {}, 0, 0, 221,
         "Error 221 is DOut_FPIShutter 7: digital output line 7 is not on the board, which has none"},
        {"shutter beyond the outputs", [](ControlParameters& p) { p.DOut_FPIShutter = 8; }, 15, 8, 221,
         "Error 221 is DOut_FPIShutter 8: digital output line 8 is not on the board, which has 8 (0-7)"},
        {"quenar with the three-position changer",
         [](ControlParameters& p) {
             p.apparatusType = 1;
             p.FilterType = 3;
             // With apparatusType 1 also set, DIn_Filt630's line is claimed by both settings and
             // reported against itself.
             p.DIn_Filt557 = 0, p.DIn_Filt630 = 1, p.DIn_Filt0 = 2, p.DIn_FiltMount = 3;
             p.DOut_FiltChoice0 = 0, p.DOut_FiltChoice1 = 1;
         },
         15, 8, 102,
         "Error 102 is DIn_Filt630 1: digital input line 1 is claimed twice by DIn_Filt630 itself (FilterType 3 "
         "and apparatusType 1 both use it)"},
        {"three-position output claimed twice",
         [](ControlParameters& p) {
             p.FilterType = 3;
             p.DIn_Filt557 = 0, p.DIn_Filt630 = 1, p.DIn_Filt0 = 2, p.DIn_FiltMount = 3;
             p.DOut_FiltChoice0 = 7, p.DOut_FiltChoice1 = 1;
         },
         15, 8, 222,
         "Error 222 is DOut_FPIShutter 7: digital output line 7 is claimed already by DOut_FiltChoice0"},
    };
    for (const Case& c : cases) {
        ControlParameters p = consistent();
        c.change(p);
        EXPECT_EQ(CheckChannelAssignments(p, c.inputs, c.outputs), c.code) << c.what;
        EXPECT_EQ(ChannelCheckCulpritText(p, c.inputs, c.outputs), c.culprit) << c.what;
    }
}

}  // namespace
}  // namespace talvane
