// A peer killed with SIGKILL at any point of a request must not stop Talvane or the other
// peers: no torn message reaches the dispatcher, a whole one is handled once, a mutex left
// held is recovered, and the next peer's round trip is as usual.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/log_assertions.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::Occurrences;

struct Death {
    const char* point;   // talvane-peer --die-at
    bool queued;         // the request was whole in Talvane's queue when the peer died
    bool mutexLeftHeld;  // the peer died holding the area's mutex
};
void PrintTo(const Death& d, std::ostream* os) { *os << d.point; }

class PeerKilled : public test::TalvaneWithPeer, public ::testing::WithParamInterface<Death> {};

TEST_P(PeerKilled, TalvaneGoesOnAndTheNextPeerIsAnswered) {
    const Death& death = GetParam();
    // A serial of its own, so that the dead peer's request can be told from the next one's.
    const Finished dead = peer({"send talvane Identify serial=4242", "wait op=talvane.Identify serial=4242"},
                               {"--as", "imvex", std::string("--die-at=") + death.point});
    ASSERT_EQ(dead.status, 128 + SIGKILL) << dead.out << dead.err;
    EXPECT_EQ(dead.out.find("received"), std::string::npos) << dead.out;

    // The same process comes back and asks again; Talvane was not woken for the dead one's
    // request (mid-link, after-queue), so this is where it sees that one too.
    const Finished next = peer({"send talvane Identify", "wait op=talvane.Identify serial=last",
                                "expect from=talvane error=0"},
                               {"--as", "imvex"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(Occurrences(next.err, "Message area mutex recovered"), death.mutexLeftHeld ? 1u : 0u) << next.err;
    EXPECT_EQ(next.err.find("Message area fault"), std::string::npos) << next.err;

    // The dead peer's reply waits in its queue when its request was handled, once.
    const Finished left = peer({"drain"}, {"--as", "imvex"});
    EXPECT_EQ(left.status, 0) << left.err;
    EXPECT_EQ(Occurrences(left.out, "serial=4242"), death.queued ? 1u : 0u) << left.out;

    const Finished talvaneRun = stopTalvane();
    EXPECT_EQ(talvaneRun.status, 0);
    EXPECT_EQ(Occurrences(talvaneRun.out, "Received message from Imvex: op=Identify serial=4242\n"),
              death.queued ? 1u : 0u)
        << talvaneRun.out;
    EXPECT_EQ(Occurrences(talvaneRun.out, "Received message from "), death.queued ? 2u : 1u) << talvaneRun.out;
    EXPECT_EQ(talvaneRun.out.find("Message area fault"), std::string::npos) << talvaneRun.out;
}

INSTANTIATE_TEST_SUITE_P(FaultPoints, PeerKilled,
                         ::testing::Values(Death{"before-lock", false, false}, Death{"mid-write", false, true},
                                           Death{"mid-link", true, true}, Death{"after-queue", true, false},
                                           Death{"waiting", true, false}),
                         [](const ::testing::TestParamInfo<Death>& info) {
                             std::string name = info.param.point;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace talvane
