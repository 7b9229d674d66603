// The reference-body exchange: the Position request to Dirvo with the serial the area gives
// out, the stand-alone message box, and Dirvo's answer shown in the reference fields.

#include "commands/ephemeris.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/station_ports.h"
#include "app/station_status.h"
#include "app/window_view.h"
#include "commands/dispatcher.h"
#include "log/station_log.h"
#include "message_area_fixture.h"
#include "platform/clock.h"
#include "platform/operator_prompt.h"

namespace talvane {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Tests the reference-body exchange. The Ephemeris object queues a Position request to Dirvo, or
// asks the operator through a prompt when the area was never attached. A dispatcher wired to it by
// AttachEphemeris hands a Position answer to it, and the answer's time, azimuth and zenith are
// written into fields of a headless view. The ephemeris and the dispatcher share one message area,
// log and clock. Log lines are collected through a sink rather than read from the log.
class EphemerisTest : public test::MessageAreaFixture {
protected:
    EphemerisTest() {
        // Every logged line is appended to lines as it is written.
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
        // Without this link the dispatcher would not pass Position answers to the ephemeris, and
        // the view fields would stay unset.
        AttachEphemeris(dispatcher, ephemeris);
    }

    // Declaration order makes the clock exist before the log, status model and ephemeris that take
    // it.
    ManualClock clock{system_clock::time_point{seconds{1418031005}}};
    StationLog log{clock};
    HeadlessView view;
    StatusModel status{clock};
    WindowStationEvents events{status, view};
    RecordingPrompt prompt;
    std::vector<std::string> lines;
    // Declared after everything it is given.
    Ephemeris ephemeris{area, prompt, events, log, clock};
    CommandDispatcher dispatcher{area, log, clock};
};

TEST_F(EphemerisTest, SelectingTheMoonAsksDirvoWithTheSerialTheAreaGaveOut) {
    CMessage earlier = message(ProcessId::Imvex, ProcessId::Sifra);
    // The request's serial must then be the one after this message's.
    ASSERT_EQ(area.Enqueue(earlier, true), 0);  // so the request's serial is not the first

    ephemeris.RequestEphemeris(body::kMoon);
    CMessage r;
    ASSERT_TRUE(area.DequeueFirst(toInt(ProcessId::Dirvo), r));
    EXPECT_EQ(r.to(), 0);
    EXPECT_EQ(r.from(), 2);
    EXPECT_EQ(r.op(), toInt(MessageOp::DirvoPosition));
    EXPECT_EQ(r.flag1(), 0);
    EXPECT_EQ(r.flag2(), 1);
    EXPECT_EQ(r.error(), 0);
    EXPECT_EQ(r.extra(), 0);
    EXPECT_EQ(r.paramCount(), 3);
    // The time is the clock's seconds, and the reserved word is 0.
    EXPECT_EQ(r.int32At(position_message::kBody), 10);
    EXPECT_EQ(r.int32At(position_message::kTime), 1418031005);
    EXPECT_EQ(r.int32At(position_message::kReserved), 0);
    // The serial comes from the area's counter, one past the earlier message.
    EXPECT_EQ(r.serial(), earlier.serial() + 1);
    EXPECT_EQ(lines, std::vector<std::string>{"Message to Dirvo queued w/err=0: serial=" + std::to_string(r.serial()) +
                                              " error=0"});
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(EphemerisTest, StandAloneTheOperatorIsToldAndNothingIsSent) {
    // Never attached, so the ephemeris reports stand-alone and queues nothing.
    CMessageArea standAlone;  // never attached
    Ephemeris alone(standAlone, prompt, events, log, clock);
    alone.RequestEphemeris(body::kSun);

    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text,
              "Talvane is running stand-alone.\nThe planetary ephemeris is only available when Dirvo is running.\n\n"
              "To use this function, you should exit Talvane, start Dirvo, then restart Talvane.");
    EXPECT_EQ(prompt.boxes[0].caption, "Talvane");
    EXPECT_FALSE(prompt.boxes[0].timeout);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(drain(ProcessId::Dirvo).empty());
}

TEST_F(EphemerisTest, PositionAnswerIsShownInTheReferenceFields) {
    // Times are shown as UTC time of day. -1 gives 23:59:59, and INT32_MIN gives 20:45:52. Angles
    // are printed to six significant digits, so 359.99999 shows as 360 and 1e-5 as 1e-05.
    struct Case {
        ProcessId from;
        std::int32_t time;
        double azimuth, zenith;
        const char* timeText;
        const char* azimuthText;
        const char* zenithText;
    } cases[] = {
        {ProcessId::Dirvo, 0, 123.456, 45.5, "00:00:00 UTC", "123.456", "45.5"},
        {ProcessId::Dirvo, 1418031005, -0.25, 1e-5, "09:30:05 UTC", "-0.25", "1e-05"},
        {ProcessId::Imvex, -1, 359.99999, 90.0, "23:59:59 UTC", "360", "90"},  // any sender
        {ProcessId::Sifra, INT32_MIN, 0.0, 180.0, "20:45:52 UTC", "0", "180"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeText);
        lines.clear();
        // Any sender's Position answer is taken; Imvex and Sifra are used as well as Dirvo.
        CMessage answer = message(c.from, ProcessId::Talvane, toInt(MessageOp::DirvoPosition));
        answer.setParamCount(4);
        answer.setInt32At(position_message::kTime, c.time);
        answer.setDoubleAt(position_message::kAzimuth, c.azimuth);
        answer.setDoubleAt(position_message::kZenith, c.zenith);
        ASSERT_EQ(area.Enqueue(answer, true), 0);
        dispatcher.onWmUser();

        EXPECT_EQ(view.fieldText(Ephemeris::kFieldTime), c.timeText);
        EXPECT_EQ(view.fieldText(Ephemeris::kFieldAzimuth), c.azimuthText);
        EXPECT_EQ(view.fieldText(Ephemeris::kFieldZenith), c.zenithText);
        // Only the dispatcher's Received line is logged, and no reply is queued anywhere.
        EXPECT_EQ(lines.size(), 1u);  // the dispatcher's "Received message" line only
        for (ProcessId p : {ProcessId::Dirvo, ProcessId::Imvex, ProcessId::Talvane, ProcessId::Parlo, ProcessId::Sifra})
            EXPECT_TRUE(drain(p).empty());
    }
}

}  // namespace
}  // namespace talvane
