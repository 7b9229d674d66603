// talvane-ctl's reading of a request's outcome from the station log lines: what decides it,
// what keeps it waiting, and that lines of other requests do not count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ctl_actions.h"

namespace talvane::ctl {
namespace {

Request parse(std::vector<std::string> words) {
    // ParseAction fills error when it refuses the words.
    std::string error;
    const auto r = ParseAction(words, error);
    // EXPECT rather than ASSERT: a refused action is reported, and the test goes on with a default
    // Request.
    EXPECT_TRUE(r) << error;
    return r.value_or(Request{});
}

struct Line {
    // The time passed to LogWatch::add together with the text.
    double at;
    const char* text;
};

struct Case {
    const char* name;
    std::vector<std::string> action;
    std::vector<Line> lines;
    // The time passed to verdict; compared with the lines' times, it decides whether a wait is
    // still going.
    double now;
    Phase phase;
    const char* text;  // part of the verdict's text
};

TEST(CtlLogWatch, DecidesFromTheRequestsLines) {
    // A receipt line for serial 120 from Parlo, the same requester and serial as the watch made
    // below.
    const char* const scene = "Received message from Parlo: op=Scene serial=120";
    // Each case is one line history plus a time. The two "checks" cases pair a 1.9 s quiet gap
    // since the last check, which is still waiting, with a 2.1 s gap, which succeeds. Lines for
    // serial 119 or 1200, or for another kind of check, leave the outcome waiting.
    const Case cases[] = {
        {"not yet taken", {"scene", "laser"}, {{0, "Scene select laser"}}, 9, Phase::Waiting, ""},
        {"another serial's lines do not count",
         {"scene", "laser"},
         {{0, "Received message from Parlo: op=Scene serial=119"}, {0, "Scene select is already there-no pulse sent to hardware"}},
         9, Phase::Waiting, ""},
        {"already there", {"scene", "laser"},
         {{0, scene}, {0, "Scene select laser"}, {0, "Scene select is already there-no pulse sent to hardware"}}, 0,
         Phase::Succeeded, "already there"},
        {"checks still coming",
         {"scene", "laser"},
         {{0, scene}, {0, "Scene select laser"}, {0.5, "Check after 0.50 sec for scene  DIn/CWh=4"}}, 2.4,
         Phase::Waiting, "Check after 0.50"},
        {"checks stopped: arrived",
         {"scene", "laser"},
         {{0, scene}, {0.5, "Check after 0.50 sec for scene  DIn/CWh=4"}, {1.0, "Check after 1.00 sec for scene  DIn/CWh=4"}},
         3.1, Phase::Succeeded, "the checks stopped after 2"},
        {"another kind's checks do not count",
         {"scene", "laser"},
         {{0, scene}, {0.5, "Check after 0.50 sec for extender  DIn/CWh=2"}}, 9, Phase::Waiting, ""},
        {"given up", {"scene", "laser"},
         {{0, scene}, {0.5, "Check after 10.00 sec for scene  DIn/CWh=4"}, {0.5, "Transition of scene not completed after 10 sec"}},
         0.6, Phase::Failed, "not completed after 10 sec"},
        {"a filter code the changer lacks",
         {"filter", "5"},
         {{0, "Received message from Parlo: op=Filter serial=120"}, {0, "Unrecognized 2-position filter 5"}}, 0,
         Phase::Failed, "no reply"},
        // Not started, but answered: its completion says not arrived.
        {"a wheel position outside the timer's bits",
         {"filter", "15"},
         {{0, "Received message from Parlo: op=Filter serial=120"},
          {0, "Input channel 40 of the filter is outside 0-22; transition not started"}},
         0, Phase::Failed, "transition not started"},
        {"colour wheel arrived after its one check",
         {"filter", "3"},
         {{0, "Received message from Parlo: op=Filter serial=120"}, {0, "Check after 0.00 sec for filter wheel  DIn/CWh=0"}},
         1.6, Phase::Succeeded, "arrived"},
        {"SkyScan completion of this serial",
         {"point", "10", "20"},
         {{0, "Received message from Parlo: op=PointingHead serial=120"}, {1, "PH motion not complete after 60 sec"},
          {1, "Message to Dirvo queued w/err=0: serial=120 error=1"}},
         1, Phase::Failed, "PH motion not complete after 60 sec\nMessage to Dirvo"},
        {"SkyScan completion of another serial",
         {"point", "10", "20"},
         {{0, "Received message from Parlo: op=PointingHead serial=120"},
          {1, "Message to Dirvo queued w/err=0: serial=1200 error=0"}},
         9, Phase::Waiting, ""},
        {"a later move takes over",
         {"point", "10", "20"},
         {{0, "Received message from Parlo: op=PointingHead serial=120"},
          {1, "Received message from Dirvo: op=PointingHead serial=121"}},
         1, Phase::Failed, "a later move took over"},
        {"pulse-driven head: a train still out",
         {"point", "10", "20"},
         {{0, "Received message from Parlo: op=PointingHead serial=120"},
          {0, "Current volts/degrees instrument az=3.3/120.0  Difference=0.01"},
          {0, "Current volts/degrees instrument ze=6.6/30.0  Difference=9.0"},
          {0, "Sending 1800 ze pulses to timer/counter 2"}},
         5, Phase::Waiting, "Sending 1800 ze"},
        {"pulse-driven head: both axes measured, then quiet",
         {"point", "10", "20"},
         {{0, "Received message from Parlo: op=PointingHead serial=120"},
          {0, "Sending 1800 ze pulses to timer/counter 2"}, {1, "Current volts/degrees instrument az=3.3/120.0  Difference=0.01"},
          {1, "Ze iterations 6 - quitting"}},
         2.6, Phase::Succeeded, "Ze iterations 6 - quitting"},
        {"relay not connected", {"relay", "1", "on"},
         {{0, "Received message from Parlo: op=Relay serial=120"}, {0, "ERROR: Relay Lamp not connected"}}, 0,
         Phase::Failed, "not connected"},
        {"state from its lines",
         {"state"},
         {{0, "Received message from Parlo: op=State serial=120"}, {0, "PH type=2  Digital in=000025  Instrument Az=0"},
          {0, "ParCount=12 Vn=163"}, {0, "Aux= (0, 0, 2.5e+01)"}},
         0, Phase::Succeeded, "PH type=2  Digital in=000025  Instrument Az=0\nParCount=12 Vn=163\nAux="},
    };
    for (const Case& c : cases) {
        // The watch follows serial 120 from Parlo, so only lines tied to that receipt count.
        LogWatch watch(parse(c.action), "Parlo", 120);
        // Lines are fed in the given order, each with its time.
        for (const Line& l : c.lines) watch.add(l.text, l.at);
        const Verdict v = watch.verdict(c.now);
        EXPECT_EQ(v.phase, c.phase) << c.name << ": " << v.text;
        // find("") always succeeds, so an empty expected text checks only the phase.
        EXPECT_NE(v.text.find(c.text), std::string::npos) << c.name << ": " << v.text;
        // Only what Talvane never answers counts as the end of a wait for a reply.
        EXPECT_EQ(v.noReply, v.text.find("no reply") != std::string::npos) << c.name << ": " << v.text;
    }
}

// Values out of range or not finite are bad usage, named with their limit, before anything
// is sent; numbers are never wrapped into 32 bits.
TEST(CtlActions, NumbersAreCheckedAsNumbers) {
    // Each refused action must give exactly this error text, naming the allowed range and echoing
    // the word as given.
    const struct {
        std::vector<std::string> action;
        const char* error;
    } cases[] = {
        {{"point", "nan", "nan"}, "point: AZ must be a finite number of degrees within -360..360, not nan"},
        {{"point", "0", "inf"}, "point: ZE must be a finite number of degrees within -360..360, not inf"},
        {{"point", "1e308", "0"}, "point: AZ must be a finite number of degrees within -360..360, not 1e308"},
        {{"point", "360.5", "0"}, "point: AZ must be a finite number of degrees within -360..360, not 360.5"},
        {{"point", "90", "30x"}, "point: ZE must be a finite number of degrees within -360..360, not 30x"},
        {{"filter", "2147483648"}, "filter: N (a filter code; a colour wheel's position) must be an integer within "
                                   "0..15, not 2147483648"},
        {{"filter", "-1"}, "filter: N (a filter code; a colour wheel's position) must be an integer within 0..15, "
                           "not -1"},
        {{"filter", "1.5"}, "filter: N (a filter code; a colour wheel's position) must be an integer within 0..15, "
                            "not 1.5"},
        {{"shutter", "99999", "open"}, "shutter index must be an integer within -1..3, not 99999"},
        {{"shutter", "-2", "open"}, "shutter index must be an integer within -1..3, not -2"},
        {{"relay", "2147483647", "on"}, "relay index must be an integer within 0..3, not 2147483647"},
        {{"relay", "99999999999999999999", "on"}, "relay index must be an integer within 0..3, not "
                                                  "99999999999999999999"},
        {{"relay", "Heater4ever", "on"}, "relay names have 1 to 7 characters, not \"Heater4ever\""},
    };
    // c.action[1] names the failing case in the output.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseAction(c.action, error)) << c.action[1];
        EXPECT_EQ(error, c.error);
    }
    // The ends of every range are accepted: -360 and 360, 0 and 15, shutter -1, relay 3. An
    // exponent form such as 1e2 is accepted too.
    for (const std::vector<std::string> fine :
         {std::vector<std::string>{"point", "-360", "360"}, {"point", "1e2", "-0.5"}, {"filter", "0"},
          {"filter", "15"}, {"shutter", "-1", "open"}, {"relay", "3", "off"}, {"relay", "Heater", "on"}}) {
        std::string error;
        EXPECT_TRUE(ParseAction(fine, error)) << fine[1] << ": " << error;
    }
}

// A shutter or relay against the station's own table; without one, only the most any
// station has.
TEST(CtlActions, DevicesByTheStationsTable) {
    // The station's relay table: index 0 is Lamp and index 1 is Heater.
    const std::vector<std::string> relays{"Lamp", "Heater"};
    const std::vector<std::string> none;
    const struct {
        std::vector<std::string> action;
        // nullptr means the station has no table, so only the general limits apply and names
        // cannot be resolved.
        const std::vector<std::string>* names;
        // The expected index, or -9 when the action must be refused.
        std::int32_t index;  // -9: refused
        const char* error;
    } cases[] = {
        {{"relay", "Heater", "on"}, &relays, 1, ""},
        {{"relay", "1", "on"}, &relays, 1, ""},
        {{"relay", "2", "on"}, &relays, -9,
         "relay index must be an integer within 0..1, not 2 (the station has: Lamp, Heater)"},
        {{"relay", "Pump", "on"}, &relays, -9, "no relay \"Pump\" (the station has: Lamp, Heater)"},
        {{"relay", "0", "on"}, &none, -9, "relay 0: no relay to switch (the station has no relays)"},
        {{"shutter", "0", "open"}, &none, -9,
         "shutter index must be an integer within -1..-1, not 0 (the station has no shutters)"},
        {{"shutter", "interferometer", "open"}, &none, -1, ""},
        {{"shutter", "-1", "open"}, &none, -1, ""},
        {{"relay", "3", "on"}, nullptr, 3, ""},
        {{"relay", "Lamp", "on"}, nullptr, -9, "no relay names are known here: give its index"},
    };
    for (const auto& c : cases) {
        std::string error;
        // value_or(-9) turns a refusal into the sentinel so one comparison covers both outcomes.
        const auto index = ResolveDevice(parse(c.action), c.names, error);
        EXPECT_EQ(index.value_or(-9), c.index) << c.action[1];
        EXPECT_EQ(error, c.error) << c.action[1];
    }
}

// The state read back from Talvane's log lines prints as its reply does, angles apart.
TEST(CtlActions, TheStateFromTheLogReadsAsTheReply) {
    // A 13-parameter reply filled at byte offsets. The int32 at 4 is (1 << 30) | 0x25 =
    // 1073741861, the digitalIn shown below, and the two floats at 68 and 72 are the aux values.
    CMessage reply;
    reply.setParamCount(13);
    reply.setInt32At(0, 163);
    reply.setInt32At(4, (1 << 30) | 0x25);
    reply.setDoubleAt(8, 0.25);
    reply.setDoubleAt(16, 120.5);
    reply.setDoubleAt(24, -30.25);
    reply.setFloatAt(32, 21.5f);
    reply.setFloatAt(36, 1013.25f);
    reply.setDoubleAt(40, 45.5);
    reply.setDoubleAt(48, -7.25);
    reply.setDoubleAt(56, 1210);
    reply.setInt32At(64, 4);
    reply.setFloatAt(68, 2.5f);
    reply.setFloatAt(72, -0.125f);
    const std::vector<std::string> lines = {
        "PH type=1  Digital in=000025  Instrument Az=120.500000 deg  Ze=-30.250000 deg  T=21.500000 deg  "
        "p=1013.250000  Err=0 Statuses=00 00",
        "ParCount=13 Vn=163 DShFSR=2.500000e-01 Lat=4.550000e+01 Lon=-7.250000e+00 Ht=1.210000e+03 Sta=4",
        "Aux= (0, 0, 2.500000e+00) (5, 1, -1.250000e-01)",
        "Message to Parlo, serial 120 queued",
    };
    // The three state lines must give back the same values; the "Message to Parlo" line is not
    // needed for that.
    const auto fromLog = StateFromLogLines(lines);
    ASSERT_TRUE(fromLog);
    // Both sources describe the same values, so their texts must match exactly.
    EXPECT_EQ(DescribeState(*fromLog, kStationAngles), DescribeState(reply, kStationAngles));
    EXPECT_EQ(DescribeState(reply, kStationAngles),
              "  version=163\n  digitalIn=1073741861\n  dopplerShiftFSR=0.25\n  azimuth=120.5 (station)\n"
              "  zenith=-30.25 (station)\n  temperature=21.5\n  pressure=1013.25\n  latitude=45.5\n"
              "  longitude=-7.25\n  height=1210\n  station=4\n  aux=2.5,-0.125");
    // A line missing or unreadable: no state, rather than a wrong one.
    for (std::size_t drop = 0; drop < 3; ++drop) {
        // Drops each of the first three lines in turn; without any one of them there must be no
        // state.
        std::vector<std::string> fewer = lines;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(drop));
        EXPECT_FALSE(StateFromLogLines(fewer)) << drop;
    }
    // A PH type that is not a number makes the whole state unreadable.
    EXPECT_FALSE(StateFromLogLines(std::vector<std::string>{"PH type=x", lines[1], lines[2]}));
}

