// The WM_USER handler: one log line per message, the operations it carries out itself, the
// reply rule, the plugged-in actions of other modules, and the log file operations.

#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "suite/version.h"
#include "messaging/log_directory.h"
#include "log/station_log.h"
#include "message_area_fixture.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Tests for the dispatcher's handling of a wake-up. Each test queues requests to Talvane in the
// fixture's shared message area and calls onWmUser once. It then checks three things: the log
// lines read back from the log's item list, the replies dequeued from the peers' queues, and the
// calls made to actions the test plugged in. The fixture pins the clock, and so the log time
// stamps and log file names, to one instant. It points the log files at a fresh temporary
// directory. Replies are read destructively, so each check consumes what it finds.
class DispatcherTest : public test::MessageAreaFixture {
protected:
    // Members are built in declaration order, so the log gets an already constructed clock and the
    // dispatcher gets the log and clock after both exist. The log-file tests show this instant as
    // 09:30:05.
    DispatcherTest() : clock(system_clock::time_point{seconds{1418031005}}), log(clock), dispatcher(area, log, clock) {
        // lines() reads the logged text back through log.items(), so the list is attached before
        // any message is handled.
        log.attachList();
        // The log-file tests read dir.file("station.txt") back, so the files must sit in the
        // temporary directory under this name.
        log.editFiles([&](LogFiles& f) {
            f.directory = dir.path();
            f.fileName = "station.txt";
        });
    }

    // Queues a request to Talvane and returns its serial.
    std::int32_t request(ProcessId from, std::int32_t op, const std::function<void(CMessage&)>& fill = {}) {
        // The request is addressed to Talvane, so only the dispatcher's wake-up takes it off the
        // area.
        CMessage m = message(from, ProcessId::Talvane, op);
        // The fill runs before Enqueue, so whatever it writes travels with the message.
        if (fill) fill(m);
        // Enqueue must return 0 for the test to go on meaningfully; a failure is reported but the
        // serial is still returned.
        EXPECT_EQ(area.Enqueue(m, true), 0);
        // The serial is read after Enqueue, which stamps the area's next serial: in a fresh
        // fixture the first request gets 111 and the next 112.
        return m.serial();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (const LogItem& item : log.items()) texts.push_back(item.text);
        return texts;
    }
    // Removes the first message of that process's queue, so a second call sees the next one; an
    // empty queue gives nullopt.
    std::optional<CMessage> replyIn(ProcessId queue) {
        CMessage m;
        if (!area.DequeueFirst(toInt(queue), m)) return std::nullopt;
        return m;
    }
    bool noReplies() {
        // Tries every queue index, including Talvane's own, and stops at the first message found,
        // which it consumes.
        CMessage m;
        for (std::int32_t p = 0; p < CMessageArea::kQueueCount; ++p)
            if (area.DequeueFirst(p, m)) return false;
        return true;
    }

    // Declared first, so the directory exists before the constructor body points the log files at
    // it, and it is destroyed after the log that writes there.
    test::TempDir dir;
    ManualClock clock;
    StationLog log;
    // Built from the base fixture's area and the log and clock above, so it must stay declared
    // after them.
    CommandDispatcher dispatcher;
};

// ---- operations that end with their log lines ----------------------------------------------

