// Processes killed (SIGKILL) while asleep in the wait on their event: Talvane itself while it
// is idle, and peers waiting for a reply. The events are left as they were for the next
// process on the same objects, which must be woken as usual, and Talvane's sets must never
// block on a dead waiter. A process counts as asleep when /proc shows a thread of it blocked in
// a futex wait inside its event object.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread_probe.h"
#include "support/log_assertions.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::Process;

class KilledWaiter : public test::TalvaneWithPeer {
protected:
    // The file of the station's event `name`, in the namespace its processes use.
    std::string eventFile(const std::string& name) const {
        return "/dev/shm/" + test::namespaceOf(station.path()) + "." + name;
    }
    // Waits (bounded, generously) until a thread of `pid` sleeps in a wait on `file`.
    static bool waitUntilAsleep(pid_t pid, const std::string& file) {
        for (int i = 0; i < 10000; ++i) {
            if (!threadsAsleepIn(pid, file).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        return false;
    }
    Finished identify(const std::string& as) {
        return peer({"send talvane Identify", "wait op=talvane.Identify serial=last", "expect from=talvane error=0"},
                    {"--as", as});
    }
};

TEST_F(KilledWaiter, TalvaneKilledIdleAndRestartedOnTheSameObjectsAnswersEveryTime) {
    const std::string event = eventFile("EventTalvane");
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("restart " + std::to_string(round));
        const Finished asked = identify("dirvo");
        ASSERT_EQ(asked.status, 0) << asked.out << asked.err;
        // Idle: its listener asleep on EventTalvane between two requests.
        ASSERT_TRUE(waitUntilAsleep(talvane->pid(), event));
        talvane->signal(SIGKILL);
        ASSERT_EQ(talvane->wait().status, 128 + SIGKILL);
        talvane = std::make_unique<Process>(station.path(), std::vector<std::string>{test::kTalvane, "--headless"});
        ASSERT_TRUE(test::waitForOutput(*talvane, "Talvane log will be written every"));
    }
    const Finished last = identify("dirvo");
    EXPECT_EQ(last.status, 0) << last.out << last.err;
}

// Each dead peer leaves its event with a waiter that will never take anything; Talvane's reply
// to the next one of the same process sets that very event.
TEST_F(KilledWaiter, PeersKilledAsleepInTheirWaitHoldUpNeitherTalvaneNorTheNextPeer) {
    for (int round = 0; round < 8; ++round) {
        const std::string as = round % 2 == 0 ? "imvex" : "sifra";
        SCOPED_TRACE(as + ", round " + std::to_string(round));
        const Finished dead = peer({"wait op=talvane.Identify"}, {"--as", as, "--die-at=waiting"});
        ASSERT_EQ(dead.status, 128 + SIGKILL) << dead.out << dead.err;
        EXPECT_NE(dead.err.find("killed asleep in its wait"), std::string::npos) << dead.err;
        const Finished next = identify(as);
        ASSERT_EQ(next.status, 0) << next.out << next.err;
        const Finished other = identify("dirvo");
        ASSERT_EQ(other.status, 0) << other.out << other.err;
    }
}

// A short run of the peer-kill soak (bench/soak_peer_kills for the long one): peers that keep
// sending Identify are killed, at random moments or asleep in their wait, while Dirvo keeps a
// burst going whose every reply must come back once, in order.
TEST_F(KilledWaiter, PeersKilledAtRandomMomentsWhileDirvoKeepsItsRoundTripsGoing) {
    constexpr int kKeeperRequests = 20000;
    constexpr int kKills = 24;
    Process keeper(station.path(),
                   peerArgs({"burst talvane Identify " + std::to_string(kKeeperRequests) + " 1"}, {"--as", "dirvo"}));
    std::mt19937 random(20261217);
    const std::pair<std::string, std::string> victims[] = {
        {"imvex", "EventImvex"}, {"parlo", "EventParlo"}, {"sifra", "EventSifra"}};
    int killed = 0;
    int killedAsleep = 0;
    for (int i = 0; i < kKills; ++i) {
        const auto& [as, event] = victims[i % 3];
        Process victim(station.path(), peerArgs({"drain", "burst talvane Identify 1000000 1"}, {"--as", as}));
        if (i % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        } else if (waitUntilAsleep(victim.pid(), eventFile(event))) {
            ++killedAsleep;
        }
        victim.signal(SIGKILL);
        if (victim.wait().status == 128 + SIGKILL) ++killed;
    }
    const Finished kept = keeper.wait(std::chrono::seconds{60});
    EXPECT_EQ(kept.status, 0) << kept.out << kept.err;
    EXPECT_NE(kept.out.find("answered=" + std::to_string(kKeeperRequests) + " in order"), std::string::npos)
        << kept.out;
    EXPECT_GE(killed, kKills / 2) << "most victims were alive when killed";
    EXPECT_GE(killedAsleep, kKills / 4) << "victims were seen asleep in their wait";
    std::cout << "killed " << killed << " peers, " << killedAsleep << " of them asleep in their wait\n";
}

}  // namespace
}  // namespace talvane
