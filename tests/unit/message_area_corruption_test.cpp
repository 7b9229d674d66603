// Peers write the message area, so a broken one must never make Talvane read or write outside
// the mapping, loop, or crash: the broken queue reads as empty, the fault is reported once.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <random>

#include "platform/ipc_names.h"

#include "message_area_fixture.h"

namespace talvane {
namespace {

using test::MessageAreaFixture;
using A = CMessageArea;

// Talvane's queue holds slots 0, 204 and 408 (serials 111-113), Imvex's slot 612 (114).
class MessageAreaCorruptionTest : public MessageAreaFixture {
protected:
    MessageAreaCorruptionTest() {
        for (int i = 0; i < 3; ++i) send(ProcessId::Dirvo, ProcessId::Talvane);
        send(ProcessId::Dirvo, ProcessId::Imvex);
    }
    static std::size_t link(std::int32_t slot) { return static_cast<std::size_t>(A::kHeaderSize + slot); }
    static std::size_t slotFrom(std::int32_t slot) { return link(slot) + 4 + 12; }
};

struct Corruption {
    const char* what;
    std::size_t at;
    std::int32_t value;
    bool wholeArea;  // a header fault: every queue reads as empty
};
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class MessageAreaCorruptionTable : public MessageAreaCorruptionTest,
                                   public ::testing::WithParamInterface<Corruption> {};

TEST_P(MessageAreaCorruptionTable, BrokenQueueReadsAsEmptyAndIsReportedOnce) {
    const Corruption& c = GetParam();
    NamedSharedMemory raw = rawArea();
    ASSERT_TRUE(raw.valid());
    poke(raw, c.at, c.value);

    CMessage out;
    EXPECT_FALSE(area.DequeueFirst(2, out));
    EXPECT_EQ(out.from(), 6);
    EXPECT_FALSE(area.DequeueBySerial(2, 112, out));
    EXPECT_EQ(area.Status('S', 2), "");
    CMessage reply = message(ProcessId::Dirvo, ProcessId::Talvane);
    EXPECT_EQ(area.Enqueue(reply, true), 1);
    EXPECT_EQ(area.MakeRoom(), c.wholeArea ? 0 : 1);
    EXPECT_EQ(peek(raw, c.at), c.value) << "a broken area is not written";

    EXPECT_EQ(area.DequeueFirst(1, out), !c.wholeArea) << "the sound queues go on";
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].rfind("Message area fault: ", 0), 0u) << faults[0];
}