struct LineCase {
    // Case label, printed by PrintTo and stripped to alphanumerics for the test name.
    const char* what;
    ProcessId from;
    std::int32_t op;
    // Written as int32 values at byte offsets 0 and 4 of the request's parameters.
    std::int32_t p0, p4;
    std::int32_t paramCount;
    std::vector<std::string> lines;  // after the "Received message" line
};
// Lets gtest show a failing case by its label instead of a byte dump.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class DispatcherLines : public DispatcherTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DispatcherLines, LogsAndDoesNotReply) {
    const LineCase& c = GetParam();
    // p0, p4 and the parameter count are set before the request is queued, so the serial returned
    // is the one the expected line must show.
    const std::int32_t serial = request(c.from, c.op, [&](CMessage& m) {
        m.setInt32At(0, c.p0);
        m.setInt32At(4, c.p4);
        m.setParamCount(c.paramCount);
    });
    // onWmUser returns 0 for every case here, including unknown and negative ops.
    EXPECT_EQ(dispatcher.onWmUser(), 0);
    // The first line is built from ProcessName and OpName, so it follows those tables rather than
    // fixed text.
    std::vector<std::string> expected = {"Received message from " + ProcessName(toInt(c.from)) +
                                         ": op=" + OpName(c.op) + " serial=" + std::to_string(serial)};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines(), expected);
    EXPECT_TRUE(noReplies());
}

// Every case logs at most one line after the Received line and queues no reply. Ops outside the
// dispatcher's own set, such as 81, 90 and -3, are only logged. For op 36, p0 chooses the filter
// kind: 2 with p4=5 gives the colour-wheel error, 1 goes to the unplugged changer, and 3 is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    DispatcherOperations, DispatcherLines,
    ::testing::Values(
        LineCase{"NoOp", ProcessId::Dirvo, 34, 0, 0, 0, {}},
        LineCase{"SetupCooler", ProcessId::Dirvo, 42, 1, 0, 1, {}},
        LineCase{"SetupCamera", ProcessId::Imvex, 45, 0, 0, 0, {}},
        LineCase{"SetupOther", ProcessId::Dirvo, 47, 0, 0, 0, {}},
        LineCase{"ShutdownCooler", ProcessId::Dirvo, 48, 0, 0, 0, {}},
        LineCase{"ShutdownOther", ProcessId::Sifra, 52, 0, 0, 0, {}},
        LineCase{"another process's op", ProcessId::Parlo, 81, 0, 0, 0, {}},
        LineCase{"op past the table", ProcessId::Dirvo, 90, 0, 0, 0, {}},
        LineCase{"negative op", ProcessId::Dirvo, -3, 0, 0, 0, {}},
        LineCase{"Filter to the colour wheel", ProcessId::Dirvo, 36, 2, 5, 2,
                 {"Pgm error: color wheel 5 (filter) sent to Talvane"}},
        LineCase{"Filter of another kind", ProcessId::Dirvo, 36, 3, 1, 2, {}},
        LineCase{"Filter changer, nothing plugged in", ProcessId::Dirvo, 36, 1, 1, 2, {}},
        LineCase{"PointingHead, nothing plugged in", ProcessId::Dirvo, 37, 0, 0, 2, {}},
        LineCase{"Scene, nothing plugged in", ProcessId::Dirvo, 38, 0, 0, 1, {}},
        LineCase{"Shutter, nothing plugged in", ProcessId::Dirvo, 39, 0, 0, 2, {}},
        LineCase{"Relay, nothing plugged in", ProcessId::Dirvo, 40, 0, 0, 2, {}},
        LineCase{"Extender, nothing plugged in", ProcessId::Dirvo, 41, 1, 0, 1, {}},
        LineCase{"State, nothing plugged in", ProcessId::Sifra, 53, 0, 0, 0, {}},
        LineCase{"DigitalIn without the board", ProcessId::Sifra, 54, 0, 0, 0, {}},
        LineCase{"DigitalOut without the board", ProcessId::Dirvo, 55, 3, 1, 3, {}},
        LineCase{"Position, nothing plugged in", ProcessId::Dirvo, 1, 10, 0, 3, {}},
        LineCase{"SetupFPI with PHType 0", ProcessId::Dirvo, 46, 1, 0, 1, {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        std::string name;
        // Keeps only letters and digits, e.g. "another process's op" becomes "anotherprocesssop".
        // The cast to unsigned char keeps isalnum defined for non-ASCII bytes.
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// One wake-up takes all three in queue order. The serials are consecutive from 111, and op 81 from
// Imvex is named Email_Send.
TEST_F(DispatcherTest, OneWakeUpHandlesEveryQueuedMessageInOrder) {
    request(ProcessId::Dirvo, 38);
    request(ProcessId::Sifra, 34);
    request(ProcessId::Imvex, 81);
    dispatcher.onWmUser();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Received message from Dirvo: op=Scene serial=111",
                                                 "Received message from Sifra: op=NoOp serial=112",
                                                 "Received message from Imvex: op=Email_Send serial=113"}));
}