TEST(CtlActions, ParametersByTheOperationsNames) {
    struct {
        std::vector<std::string> action;
        std::int32_t device;
        // The expected op code, the int32 parameters at offsets 0 and 4, and the parameter count.
        std::int32_t op, p0, p4, count;
    } cases[] = {
        {{"scene", "sky"}, 0, 38, 1, 0, 1},
        {{"extender", "in"}, 0, 41, 0, 0, 1},
        {{"filter", "3"}, 0, 36, 1, 3, 2},
        {{"shutter", "interferometer", "close"}, -1, 39, -1, 1, 2},
        {{"relay", "Lamp", "on"}, 2, 40, 2, 1, 2},
        {{"relay", "Lamp", "off"}, 2, 40, 2, 0, 2},
        {{"log", "open"}, 0, 57, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CMessage m;
        std::string error;
        // c.device is passed as the resolved index: -1 for the interferometer shutter, 2 for Lamp.
        ASSERT_TRUE(FillMessage(parse(c.action), c.device, m, error)) << error;
        EXPECT_EQ(m.op(), c.op) << c.action[0];
        EXPECT_EQ(m.int32At(0), c.p0) << c.action[0];
        EXPECT_EQ(m.int32At(4), c.p4) << c.action[0];
        EXPECT_EQ(m.paramCount(), c.count) << c.action[0];
    }
    // A point message carries the two angles as doubles at offsets 0 and 8, in the order given.
    CMessage point;
    std::string error;
    ASSERT_TRUE(FillMessage(parse({"point", "90.5", "-30"}), 0, point, error));
    EXPECT_EQ(point.doubleAt(0), 90.5);
    EXPECT_EQ(point.doubleAt(8), -30.0);
}

}  // namespace
}  // namespace talvane::ctl
