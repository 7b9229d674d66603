// talvane-debugview --follow on an area that nobody will write again: it says so and ends,
// rather than waiting for ever in silence, once the lines Talvane wrote are printed.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/log_assertions.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::waitForOutput;

class DebugViewFollow : public test::TalvaneWithPeer {};

TEST_F(DebugViewFollow, SaysWhenTalvaneHasEndedAfterItsLastLines) {
    test::Process view(station.path(), {test::kDebugView, "--follow", "--interval", "10"});
    ASSERT_TRUE(waitForOutput(view, "Talvane log will be written every")) << view.stderrSoFar();

    const Finished asked = peer({"send talvane Identify", "wait op=talvane.Identify serial=last"}, {"--as", "imvex"});
    ASSERT_EQ(asked.status, 0) << asked.err;
    const Finished run = stopTalvane();
    ASSERT_EQ(run.status, 0) << run.err;
    // The view ends by itself: a view left following would hang here until the test's limit.
    const Finished ended = view.wait();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.out.find("Received message from Imvex: op=Identify"), std::string::npos) << ended.out;
    EXPECT_EQ(ended.err, "talvane-debugview: Talvane has ended; its last lines are above\n");
}

TEST_F(DebugViewFollow, SaysAtOnceWhenNoTalvaneRuns) {
    ASSERT_EQ(stopTalvane().status, 0);
    // The area stays readable once Talvane has ended: its lines are printed, then the word.
    const Finished ended = test::Process(station.path(), {test::kDebugView, "--follow"}).wait();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.out.find("Talvane log will be written every"), std::string::npos) << ended.out;
    EXPECT_EQ(ended.err, "talvane-debugview: Talvane is not running; no more lines will come\n");
}

}  // namespace
}  // namespace talvane