TEST_F(DispatcherTest, AMessageWithoutASenderIsDroppedAndTheNextOneHandled) {
    // Gives the area the same log, so the drop line appears among the dispatcher's lines.
    area.setLog(&log);
    std::vector<std::array<int, 3>> calls;
    // No DigitalIn reader is plugged in; the DigitalOut writer only records its arguments.
    dispatcher.setDigitalIo({}, [&](int line, int type, int width) {
        calls.push_back({line, type, width});
        return 0;
    });
    request(ProcessId::Imvex, 55, [](CMessage& m) {
        m.setInt32At(0, 3);
        m.setInt32At(4, 1);
        m.setInt32At(8, 50);
    });
    request(ProcessId::Sifra, 34);
    // A peer leaves the first message without a sender.
    NamedSharedMemory raw = rawArea();
    // Overwrites the sender of the already queued first message directly in the shared memory, so
    // the dispatcher dequeues it with ProcessId::None as sender.
    poke(raw, CMessageArea::kHeaderSize + 4 + 12, toInt(ProcessId::None));

    dispatcher.onWmUser();
    // The dropped DigitalOut request never reaches the plugged-in writer.
    EXPECT_TRUE(calls.empty()) << "no output moved";
    // The drop line still names the op and serial. The next message, serial 112, is handled as
    // usual.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Dropped message with no sender: op=DigitalOut serial=111",
                                                 "Received message from Sifra: op=NoOp serial=112"}));
    EXPECT_TRUE(noReplies());
}

// ---- the reply rule ------------------------------------------------------------------------

TEST_F(DispatcherTest, ReplyIsTheRequestWithToAndFromSwapped) {
    // DigitalIn answers with whatever the reader returns; no DigitalOut writer is needed here.
    dispatcher.setDigitalIo([] { return 0x1234; }, {});
    // Fields set on the request show which ones the reply keeps and which it overwrites.
    const std::int32_t serial = request(ProcessId::Sifra, 54, [](CMessage& m) {
        m.setFlag1(7);
        m.setFlag2(9);
        m.setExtra(55);
        m.setError(3);
        m.setParamCount(4);
        m.setInt32At(0, -1);
        m.setInt32At(20, 77);
    });
    dispatcher.onWmUser();

    // The reply goes into the sender's queue, Sifra's.
    const auto reply = replyIn(ProcessId::Sifra);
    ASSERT_TRUE(reply);
    // to and from are swapped: Sifra's number 4 becomes the destination and Talvane's 2 the
    // source.
    EXPECT_EQ(reply->to(), 4);
    EXPECT_EQ(reply->from(), 2);
    EXPECT_EQ(reply->op(), 54);
    EXPECT_EQ(reply->serial(), serial) << "no new serial";
    EXPECT_EQ(reply->flag1(), 7);
    EXPECT_EQ(reply->flag2(), 9);
    EXPECT_EQ(reply->extra(), 55);
    // The request's error 3 is cleared, and the parameter count becomes 1 for the single value
    // read.
    EXPECT_EQ(reply->error(), 0);
    EXPECT_EQ(reply->paramCount(), 1);
    // The reader's value replaces the request's -1 at offset 0, while bytes further on, such as 77
    // at offset 20, are left as sent.
    EXPECT_EQ(reply->int32At(0), 0x1234);
    EXPECT_EQ(reply->int32At(20), 77);
    EXPECT_EQ(lines().back(), "Message to Sifra, serial 111 queued");
    // The area's next serial is still 112, so queuing the reply reused the request's serial rather
    // than taking a new one.
    EXPECT_EQ(area.Status('H', 0).substr(0, 22), "nextMessageSerial=112 ");
}