INSTANTIATE_TEST_SUITE_P(
    MessageAreaCorruptions, MessageAreaCorruptionTable,
    ::testing::Values(Corruption{"startMsgs", A::kStartMsgsOffset, 0, true},
                      Corruption{"maxMsg beyond the mapping", A::kMaxMsgOffset, 0x7FFFFFFF, true},
                      Corruption{"maxMsg negative", A::kMaxMsgOffset, -1, true},
                      Corruption{"nextFree misaligned", A::kNextFreeOffset, 100, true},
                      Corruption{"nextFree above maxMsg", A::kNextFreeOffset, 321 * 204, true},
                      Corruption{"nextFree negative", A::kNextFreeOffset, -204, true},
                      Corruption{"head misaligned", A::headOffset(2), 100, false},
                      Corruption{"head above nextFree", A::headOffset(2), 816, false},
                      Corruption{"head far outside", A::headOffset(2), 0x40000000, false},
                      Corruption{"head negative", A::headOffset(2), -5, false},
                      Corruption{"head on another queue", A::headOffset(2), 612, false},
                      Corruption{"tail missing", A::tailOffset(2), -1, false},
                      Corruption{"tail not the last slot", A::tailOffset(2), 204, false},
                      Corruption{"links loop", A::kHeaderSize + 204, 0, false},
                      Corruption{"link to itself", A::kHeaderSize + 408, 408, false},
                      Corruption{"link outside the mapping", A::kHeaderSize + 0, 1000000, false},
                      Corruption{"link into another queue", A::kHeaderSize + 0, 612, false}),
    [](const ::testing::TestParamInfo<Corruption>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(MessageAreaCorruptionTest, AFaultIsReportedAgainOnlyAfterTheAreaWasSoundInBetween) {
    NamedSharedMemory raw = rawArea();
    CMessage out;
    poke(raw, A::headOffset(2), 100);
    EXPECT_FALSE(area.DequeueFirst(2, out));
    EXPECT_FALSE(area.DequeueFirst(2, out));
    EXPECT_EQ(faults.size(), 1u);

    poke(raw, A::headOffset(2), 0);  // mended
    EXPECT_TRUE(area.DequeueFirst(2, out));
    poke(raw, A::tailOffset(2), 0);  // broken again
    EXPECT_FALSE(area.DequeueFirst(2, out));
    EXPECT_EQ(faults.size(), 2u);
}

TEST_F(MessageAreaCorruptionTest, CompactionNeverRewritesABrokenArea) {
    for (int i = 4; i < 320; ++i) ASSERT_NE(send(ProcessId::Dirvo, ProcessId::Imvex), 0) << i;
    CMessage out;
    ASSERT_TRUE(area.DequeueFirst(1, out));  // slot 612: room only through compaction
    NamedSharedMemory raw = rawArea();
    poke(raw, A::headOffset(4), 204);  // Sifra's queue: a head without a tail

    CMessage m = message(ProcessId::Dirvo, ProcessId::Imvex);
    EXPECT_EQ(area.Enqueue(m, true), 1);
    EXPECT_EQ(area.Status('S', 2), "  0:Di111  204:Di112  408:Di113") << "nothing was moved";

    poke(raw, A::headOffset(4), -1);
    EXPECT_EQ(area.Enqueue(m, true), 0);
    EXPECT_EQ(drain(ProcessId::Talvane), (std::vector<std::int32_t>{111, 112, 113}));
}

// A record that a peer marked as from None is still taken, so the queue behind it drains.
TEST_F(MessageAreaCorruptionTest, AMessageFromNoneDoesNotStrandTheOnesBehindIt) {
    NamedSharedMemory raw = rawArea();
    poke(raw, slotFrom(0), 6);
    CMessage out;
    // It is dropped (and reported), never handed out; the next one comes in the same call.
    ASSERT_TRUE(area.DequeueFirst(2, out));
    EXPECT_EQ(out.from(), 0);
    EXPECT_EQ(out.serial(), 112);
    EXPECT_EQ(drain(ProcessId::Talvane), (std::vector<std::int32_t>{113}));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].rfind("Dropped message with no sender: op=", 0), 0u) << faults[0];
}

// Whatever the bytes, every operation ends, stays inside the mapping and takes at most as
// many messages as the store has slots.
TEST_F(MessageAreaCorruptionTest, GarbageAreasAreSurvived) {
    NamedSharedMemory raw = rawArea();
    std::mt19937 random(20141208);
    for (int round = 0; round < 60; ++round) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Mostly small slot-like numbers, so that the walks get somewhere.
            const int roll = static_cast<int>(random() % 4);
            raw.data()[i] = roll == 0 ? static_cast<std::uint8_t>(random()) : 0;
        }
        if (round % 2 == 0) {
            poke(raw, A::kStartMsgsOffset, A::kHeaderSize);
            poke(raw, A::kMaxMsgOffset, 65468);
            poke(raw, A::kNextFreeOffset, static_cast<std::int32_t>(random() % 321) * 204);
            for (std::int32_t p = 0; p < 5; ++p) {
                poke(raw, A::headOffset(p), static_cast<std::int32_t>(random() % 40) * 204);
                poke(raw, A::tailOffset(p), static_cast<std::int32_t>(random() % 40) * 204);
            }
            for (std::int32_t slot = 0; slot < 40 * 204; slot += 204)
                poke(raw, link(slot), random() % 3 == 0 ? -1 : static_cast<std::int32_t>(random() % 40) * 204);
        }
        poke(raw, A::kCoordinatorWindowOffset, 0);
        for (std::int32_t p = 0; p < 5; ++p) {
            area.Status('S', p);
            int taken = 0;
            CMessage out;
            while (taken <= 321 && area.DequeueFirst(p, out)) ++taken;
            EXPECT_LE(taken, 321) << "round " << round;
            CMessage m = message(ProcessId::Talvane, static_cast<ProcessId>(p == 2 ? 0 : p));
            area.Enqueue(m, true);
        }
    }
    SUCCEED();
}

