#include "app/channel_check.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvane {
namespace {

// A Nordal with counter/timers 0-3 and the interferometer shutter on output 7.
ControlParameters consistent() {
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
    };
    const Case cases[] = {
        {"consistent", [](ControlParameters&) {}, 15, 8, 0},
        {"both azimuth channels 2", [](ControlParameters& p) { p.CTPlus_PHAz = p.CTMinus_PHAz = 2; }, 15, 8, 22},
        {"azimuth minus out of range", [](ControlParameters& p) { p.CTMinus_PHAz = 4; }, 15, 8, 21},
        {"negative channel", [](ControlParameters& p) { p.CTPlus_PHAz = -1; }, 15, 8, 11},
        {"no board", [](ControlParameters&) {}, 0, 0, 221},
        {"shutter beyond the outputs", [](ControlParameters& p) { p.DOut_FPIShutter = 8; }, 15, 8, 221},
        {"quenar with the three-position changer",
         [](ControlParameters& p) {
             p.apparatusType = 1;
             p.FilterType = 3;
             p.DIn_Filt557 = 0, p.DIn_Filt630 = 1, p.DIn_Filt0 = 2, p.DIn_FiltMount = 3;
             p.DOut_FiltChoice0 = 0, p.DOut_FiltChoice1 = 1;
         },
         15, 8, 102},
        {"three-position output claimed twice",
         [](ControlParameters& p) {
             p.FilterType = 3;
             p.DIn_Filt557 = 0, p.DIn_Filt630 = 1, p.DIn_Filt0 = 2, p.DIn_FiltMount = 3;
             p.DOut_FiltChoice0 = 7, p.DOut_FiltChoice1 = 1;
         },
         15, 8, 222},
    };
    for (const Case& c : cases) {
        ControlParameters p = consistent();
        c.change(p);
        EXPECT_EQ(CheckChannelAssignments(p, c.inputs, c.outputs), c.code) << c.what;
    }
}

}  // namespace
}  // namespace talvane