struct DigitalOutCase {
    // p4 and width are the request's values at offsets 4 and 8; result is what the plugged-in
    // writer returns.
    std::int32_t p4, width, result;
    // The type and width the writer is expected to receive.
    int pulseType, pulseWidth;
    const char* line;
};

TEST_F(DispatcherTest, DigitalOutPulsesOrSetsALevelAndAnswersOnlyFailures) {
    // Pol is 0 when p4 is 1, else 1. A positive width pulses with type Pol for that width, e.g.
    // p4=0, width 50 gives (3, 1, 50). A width of 0 or less sets a level with type 2, passing Pol
    // as the width: p4=1, width -5 gives (3, 2, 0). The log shows the raw width.
    const DigitalOutCase cases[] = {
        {1, 50, 0, 0, 50, "Digital out bit 3  Pol=0  Width=50 ms"},
        {0, 50, 0, 1, 50, "Digital out bit 3  Pol=1  Width=50 ms"},
        {2, 0, 0, 2, 1, "Digital out bit 3  Pol=1  Width=0 ms"},
        {1, -5, 0, 2, 0, "Digital out bit 3  Pol=0  Width=-5 ms"},
        {0, 10, 17, 1, 10, "Digital out bit 3  Pol=1  Width=10 ms"},
    };
    for (const DigitalOutCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::array<int, 3>> calls;
        // Each case plugs in a fresh writer, so calls holds only that case's call.
        dispatcher.setDigitalIo({}, [&](int line, int type, int width) {
            calls.push_back({line, type, width});
            return c.result;
        });
        request(ProcessId::Imvex, 55, [&](CMessage& m) {
            m.setInt32At(0, 3);
            m.setInt32At(4, c.p4);
            m.setInt32At(8, c.width);
        });
        dispatcher.onWmUser();
        EXPECT_EQ(calls, (std::vector<std::array<int, 3>>{{3, c.pulseType, c.pulseWidth}}));
        EXPECT_EQ(lines().back(), c.line);
        const auto reply = replyIn(ProcessId::Imvex);
        // Only a nonzero writer result is answered, and the reply carries it as the error.
        EXPECT_EQ(reply.has_value(), c.result != 0);
        if (reply) {
            EXPECT_EQ(reply->error(), c.result);
        }
    }
}

// ---- Identify ------------------------------------------------------------------------------