#ifndef _WIN32
// Linux only: a Windows file mapping cannot be cut short while it is mapped.
//
// Another process of the same user may cut the area's object short (ftruncate) under a
// running Talvane; touching a page beyond its new end would raise SIGBUS. Until the object is
// whole again the area reads as faulty: every queue empty, every Enqueue refused, said once.
// Whole pages count: what is cut from the last page only cannot fault.
constexpr off_t kWholeArea = 65536;  // MessageAreaFixture's size

struct Shrink {
    const char* what;
    off_t size;
    bool fault;
    bool messagesKept;  // when whole again, the messages in the kept bytes are there
};
void PrintTo(const Shrink& s, std::ostream* os) { *os << s.what; }

void resizeAreaObject(off_t size) {
    const int fd = ::shm_open(shmObjectName(A::kAreaName).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

class MessageAreaShrinkTable : public MessageAreaCorruptionTest, public ::testing::WithParamInterface<Shrink> {};

TEST_P(MessageAreaShrinkTable, AShrunkenAreaReadsAsFaultyUntilItIsWholeAgain) {
    const Shrink& s = GetParam();
    const std::int32_t window = area.coordinatorWindow();
    resizeAreaObject(s.size);

    CMessage out;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(area.DequeueFirst(2, out), !s.fault);
        if (!s.fault) break;
        EXPECT_EQ(out.from(), 6);
        EXPECT_FALSE(area.DequeueBySerial(1, 114, out));
        CMessage m = message(ProcessId::Talvane, ProcessId::Dirvo);
        EXPECT_EQ(area.Enqueue(m, true), 1);
        EXPECT_EQ(area.MakeRoom(), 0);
        EXPECT_EQ(area.Status('H', 2), "");
        EXPECT_EQ(area.Status('S', 2), "");
        EXPECT_EQ(area.coordinatorWindow(), 0);
        area.setCoordinatorWindow(7);
        area.Reset();
    }
    if (!s.fault) {
        EXPECT_TRUE(faults.empty()) << faults[0];
        return;
    }
    ASSERT_EQ(faults.size(), 1u) << "said once while it lasts";
    EXPECT_EQ(faults[0].rfind("Message area fault: the shared object is " + std::to_string(s.size) + " bytes", 0), 0u)
        << faults[0];

    resizeAreaObject(kAreaSize);
    if (s.messagesKept) {
        EXPECT_EQ(area.coordinatorWindow(), window) << "nothing was written while it was short";
        EXPECT_EQ(drain(ProcessId::Talvane), (std::vector<std::int32_t>{111, 112, 113}));
        EXPECT_EQ(faults.size(), 1u);
    } else {
        // The cut bytes come back as zeros: the header is unsound until the coordinator resets it.
        EXPECT_FALSE(area.DequeueFirst(2, out));
        area.Reset();
        EXPECT_NE(send(ProcessId::Dirvo, ProcessId::Talvane), 0);
        EXPECT_EQ(drain(ProcessId::Talvane), (std::vector<std::int32_t>{111}));
    }
    // Cut short again later: said again.
    resizeAreaObject(s.size);
    EXPECT_FALSE(area.DequeueFirst(2, out));
    EXPECT_EQ(faults.size(), s.messagesKept ? 2u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    MessageAreaShrinks, MessageAreaShrinkTable,
    ::testing::Values(Shrink{"to nothing", 0, true, false},
                      Shrink{"to one page, the queued slots kept", 4096, true, true},
                      // No page is gone, so no access can fault: the area is used as it is.
                      Shrink{"by one byte", kWholeArea - 1, false, true},
                      Shrink{"grown instead", 2 * kWholeArea, false, true}),
    [](const ::testing::TestParamInfo<Shrink>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });
#endif

}  // namespace
}  // namespace talvane
