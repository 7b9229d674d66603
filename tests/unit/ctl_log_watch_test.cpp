// talvane-ctl's reading of a request's outcome from the station log lines: what decides it,
// what keeps it waiting, and that lines of other requests do not count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ctl_actions.h"

namespace talvane::ctl {
namespace {

Request parse(std::vector<std::string> words) {
    std::string error;
    const auto r = ParseAction(words, error);
    EXPECT_TRUE(r) << error;
    return r.value_or(Request{});
}

struct Line {
    double at;
    const char* text;
};

struct Case {
    const char* name;
    std::vector<std::string> action;
    std::vector<Line> lines;
    double now;
    Phase phase;
    const char* text;  // part of the verdict's text
};

TEST(CtlLogWatch, DecidesFromTheRequestsLines) {
    const char* const scene = "Received message from Parlo: op=Scene serial=120";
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
        LogWatch watch(parse(c.action), "Parlo", 120);
        for (const Line& l : c.lines) watch.add(l.text, l.at);
        const Verdict v = watch.verdict(c.now);
        EXPECT_EQ(v.phase, c.phase) << c.name << ": " << v.text;
        EXPECT_NE(v.text.find(c.text), std::string::npos) << c.name << ": " << v.text;
    }
}

TEST(CtlActions, ParametersByTheOperationsNames) {
    struct {
        std::vector<std::string> action;
        std::int32_t device;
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
        ASSERT_TRUE(FillMessage(parse(c.action), c.device, m, error)) << error;
        EXPECT_EQ(m.op(), c.op) << c.action[0];
        EXPECT_EQ(m.int32At(0), c.p0) << c.action[0];
        EXPECT_EQ(m.int32At(4), c.p4) << c.action[0];
        EXPECT_EQ(m.paramCount(), c.count) << c.action[0];
    }
    CMessage point;
    std::string error;
    ASSERT_TRUE(FillMessage(parse({"point", "90.5", "-30"}), 0, point, error));
    EXPECT_EQ(point.doubleAt(0), 90.5);
    EXPECT_EQ(point.doubleAt(8), -30.0);
}

}  // namespace
}  // namespace talvane::ctl