TEST_F(DispatcherTest, IdentifyWithoutShuttersOrRelays) {
    DispatcherSettings s;
    s.stationLatitude = 69.3;
    s.stationLongitude = -16.0;
    s.stationHeight = 380.0;
    s.filterType = 3;
    s.filtSlots = 3;
    s.maxWaitFilt = 12;
    // The settings feed the reply's fixed fields; no shutter or relay names are set here.
    dispatcher.setSettings(s);
    // The error, extra and the words at 12 and 64 are preset to show which parts of the request
    // the reply overwrites.
    const std::int32_t serial = request(ProcessId::Imvex, 35, [](CMessage& m) {
        m.setError(3);
        m.setExtra(5);
        m.setInt32At(12, 0x11);
        m.setInt32At(64, 0x22);
    });
    dispatcher.onWmUser();

    const auto r = replyIn(ProcessId::Imvex);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->from(), 2);
    EXPECT_EQ(r->op(), 35);
    EXPECT_EQ(r->serial(), serial);
    EXPECT_EQ(r->error(), 0);
    EXPECT_EQ(r->extra(), 0);
    EXPECT_EQ(r->paramCount(), 9);
    // The words at 4 and 8 carry this process's id and BuildStamp().
    EXPECT_EQ(r->int32At(0), 163);
    EXPECT_EQ(r->int32At(4), test::thisProcessId());
    EXPECT_EQ(r->int32At(8), BuildStamp());
    EXPECT_EQ(r->int32At(12), 0x11) << "left as the request had it";
    // Latitude, longitude and height are written as doubles at 24, 32 and 40.
    EXPECT_DOUBLE_EQ(r->doubleAt(24), 69.3);
    EXPECT_DOUBLE_EQ(r->doubleAt(32), -16.0);
    EXPECT_DOUBLE_EQ(r->doubleAt(40), 380.0);
    // filterType, filtSlots and maxWaitFilt follow at 48, 52 and 56.
    EXPECT_EQ(r->int32At(48), 3);
    EXPECT_EQ(r->int32At(52), 3);
    EXPECT_EQ(r->int32At(56), 12);
    // Shutter count at 60. With no names, the next word (64) is skipped and the relay count lands
    // at 68.
    EXPECT_EQ(r->int32At(60), 0);
    EXPECT_EQ(r->int32At(64), 0x22) << "left as the request had it";
    EXPECT_EQ(r->int32At(68), 0);
    EXPECT_EQ(lines().size(), 1u) << "the reply is not logged";
}

TEST_F(DispatcherTest, IdentifyListsShutterAndRelayNames) {
    DispatcherSettings s;
    s.shutterNames = {"Interferometer", "Dome"};
    // Five relay names are given; only four are sent.
    s.relayNames = {"Laser", "b", "c", "d", "too many"};
    dispatcher.setSettings(s);
    request(ProcessId::Dirvo, 35, [](CMessage& m) { m.setInt32At(80, 0x33); });
    dispatcher.onWmUser();

    const auto r = replyIn(ProcessId::Dirvo);
    ASSERT_TRUE(r);
    // One parameter is added per name sent: 2 shutters and 4 relays.
    EXPECT_EQ(r->paramCount(), 9 + 2 + 4);
    EXPECT_EQ(r->int32At(60), 2);
    // Each name takes 8 bytes, cut to 7 characters plus a terminating zero: "Interferometer"
    // becomes "Interfe" with byte 71 zero.
    EXPECT_EQ(r->textAt(64, 8), "Interfe");
    EXPECT_EQ(r->params()[71], 0);
    EXPECT_EQ(r->textAt(72, 8), "Dome");
    // After the 2 shutter names (64..79) one word is skipped, so the relay count is at 84 and the
    // names start at 88.
    EXPECT_EQ(r->int32At(80), 0x33) << "the word before the relay count is left";
    EXPECT_EQ(r->int32At(84), 4);
    EXPECT_EQ(r->textAt(88, 8), "Laser");
    // The fourth relay name sits at 88 + 3*8 = 112; "too many" is dropped.
    EXPECT_EQ(r->textAt(112, 8), "d");
    EXPECT_EQ(r->int32At(120), 0) << "nothing past the last relay name";
}

// ---- plugged-in actions --------------------------------------------------------------------

