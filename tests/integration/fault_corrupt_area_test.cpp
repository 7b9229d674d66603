// A peer that writes garbage into the message area: Talvane reports the fault once and goes
// on without dispatching anything from the broken queue, and once the coordinator resets the
// area, round trips work again.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "support/log_assertions.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::Occurrences;
using test::waitForOutput;

// Offsets in the area: the header, and a slot's link (the store starts at byte 68).
constexpr int kNextFree = 48;
constexpr int kTalvaneHead = 4 + 8 * 2;
constexpr int kTalvaneTail = 8 + 8 * 2;
constexpr int linkOf(int slot) { return 68 + slot; }

struct Corruption {
    const char* what;
    std::vector<std::pair<int, int>> writes;  // offset, 32-bit value
    const char* reported;                     // the start of Talvane's fault line
};
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class CorruptArea : public test::TalvaneWithPeer, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptArea, TalvaneReportsItGoesOnAndWorksAgainAfterAReset) {
    const Corruption& c = GetParam();
    std::vector<std::string> garbage;
    for (const auto& [offset, value] : c.writes)
        garbage.push_back("poke " + std::to_string(offset) + " " + std::to_string(value));
    // Nothing could be queued for Talvane now, so it is woken without a message.
    garbage.push_back("wake talvane");
    ASSERT_EQ(peer(garbage, {"--as", "sifra"}).status, 0);
    ASSERT_TRUE(waitForOutput(*talvane, c.reported)) << talvane->stdoutSoFar();

    // While the area is broken, a request for Talvane is refused, not half-queued.
    const Finished refused = peer({"send talvane Identify"}, {"--as", "imvex"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Enqueue=1"), std::string::npos) << refused.err;

    ASSERT_EQ(peer({"reset"}).status, 0);
    const Finished after = peer({"send talvane Identify", "wait op=talvane.Identify serial=last",
                                 "expect from=talvane error=0 serial=111"},
                                {"--as", "imvex"});
    EXPECT_EQ(after.status, 0) << after.out << after.err;

    const Finished run = stopTalvane();
    EXPECT_EQ(run.status, 0);
    // Reported once, and nothing from the broken queue was taken for a message.
    EXPECT_EQ(Occurrences(run.out, "Message area fault"), 1u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Received message from "), 1u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Received message from Imvex: op=Identify serial=111\n"), 1u) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Garbage, CorruptArea,
    ::testing::Values(
        Corruption{"nextFree beyond the mapping", {{kNextFree, 0x7FFF0000}}, "Message area fault: header startMsgs=68"},
        Corruption{"head of Talvane's queue inside a slot",
                   {{kNextFree, 408}, {kTalvaneHead, 100}, {kTalvaneTail, 100}},
                   "Message area fault: queue of Talvane: head 100 is no slot in use"},
        Corruption{"links of Talvane's queue in a loop",
                   {{kNextFree, 408}, {kTalvaneHead, 0}, {kTalvaneTail, 204}, {linkOf(0), 204}, {linkOf(204), 0}},
                   "Message area fault: queue of Talvane: its links loop"}),
    [](const ::testing::TestParamInfo<Corruption>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace talvane
