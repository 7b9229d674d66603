/*
 * Tests the front-panel manual controls against a headless view that holds field texts and check
 * marks, a prompt that records its boxes, a station log and a manual clock. The hardware
 * operations come from hooks() and record their arguments in fixture fields. They answer from
 * fields that are read at call time, so a test can change an answer between calls. The controls
 * copy their settings from params when they are built, so a test that changes params must call
 * setSettings before the change counts. The colour wheel test reads how far the handler moved the
 * manual clock to see how long it polled.
 */
#include "app/manual_controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/window_view.h"
#include "config/control_parameters.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;

class ManualControlsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not in the order of this list. The clock comes first
    // so that window and log can take it, and controls comes last so that every member it refers
    // to, and every vector its hooks fill, already exists.
    ManualControlsTest()
        : window(clock), log(clock), controls(view, prompt, log, window, ManualSettings::from(params), hooks()) {
        controls.showValues();  // the window shows the initial values when it opens
    }

    // Each lambda captures this and reads the answer fields only when called, so a case can set
    // wheelSetError, wheelGetError or wheelRemaining just before a handler runs. wheelSetPosition
    // always reports 2 remaining, and wheelPositionGet always reports position 3.
    ManualOps hooks() {
        ManualOps ops;
        ops.sendPulse = [this](int line, int type, int width) {
            pulses.push_back({line, type, width});
            return 0;
        };
        ops.getDigitalInput = [this](int) { return digitalInputs; };
        ops.levelOut = [this](std::span<const int> lines, int value) {
            levelLines.assign(lines.begin(), lines.end());
            levelValue = value;
            return 0;
        };
        ops.getVoltage = [](int, int, double, double, double, double& volts) {
            volts = 1.25;
            return 0;
        };
        ops.wheelSetPosition = [this](int, int, int& remaining) {
            remaining = 2;
            return wheelSetError;
        };
        ops.wheelPositionGet = [this](int, int& position, int& remaining) {
            position = 3;
            remaining = wheelRemaining;
            return wheelGetError;
        };
        ops.initSkyScan = [this](const SkyScanSerialChoice& serial) {
            serialChoices.push_back(serial);
            // The comma operator counts the call and then returns 0.
            return ++skyScanCalls, 0;
        };
        ops.homeSkyScan = [this](bool) { return ++skyScanCalls, 0; };
        ops.moveManual = [this](double az, double ze) { moves.push_back({az, ze}); };
        return ops;
    }

    // Copies the texts only, in log order, so tests can compare whole lists.
    std::vector<std::string> logTexts() const {
        std::vector<std::string> out;
        for (const auto& item : log.items()) out.push_back(item.text);
        return out;
    }

    struct Pulse {
        int line, type, width;
    };
    struct Move {
        double az, ze;
    };

    ManualClock clock;
    HeadlessWindowThread window;
    HeadlessView view;
    RecordingPrompt prompt;
    StationLog log;
    ControlParameters params;
    std::vector<Pulse> pulses;
    std::vector<Move> moves;
    std::vector<SkyScanSerialChoice> serialChoices;
    std::vector<int> levelLines;
    int levelValue = -1;
    int digitalInputs = 0;
    int wheelSetError = 0, wheelGetError = 0, wheelRemaining = 0;
    int skyScanCalls = 0;
    ManualControls controls;
};

// 9600, 104, 20 and 10 are the values the view shows after the constructor's showValues().
// takeValues() succeeds on them without raising a prompt.
TEST_F(ManualControlsTest, InitialValuesAreShown) {
    EXPECT_EQ(view.fieldText(ctl::kSerialSpeed), "9600");
    EXPECT_EQ(view.fieldText(ctl::kInterCharTimeout), "104");
    EXPECT_EQ(view.fieldText(ctl::kPerCharTimeout), "20");
    EXPECT_EQ(view.fieldText(ctl::kAddlTimeout), "10");
    EXPECT_TRUE(view.isChecked(ctl::kLevelLo));
    EXPECT_TRUE(view.isChecked(ctl::kSingleEnded));
    EXPECT_TRUE(controls.takeValues());
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(ManualControlsTest, NonNumberIsPromptedAndItAndLaterValuesKeepTheirContents) {
    view.setFieldText(ctl::kBitNumber, " 7 ");                 // before the bad field: taken
    view.setFieldText(ctl::kTrainPulseCount, "12x");           // bad
    view.setFieldText(ctl::kTrainFrequency, "50");             // after it: kept
    view.setFieldText(ctl::kFilterValue, "3");                 // after it: kept
    view.setChecked(ctl::kLevelLo, false);
    view.setChecked(ctl::kLevelHi, true);                      // before: taken

    controls.OnSendPulse();  // the handler goes on with what it has

    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, kIntegerPrompt);
    EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Warning);
    EXPECT_EQ(controls.values().bitNumber, 7);
    EXPECT_EQ(controls.values().levelChoice, 1);
    EXPECT_EQ(controls.values().trainPulseCount, 0);
    EXPECT_EQ(controls.values().trainFrequency, 0.0);
    EXPECT_EQ(controls.values().filterValue, 0);
    ASSERT_EQ(pulses.size(), 1u);
    EXPECT_EQ(pulses[0].line, 7);
}