TEST_F(DispatcherTest, SetupFpiHomesTheSkyScanHeadOnlyWhenAsked) {
    // SkyScan homing happens only with a nonzero phType, a nonzero parameter count and p0 equal to
    // 1; each other case breaks one of these.
    const struct {
        int phType, paramCount, p0;
        bool homes;
    } cases[] = {{1, 1, 1, true}, {2, 3, 1, true}, {1, 0, 1, false}, {0, 1, 1, false}, {1, 1, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.phType << "/" << c.paramCount << "/" << c.p0);
        DispatcherSettings s;
        s.phType = c.phType;
        dispatcher.setSettings(s);
        std::vector<int> homed;
        // The home action is replaced on each pass. Its return value, 4, shows up in the second
        // log line.
        dispatcher.setHomeSkyScan([&](int mode) {
            homed.push_back(mode);
            return 4;
        });
        const std::size_t before = log.size();
        request(ProcessId::Dirvo, 46, [&](CMessage& m) {
            m.setParamCount(c.paramCount);
            m.setInt32At(0, c.p0);
        });
        dispatcher.onWmUser();
        EXPECT_EQ(homed, c.homes ? std::vector<int>{1} : std::vector<int>{});
        const auto all = lines();
        // Skips the lines logged before this request and its own Received line, leaving only what
        // homing added.
        const std::vector<std::string> added(all.begin() + static_cast<std::ptrdiff_t>(before) + 1, all.end());
        const std::vector<std::string> expected =
            c.homes ? std::vector<std::string>{"SkyScan home", "SkyScan home response=4"} : std::vector<std::string>{};
        EXPECT_EQ(added, expected);
    }
    // Homing never answers the sender.
    EXPECT_TRUE(noReplies());
}

TEST_F(DispatcherTest, PluggedInActionsGetTheRequest) {
    std::vector<std::int32_t> seen;
    const auto record = [&](CMessage& m) { seen.push_back(m.op()); };
    // These ops accept a plugged-in action, and setOperation reports true for each.
    for (const MessageOp op : {MessageOp::DirvoPosition, MessageOp::Filter, MessageOp::PointingHead,
                               MessageOp::Shutter, MessageOp::Relay, MessageOp::Extender})
        EXPECT_TRUE(dispatcher.setOperation(op, record));
    // An "already there" answer goes to Dirvo whoever asked.
    EXPECT_TRUE(dispatcher.setOperation(MessageOp::Scene, [&](CMessage& m) { SendReply(area, m, 0); }));
    // Identify and DigitalIn are handled by the dispatcher itself, so plugging in an action for
    // them is refused.
    EXPECT_FALSE(dispatcher.setOperation(MessageOp::Identify, record));
    EXPECT_FALSE(dispatcher.setOperation(MessageOp::DigitalIn, record));

    request(ProcessId::Dirvo, 1);
    request(ProcessId::Dirvo, 36, [](CMessage& m) { m.setInt32At(0, 1); });
    // p0=2 is the colour wheel, which the dispatcher rejects itself, so only the changer's op 36
    // reaches the action.
    request(ProcessId::Dirvo, 36, [](CMessage& m) { m.setInt32At(0, 2); });  // not the changer
    request(ProcessId::Dirvo, 37);
    request(ProcessId::Dirvo, 39);
    request(ProcessId::Dirvo, 40);
    request(ProcessId::Dirvo, 41);
    const std::int32_t scene = request(ProcessId::Sifra, 38);
    dispatcher.onWmUser();
    // Each action runs once with the request, in queue order.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 36, 37, 39, 40, 41}));
    // The Scene answer carries Sifra's serial but arrives in Dirvo's queue, from Talvane.
    const auto answer = replyIn(ProcessId::Dirvo);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->serial(), scene);
    EXPECT_EQ(answer->from(), 2);
    EXPECT_FALSE(replyIn(ProcessId::Sifra));

    // Plugging in an empty function removes the action, and setOperation still reports true.
    EXPECT_TRUE(dispatcher.setOperation(MessageOp::Relay, {}));
    request(ProcessId::Dirvo, 40);
    dispatcher.onWmUser();
    EXPECT_EQ(seen.size(), 6u) << "an emptied action is gone";
}

