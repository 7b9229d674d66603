// The example stations must start as they are: read without a single message, and with the
// digital lines and counter/timers that start-up claims all distinct and within a DT-302.

#include <gtest/gtest.h>

#include <string>

#include "app/channel_check.h"
#include "config/control_file.h"
#include "platform/operator_prompt.h"

namespace talvane {
namespace {

std::string exampleFile(const std::string& station) {
    return std::string(TALVANE_SOURCE_DIR) + "/examples/" + station + "/TalvaneControlFile.txt";
}

TEST(ConfigExamples, ReadWithoutMessages) {
    for (const char* station :
         {"quenar-skyscan", "nordal-halden-wheel", "nordal-two-position", "nordal-three-position"}) {
        SCOPED_TRACE(station);
        ControlParameters params;
        RecordingPrompt prompt;
        EXPECT_TRUE(ReadControlFile(exampleFile(station), params, prompt));
        for (const auto& box : prompt.boxes) ADD_FAILURE() << promptLine(box.text, box.icon);
    }
}

TEST(ConfigExamples, ChannelsFitADt302) {
    // A DT-302 has digital inputs 0-14 and outputs 0-7.
    for (const char* station :
         {"quenar-skyscan", "nordal-halden-wheel", "nordal-two-position", "nordal-three-position"}) {
        ControlParameters params;
        RecordingPrompt prompt;
        ASSERT_TRUE(ReadControlFile(exampleFile(station), params, prompt)) << station;
        EXPECT_EQ(CheckChannelAssignments(params, 15, 8), 0) << station;
    }
}

TEST(ConfigExamples, TwoPositionChangerLinesAreDistinct) {
    // A Nordal's changer lines are not claimed at start-up, so the example keeps them apart.
    ControlParameters p;
    RecordingPrompt prompt;
    ASSERT_TRUE(ReadControlFile(exampleFile("nordal-two-position"), p, prompt));
    EXPECT_NE(p.DIn_Filt630, p.DIn_Filt732);
    for (int out : {p.DOut_Filt630, p.DOut_Filt732}) {
        EXPECT_NE(out, p.DOut_FPIShutter);
        EXPECT_TRUE(out >= 0 && out < 8);
    }
    EXPECT_NE(p.DOut_Filt630, p.DOut_Filt732);
}

}  // namespace
}  // namespace talvane