// With the negative box checked, the pulse has type 1 and keeps its 250 ms width. Each OnLevel
// call sends type 2 with the level as the width: 0, then 1.
TEST_F(ManualControlsTest, PulseAndLevelHandlers) {
    view.setFieldText(ctl::kBitNumber, "4");
    view.setFieldText(ctl::kPulseWidthMs, "250");
    view.setChecked(ctl::kPulsePositive, false);
    view.setChecked(ctl::kPulseNegative, true);
    controls.OnSendPulse();
    controls.OnLevel(0);
    controls.OnLevel(1);
    ASSERT_EQ(pulses.size(), 3u);
    EXPECT_EQ((std::vector<int>{pulses[0].line, pulses[0].type, pulses[0].width}), (std::vector<int>{4, 1, 250}));
    EXPECT_EQ((std::vector<int>{pulses[1].type, pulses[1].width}), (std::vector<int>{2, 0}));
    EXPECT_EQ((std::vector<int>{pulses[2].type, pulses[2].width}), (std::vector<int>{2, 1}));
}

TEST_F(ManualControlsTest, SampleVoltageShowsTheVolts) {
    controls.OnSampleVoltage();
    EXPECT_EQ(view.fieldText(ctl::kMeasuredVoltage), "1.25");
}

TEST_F(ManualControlsTest, ReadDigitalInputsShowsBitsZeroToFourteenOnly) {
    // 0x8005 sets bits 0, 2 and 15. Only boxes 0 and 2 get checked, and box 15 stays clear even
    // though its bit is set.
    digitalInputs = 0x8000 | 0x0005;
    controls.OnReadDigitalInputs();
    for (int i = 0; i <= 14; ++i) EXPECT_EQ(view.isChecked(ctl::kDigitalInput0 + i), i == 0 || i == 2) << i;
    EXPECT_FALSE(view.isChecked(ctl::kDigitalInput0 + 15));
}

TEST_F(ManualControlsTest, FilterLogsAndSetsBothLines) {
    // The log names the lines high bit first ("9 8"), while levelOut gets them as {8, 9}.
    params.DOut_FiltChoice0 = 8;
    params.DOut_FiltChoice1 = 9;
    controls.setSettings(ManualSettings::from(params));
    view.setFieldText(ctl::kFilterValue, "2");
    controls.OnFilter();
    EXPECT_EQ(logTexts(), std::vector<std::string>{"Front panel: set bits 9 8 to value 2"});
    EXPECT_EQ(levelLines, (std::vector<int>{8, 9}));
    EXPECT_EQ(levelValue, 2);
}

TEST_F(ManualControlsTest, TestLogTwiceContinuesTheNumbering) {
    controls.OnTestLog();
    controls.OnTestLog();
    const auto texts = logTexts();
    ASSERT_EQ(texts.size(), 200u);
    for (int i : {0, 99, 100, 199}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "Line %04d added to the log for debugging only", i + 1);
        EXPECT_EQ(texts[i], expected);
    }
    EXPECT_EQ(controls.testLogCounter(), 200);
}

// With azCoarse 10, a delta of -1 adds the step and +1 subtracts it. For example, 175 with +1
// gives 165. A result past ±180 leaves the field alone and sends no move, while exactly 180 is
// allowed.
TEST_F(ManualControlsTest, StepRequests) {
    params.azCoarse = 10;
    params.zeFine = 0.5;
    controls.setSettings(ManualSettings::from(params));
    struct Case {
        int spin;
        int delta;
        const char* before;
        const char* after;  // nullptr: nothing changes, no move
    };
    const Case cases[] = {
        {ctl::kAzCoarse, -1, "175", nullptr},  // would give 185
        {ctl::kAzCoarse, 1, "175", "165"},
        {ctl::kAzCoarse, 1, "-175", nullptr},  // would give -185
        {ctl::kAzCoarse, -1, "170", "180"},    // the limit itself is allowed
        {ctl::kZeFine, -1, "10", "10.5"},
        {ctl::kZeFine, 1, "abc", "-0.5"},      // not a number counts as 0
    };
    for (const Case& c : cases) {
        const bool az = c.spin == ctl::kAzCoarse;
        const int field = az ? ctl::kDesiredAz : ctl::kDesiredZe;
        // Both fields are reset on each case so that a value left by an earlier case cannot leak
        // into the other axis.
        view.setFieldText(ctl::kDesiredAz, "0");
        view.setFieldText(ctl::kDesiredZe, "0");
        view.setFieldText(field, c.before);
        moves.clear();
        controls.OnStep(c.spin, c.delta);
        SCOPED_TRACE(c.before);
        if (!c.after) {
            EXPECT_EQ(view.fieldText(field), c.before);
            EXPECT_TRUE(moves.empty());
        } else {
            EXPECT_EQ(view.fieldText(field), c.after);
            ASSERT_EQ(moves.size(), 1u);
            // The move must match the number the field now shows, such as -0.5 from "abc" treated
            // as 0 minus the 0.5 fine step.
            EXPECT_EQ(az ? moves[0].az : moves[0].ze, std::atof(c.after));
        }
    }
}