TEST_F(DispatcherTest, StateIsAnsweredToItsSenderWithThePluggedInPayload) {
    // The action logs and fills the message in place; the dispatcher then replies to the sender
    // with that payload.
    dispatcher.setOperation(MessageOp::State, [&](CMessage& m) {
        log.LogLine("PH type=0 ...");
        m.setParamCount(11);
        m.setInt32At(0, 163);
    });
    const std::int32_t serial = request(ProcessId::Sifra, 53);
    dispatcher.onWmUser();
    const auto reply = replyIn(ProcessId::Sifra);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serial(), serial);
    EXPECT_EQ(reply->paramCount(), 11);
    EXPECT_EQ(reply->int32At(0), 163);
    // The action's own line comes between the Received line and the reply's queued line.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Received message from Sifra: op=State serial=111", "PH type=0 ...",
                                                 "Message to Sifra, serial 111 queued"}));
}

// ---- log files -----------------------------------------------------------------------------

TEST_F(DispatcherTest, LogCloseEndsTheFileAndLogOpenStartsANewOne) {
    // Op 56 closes the log file, leaving no file name.
    request(ProcessId::Dirvo, 56);
    dispatcher.onWmUser();
    EXPECT_EQ(log.files().fileName, "");
    // The closed file holds three lines: the Received line, the close line and the end marker,
    // each stamped with the clock's time.
    const auto written = test::readLines(dir.file("station.txt"));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], "09:30:05 Received message from Dirvo: op=Log close serial=111");
    EXPECT_EQ(written[1], "09:30:05 Log file close");
    EXPECT_EQ(written[2], "09:30:05 * END OF LOG *");

    // Op 57 opens a new file whose name starts with Talvane_ and the clock's date.
    request(ProcessId::Dirvo, 57);
    dispatcher.onWmUser();
    const LogFiles f = log.files();
    EXPECT_EQ(f.fileName.rfind("Talvane_2014120", 0), 0u) << f.fileName;
    const auto all = lines();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 2], "Log file open: Talvane  " + dir.path() + " \\ " + f.fileName);
    // The previous file name is empty because the close cleared it.
    EXPECT_EQ(all.back(), "Previous log file: ");
}

TEST_F(DispatcherTest, LogDirectoryChangeSpeaksOnlyAfterItsLastPart) {
    // A directory that is also a printf format: peers' text is never used as one.
    const std::string target = dir.file("%s%n%d");
    // The payload is the file name and then the directory, each ending in a zero byte.
    const std::string payload = std::string("night") + '\0' + target + '\0';
    const auto part = [&](int number, bool last, std::size_t from, std::size_t count) {
        return [=](CMessage& m) {
            // Packs the part number in the low bits, 0x80 for the last part, 23 shifted left by 8,
            // and the byte count from bit 16: part(1, false, 0, 10) gives 1 | 5888 | 655360 =
            // 661249. Shifts bind tighter than |, so they apply before the OR.
            m.setInt32At(0, static_cast<std::int32_t>(number | (last ? 0x80 : 0) | 23 << 8 | count << 16));
            m.setBytesAt(4, payload.data() + from, count);
        };
    };
    // A part that is not the last only adds the Received line.
    request(ProcessId::Dirvo, 58, part(1, false, 0, 10));
    dispatcher.onWmUser();
    EXPECT_EQ(lines().size(), 1u);

    // The last part completes the payload, and only then are the directory and file name applied
    // and logged.
    request(ProcessId::Dirvo, 58, part(2, true, 10, payload.size() - 10));
    dispatcher.onWmUser();
    const LogFiles f = log.files();
    EXPECT_EQ(f.directory, target);
    const auto all = lines();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2], "Log file directory changed from " + dir.path() + " to " + target);
    EXPECT_EQ(all[3], "Log file name is " + f.fileName);
    // The new file name is derived from the name sent, "night".
    EXPECT_NE(f.fileName.find("night.txt"), std::string::npos);

    // A single last part naming the directory already in use logs "remains" instead of a change;
    // index 5 follows this request's Received line at 4.
    request(ProcessId::Dirvo, 58, part(1, true, 0, payload.size()));
    dispatcher.onWmUser();
    EXPECT_EQ(lines()[5], "Log file directory remains " + target);
}

}  // namespace
}  // namespace talvane
