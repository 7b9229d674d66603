// A peer killed with SIGKILL inside its compaction of the message area, at each step of it,
// while messages of other processes wait in their queues: the next process to take the mutex
// finds every one of them once, in order, with its serial; the serial counter goes on where
// it was (never back to 111); and Talvane answers the next request as usual.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "messaging/message_area.h"
#include "support/environment.h"
#include "support/log_assertions.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::Occurrences;

class CompactorKilled : public test::TalvaneWithPeer, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        test::TalvaneWithPeer::SetUp();
        if (HasFatalFailure()) return;
        // This test process is one more peer (Parlo) on the station's area: its named objects
        // are opened in the station's namespace.
        const std::string own = std::getenv("TALVANE_IPC_NAMESPACE");
        test::setEnv("TALVANE_IPC_NAMESPACE", test::namespaceOf(station.path()));
        area = std::make_unique<CMessageArea>();
        const int attached = area->Attach(CMessageArea::kAreaName, toInt(ProcessId::Parlo));
        test::setEnv("TALVANE_IPC_NAMESPACE", own);
        ASSERT_EQ(attached, 0);
        area->setFaultReporter([this](const std::string& text) { faults += text + "\n"; });
    }

    std::unique_ptr<CMessageArea> area;
    std::string faults;
};

TEST_P(CompactorKilled, EveryQueuedMessageStaysOnceInOrderAndSerialsGoOn) {
    // The whole store (320 slots) queued for Sifra and Imvex, then all but 17 taken out: the
    // store is exhausted, with holes below the top, and the next send compacts it.
    const ProcessId receivers[] = {ProcessId::Sifra, ProcessId::Imvex};
    std::map<ProcessId, std::vector<std::int32_t>> queued;
    std::vector<std::pair<ProcessId, std::int32_t>> all;
    for (int i = 0; i < 320; ++i) {
        CMessage m;
        m.setFrom(ProcessId::Parlo);
        m.setTo(receivers[i % 2]);
        m.setOp(2);
        ASSERT_EQ(area->Enqueue(m, true), 0) << i;
        all.emplace_back(m.to() == 4 ? ProcessId::Sifra : ProcessId::Imvex, m.serial());
    }
    CMessage out;
    for (int i = 0; i < 320; ++i) {
        const auto [to, serial] = all[static_cast<std::size_t>(i)];
        if (i == 0 || i % 20 == 19)
            queued[to].push_back(serial);
        else
            ASSERT_TRUE(area->DequeueBySerial(toInt(to), serial, out)) << serial;
    }
    ASSERT_EQ(area->Status('H', 0), "nextMessageSerial=431  startMsgs=68  nextFree=65280  maxMsg=65468");

    const Finished killed = peer({"send talvane Identify"}, {"--as", "dirvo", std::string("--die-at=") + GetParam()});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;

    // The next request gets the next serial and its answer; the mutex is recovered once.
    const Finished next = peer({"send talvane Identify", "wait op=talvane.Identify serial=last",
                                "expect from=talvane error=0 serial=431"},
                               {"--as", "dirvo"});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(Occurrences(next.err, "Message area mutex recovered"), 1u) << next.err;
    EXPECT_EQ(next.err.find("Message area fault"), std::string::npos) << next.err;

    for (const ProcessId q : receivers) {
        std::vector<std::int32_t> left;
        while (area->DequeueFirst(toInt(q), out)) left.push_back(out.serial());
        EXPECT_EQ(left, queued[q]) << ProcessName(toInt(q));
    }
    EXPECT_EQ(area->Status('H', 0).substr(0, 22), "nextMessageSerial=432 ");
    EXPECT_EQ(faults, "");

    const Finished talvaneRun = stopTalvane();
    EXPECT_EQ(talvaneRun.status, 0);
    EXPECT_EQ(Occurrences(talvaneRun.out, "Received message from "), 1u) << talvaneRun.out;
    EXPECT_EQ(Occurrences(talvaneRun.out, "Received message from Dirvo: op=Identify serial=431\n"), 1u)
        << talvaneRun.out;
    EXPECT_EQ(talvaneRun.out.find("Message area fault"), std::string::npos) << talvaneRun.out;
}

INSTANTIATE_TEST_SUITE_P(CompactionSteps, CompactorKilled,
                         ::testing::Values("compact-copied", "compact-linked", "compact-moved",
                                           "compact-before-nextfree"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace talvane