TEST_F(ManualControlsTest, CopyReferenceDoesNotMove) {
    view.setFieldText(ctl::kReferenceAz, "12.5");
    view.setFieldText(ctl::kReferenceZe, "40");
    controls.OnCopyReference();
    EXPECT_EQ(view.fieldText(ctl::kDesiredAz), "12.5");
    EXPECT_EQ(view.fieldText(ctl::kDesiredZe), "40");
    EXPECT_TRUE(moves.empty());
}

// With PHType 0, neither button calls an operation or writes a log line.
TEST_F(ManualControlsTest, SkyScanButtonsDoNothingWithoutSkyScan) {
    params.PHType = 0;
    controls.setSettings(ManualSettings::from(params));
    controls.OnInitSkyScan();
    controls.OnHomeSkyScan();
    EXPECT_EQ(skyScanCalls, 0);
    EXPECT_TRUE(log.items().empty());
}

// The serial choice comes from the view's fields (9600, 104, 20, 10), not from params' 300 and 1.
// Only initialization records a choice, and each step logs its result.
TEST_F(ManualControlsTest, InitSkyScanTakesTheHiddenSerialSettings) {
    params.PHType = 1;
    params.Serial_baudRate = 300;
    params.Serial_nInputCharDelay = 1;
    controls.setSettings(ManualSettings::from(params));
    controls.OnInitSkyScan();
    controls.OnHomeSkyScan();
    ASSERT_EQ(serialChoices.size(), 1u);
    EXPECT_EQ(serialChoices[0].baudRate, 9600);
    EXPECT_EQ(serialChoices[0].nInputCharDelay, 104);
    EXPECT_EQ(serialChoices[0].inputPerCharTimeout, 20);
    EXPECT_EQ(serialChoices[0].inputAddlTimeout, 10);
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"SkyScan manual initialization result=0", "SkyScan manual home",
                                                    "SkyScan home response=0"}));
}

TEST_F(ManualControlsTest, ColourWheel) {
    struct Case {
        int setError, getError, remaining;
        const char* current;
        const char* left;
        milliseconds blocked;
    };
    // blocked is the manual clock's advance. A failed set returns at once. A read error shows
    // "err". An arrival on the first read costs 100 ms. A wheel that keeps 2 remaining is polled
    // until the 10 s budget runs out.
    const Case cases[] = {
        {5, 0, 0, "err", "", milliseconds(0)},         // set fails: no polling
        {0, 7, 0, "err", "", milliseconds(0)},         // position read fails
        {0, 0, 0, "3", "0", milliseconds(100)},        // arrived at the first look
        {0, 0, 2, "3", "2", milliseconds(10000)},      // never arrives: the 10 s budget
    };
    for (const Case& c : cases) {
        wheelSetError = c.setError;
        wheelGetError = c.getError;
        wheelRemaining = c.remaining;
        const auto start = clock.monotonic();
        view.setFieldText(ctl::kWheelRequested, "3");
        controls.OnColourWheelRequest();
        EXPECT_EQ(view.fieldText(ctl::kWheelRequested), "3");
        EXPECT_EQ(view.fieldText(ctl::kWheelCurrent), c.current);
        EXPECT_EQ(view.fieldText(ctl::kWheelRemaining), c.left);
        EXPECT_EQ(clock.monotonic() - start, c.blocked);
        // The guard is cleared after every outcome, errors included, so the next request is not
        // refused.
        EXPECT_FALSE(controls.colourWheelGuard());
    }
}

// An empty request issues nothing and leaves the current position as shown.
TEST_F(ManualControlsTest, ColourWheelIgnoresAnEmptyField) {
    view.setFieldText(ctl::kWheelRequested, "");
    view.setFieldText(ctl::kWheelCurrent, "1");
    controls.OnColourWheelRequest();
    EXPECT_EQ(view.fieldText(ctl::kWheelCurrent), "1");
}

}  // namespace
}  // namespace talvane
