// Instrument angles to SkyScan motor counts and back, with 24000 counts per revolution.

#include "pointing/skyscan_angles.h"

#include <gtest/gtest.h>

#include <string>

#include "pointing/skyscan_link.h"

namespace talvane {
namespace {

// Zenith 0 sits at half a revolution (12000), and positive zenith counts down from it. At 24000
// counts a degree is 66.67 counts: (90, 30) gives 6000 and 12000 − 2000 = 10000. (200, 10) clamps
// to 180, giving 12000 and 12000 − 666.7 ≈ 11333. Azimuth 5 gives 333.3, which comes out as 333.
TEST(SkyScanAngles, AnglesToCounts) {
    struct Case {
        double az, ze;
        std::int32_t azCounts, zeCounts;
    };
    const Case cases[] = {
        {90, 30, 6000, 10000},
        {-30, 30, 10000, 14000},  // the opposite azimuth, tilted past the zenith
        {0, 0, 0, 12000},
        {-180, 45, 0, 15000},
        {200, 10, 12000, 11333},  // azimuth clamped to 180 first
        {5, 0, 333, 12000},
        {90, 250, 6000, 0},       // zenith clamped to 180
    };
    for (const Case& c : cases) {
        const MotorCounts m = AngleToCounts(c.az, c.ze, 24000, 24000);
        EXPECT_EQ(m.az_cts, c.azCounts) << c.az << "," << c.ze;
        EXPECT_EQ(m.ze_cts, c.zeCounts) << c.az << "," << c.ze;
    }
}

// Counts are clamped to one revolution before converting. −50 becomes 0, and 30000 becomes 24000,
// so zenith is (12000 − 24000)/24000·360 = −180. 21000 gives azimuth 315 and zenith −135.
TEST(SkyScanAngles, CountsToAnglesClampToOneRevolution) {
    struct Case {
        std::int32_t a, z;
        float az, ze;
    };
    const Case cases[] = {
        {6000, 10000, 90, 30},
        {10000, 14000, 150, -30},
        {21000, 21000, 315, -135},
        {-50, 30000, 0, -180},
    };
    for (const Case& c : cases) {
        const HeadAngles h = CountsToAngle(c.a, c.z, 24000, 24000);
        EXPECT_FLOAT_EQ(h.azimuth, c.az) << c.a;
        EXPECT_FLOAT_EQ(h.zenith, c.ze) << c.z;
    }
}

// An azimuth outside 0..180 is folded 180 degrees (−30 to 150, 270 to 90), and the zenith sign
// turns negative. 180 itself is kept, with a positive sign.
TEST(SkyScanAngles, FoldingKeepsAzimuthWithinZeroTo180) {
    const FoldedAngles low = FoldAzimuth(-30, 30);
    EXPECT_DOUBLE_EQ(low.azChgd, 150);
    EXPECT_DOUBLE_EQ(low.zeChgd, -30);
    EXPECT_DOUBLE_EQ(low.zeSign, -1);
    const FoldedAngles high = FoldAzimuth(270, 10);
    EXPECT_DOUBLE_EQ(high.azChgd, 90);
    EXPECT_DOUBLE_EQ(high.zeSign, -1);
    const FoldedAngles kept = FoldAzimuth(180, 10);
    EXPECT_DOUBLE_EQ(kept.azChgd, 180);
    EXPECT_DOUBLE_EQ(kept.zeSign, 1);
}

// The return value is the length of the text. A negative length gives nothing, and a length
// shorter than the data cuts it off, CR or not.
TEST(SkyScanPrintableForm, CrEndsTheTextElseControlBytesAreShownInHex) {
    struct Case {
        std::string bytes;
        int length;
        std::string text;
    };
    const Case cases[] = {
        {"OK\r\n", 4, "OK<CR>"},
        {std::string("A\x07" "B"), 3, "A<07>B"},
        {std::string("\x01\r\x02", 3), 3, "\x01<CR>"},  // only what precedes the CR, as it is
        {std::string("a\0b\x7f", 4), 4, "a<00>b<7F>"},
        {"abc", 2, "ab"},
        {"abc", -1, ""},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(PrintableForm(c.bytes.data(), text, c.length), static_cast<int>(c.text.size()));
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace
}  // namespace talvane
