// The shared message area: header counters, queues, slot reuse and compaction, selective
// dequeue, wake-ups (events and the coordinator window's posts), attach flags, the trace, and
// a peer that dies holding the mutex.

#include "messaging/message_area.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "message_area_fixture.h"
#include "platform/window_posts.h"
#include "support/environment.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;
using test::MessageAreaFixture;

using MessageAreaTest = MessageAreaFixture;

TEST_F(MessageAreaTest, ResetLeavesEmptyQueuesAndFreshCounters) {
    // After Reset the serial counter starts at 111, and messages start after the 68-byte header,
    // so 65536 - 68 = 65468 bytes are left for slots. Each queue shows head:tail, with -1 when
    // empty.
    EXPECT_EQ(area.Status('H', 2), "nextMessageSerial=111  startMsgs=68  nextFree=0  maxMsg=65468");
    EXPECT_EQ(area.Status('Q', 2), "Dirvo=-1:-1  Imvex=-1:-1  Talvane=-1:-1  Parlo=-1:-1  Sifra=-1:-1");
    EXPECT_EQ(area.Status('S', 2), "");
    EXPECT_EQ(area.Status('X', 2), "");
}

// Each slot takes 204 bytes, so the second message lands at 204 and nextFree moves to 408.
TEST_F(MessageAreaTest, EnqueueAppendsAndDequeueFreesOnlyTheTopSlot) {
    EXPECT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane), 111);
    EXPECT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane), 112);
    EXPECT_EQ(area.Status('Q', 2), "Dirvo=-1:-1  Imvex=-1:-1  Talvane=0:204  Parlo=-1:-1  Sifra=-1:-1");
    EXPECT_EQ(area.Status('H', 2), "nextMessageSerial=113  startMsgs=68  nextFree=408  maxMsg=65468");
    EXPECT_EQ(area.Status('S', 2), "  0:Di111  204:Di112");

    CMessage out;
    ASSERT_TRUE(area.DequeueFirst(2, out));
    EXPECT_EQ(out.serial(), 111);
    EXPECT_EQ(area.Status('H', 2), "nextMessageSerial=113  startMsgs=68  nextFree=408  maxMsg=65468")
        << "slot 0 is not the top one";
    ASSERT_TRUE(area.DequeueFirst(2, out));
    EXPECT_EQ(out.serial(), 112);
    // Taking 112 from the top slot brings nextFree down to 204 only: slot 0, freed before, stays
    // counted below it.
    EXPECT_EQ(area.Status('H', 2), "nextMessageSerial=113  startMsgs=68  nextFree=204  maxMsg=65468");
    EXPECT_EQ(area.Status('Q', 2), "Dirvo=-1:-1  Imvex=-1:-1  Talvane=-1:-1  Parlo=-1:-1  Sifra=-1:-1");
}

TEST_F(MessageAreaTest, DequeueOfAnEmptyQueueGivesTheNoneRecord) {
    // The record is filled first so the test can see which fields an empty dequeue overwrites.
    CMessage out = message(ProcessId::Sifra, ProcessId::Parlo, 35);
    out.setSerial(99);
    EXPECT_FALSE(area.DequeueFirst(2, out));
    EXPECT_EQ(out.to(), 6);
    EXPECT_EQ(out.from(), 6);
    EXPECT_EQ(out.serial(), 0);
    EXPECT_EQ(out.op(), 35) << "only to, from and serial are set";
    EXPECT_FALSE(area.DequeueFirst(7, out)) << "no such queue";
}

// A peer that queued a message with no sender (from 6): it is taken out and reported, never
// handed on, and the messages behind it come out in the same call.
TEST_F(MessageAreaTest, DequeueDropsMessagesWithoutASenderAndGoesOn) {
    // Serials 111 to 114 land in slots 0, 204, 408 and 612 of Talvane's queue.
    for (std::int32_t op : {55, 35, 53, 55}) send(ProcessId::Dirvo, ProcessId::Talvane, op);
    NamedSharedMemory raw = rawArea();
    // A slot holds a 4-byte link, then the 200-byte record, whose sender word sits at 12.
    const auto fromAt = [](std::int32_t slot) { return CMessageArea::kHeaderSize + slot + 4 + 12; };
    poke(raw, fromAt(0), toInt(ProcessId::None));    // 111, the head
    poke(raw, fromAt(408), toInt(ProcessId::None));  // 113

    CMessage out;
    ASSERT_TRUE(area.DequeueFirst(2, out));
    EXPECT_EQ(out.serial(), 112);
    // Taking 114 from the top slot brings nextFree to 612; dropping 113 then frees 408, and slots
    // 0 and 204 stay below it.
    ASSERT_TRUE(area.DequeueBySerial(2, 114, out));
    EXPECT_EQ(out.serial(), 114);
    EXPECT_FALSE(area.DequeueFirst(2, out)) << "113 is dropped, and nothing is left";
    EXPECT_EQ(out.from(), 6);
    EXPECT_EQ(out.serial(), 0);
    EXPECT_EQ(faults, (std::vector<std::string>{"Dropped message with no sender: op=DigitalOut serial=111",
                                                "Dropped message with no sender: op=State serial=113"}));
    EXPECT_EQ(area.Status('Q', 2), "Dirvo=-1:-1  Imvex=-1:-1  Talvane=-1:-1  Parlo=-1:-1  Sifra=-1:-1");
    // Dropped slots are freed as taken ones are: the top one only.
    EXPECT_EQ(area.Status('H', 2), "nextMessageSerial=115  startMsgs=68  nextFree=408  maxMsg=65468");
}

TEST_F(MessageAreaTest, EnqueueRefusesBadAddressesWithoutTouchingTheArea) {
    const struct {
        std::int32_t from, to;
        int result;
    } cases[] = {{2, 2, 2}, {0, 0, 2}, {0, 5, 1}, {0, 6, 1}, {5, 2, 1}, {-1, 2, 1}, {0, -1, 1}, {0, 99, 1}};
    for (const auto& c : cases) {
        CMessage m;
        m.setFrom(c.from);
        m.setTo(c.to);
        m.setSerial(7);
        EXPECT_EQ(area.Enqueue(m, true), c.result) << c.from << "->" << c.to;
        // A refused message keeps its serial, and the header check after the loop shows no serial
        // was used up.
        EXPECT_EQ(m.serial(), 7);
    }
    EXPECT_EQ(area.Status('H', 0), "nextMessageSerial=111  startMsgs=68  nextFree=0  maxMsg=65468");
}

TEST_F(MessageAreaTest, EnqueueWithoutSerialKeepsTheCallersSerial) {
    CMessage m = message(ProcessId::Talvane, ProcessId::Sifra);
    m.setSerial(4242);
    // Without a new serial the caller's 4242 goes through and the counter stays at 111.
    ASSERT_EQ(area.Enqueue(m, false), 0);
    CMessage out;
    ASSERT_TRUE(area.DequeueFirst(4, out));
    EXPECT_EQ(out.serial(), 4242);
    EXPECT_EQ(area.Status('H', 0).substr(0, 22), "nextMessageSerial=111 ");
}

TEST_F(MessageAreaTest, HoldsThreeHundredTwentyMessagesAndRefusesTheNext) {
    // 320 slots of 204 bytes fill 65280 bytes; one more would end at 65484, past the 65468
    // available.
    for (int i = 0; i < 320; ++i) ASSERT_NE(send(ProcessId::Dirvo, ProcessId::Talvane), 0) << i;
    CMessage m = message(ProcessId::Dirvo, ProcessId::Talvane);
    EXPECT_EQ(area.Enqueue(m, true), 1);
    // MakeRoom reports 0 here, where every slot still holds a live message.
    EXPECT_EQ(area.MakeRoom(), 0);
    EXPECT_EQ(area.Status('H', 0), "nextMessageSerial=431  startMsgs=68  nextFree=65280  maxMsg=65468");
}

TEST_F(MessageAreaTest, CompactionKeepsEveryQueuesOrderAndSerials) {
    // Fill the store with three interleaved queues, as a busy suite would.
    const ProcessId receivers[] = {ProcessId::Imvex, ProcessId::Talvane, ProcessId::Sifra};
    std::map<ProcessId, std::vector<std::int32_t>> expected;
    // Round robin over three receivers, so each queue's slots are spread through the whole store.
    for (int i = 0; i < 320; ++i) {
        const ProcessId to = receivers[i % 3];
        const std::int32_t serial = send(ProcessId::Dirvo, to);
        ASSERT_NE(serial, 0) << i;
        expected[to].push_back(serial);
    }
    // Take some from the heads and one from the middle: those slots lie below the top.
    CMessage out;
    for (const ProcessId q : receivers) {
        ASSERT_TRUE(area.DequeueFirst(toInt(q), out));
        expected[q].erase(expected[q].begin());
    }
    const std::int32_t middle = expected[ProcessId::Talvane][50];
    ASSERT_TRUE(area.DequeueBySerial(2, middle, out));
    expected[ProcessId::Talvane].erase(expected[ProcessId::Talvane].begin() + 50);
    // The four freed slots lie below the top, so no room has come back yet.
    ASSERT_NE(area.Status('H', 0).find("nextFree=65280"), std::string::npos) << "the store is still exhausted";

    // This send finds no room at the top and compacts first: 316 live slots take 64464 bytes, and
    // the new one ends at 64668.
    const std::int32_t late = send(ProcessId::Parlo, ProcessId::Talvane);
    // Serials 111 to 430 went to the 320 earlier messages.
    ASSERT_EQ(late, 431) << "compaction made room and the serial counter went on";
    expected[ProcessId::Talvane].push_back(late);
    // 316 live messages after compaction, then the new one.
    EXPECT_EQ(area.Status('H', 0), "nextMessageSerial=432  startMsgs=68  nextFree=64668  maxMsg=65468");

    // Each queue must come out in its original order with its original serials, and compaction
    // must report no fault.
    for (const ProcessId q : receivers) EXPECT_EQ(drain(q), expected[q]) << ProcessName(toInt(q));
    EXPECT_TRUE(faults.empty());
}

TEST_F(MessageAreaTest, SelectiveDequeueTakesFromTheMiddle) {
    // a to d get serials 111 to 114 in slots 0, 204, 408 and 612.
    const std::int32_t a = send(ProcessId::Dirvo, ProcessId::Talvane, 38);
    const std::int32_t b = send(ProcessId::Sifra, ProcessId::Talvane, 53);
    const std::int32_t c = send(ProcessId::Dirvo, ProcessId::Talvane, 41);
    const std::int32_t d = send(ProcessId::Imvex, ProcessId::Talvane, 35);

    CMessage out;
    ASSERT_TRUE(area.DequeueBySerial(2, b, out));
    EXPECT_EQ(out.from(), 4);
    EXPECT_EQ(out.op(), 53);
    EXPECT_FALSE(area.DequeueBySerial(2, b, out)) << "taken already";

    // Sender filter, and a list of operations.
    ASSERT_TRUE(area.DequeueFrom(2, toInt(ProcessId::Imvex), 0, 0, out));
    EXPECT_EQ(out.serial(), d);
    const std::int32_t ops[] = {40, 41};
    // None as sender matches any sender, so c is picked by its op 41 alone; its slot, 408, is the
    // top one now.
    ASSERT_TRUE(area.Dequeue(2, toInt(ProcessId::None), 0, ops, out));
    EXPECT_EQ(out.serial(), c);
    // b, Sifra's only message, is gone already.
    EXPECT_FALSE(area.DequeueFrom(2, toInt(ProcessId::Sifra), 0, 0, out));

    // Only a is left, at slot 0, which is both head and tail.
    EXPECT_EQ(area.Status('Q', 2), "Dirvo=-1:-1  Imvex=-1:-1  Talvane=0:0  Parlo=-1:-1  Sifra=-1:-1");
    EXPECT_EQ(drain(ProcessId::Talvane), std::vector<std::int32_t>{a});
    // The top slot went, then the one below it; slots 0 and 204 wait for a compaction.
    EXPECT_EQ(area.Status('H', 0), "nextMessageSerial=115  startMsgs=68  nextFree=408  maxMsg=65468");
}

TEST_F(MessageAreaTest, EnqueueWakesOnlyTheReceiver) {
    for (std::int32_t to = 1; to <= 4; ++to) {
        // The sender differs from the receiver, since a message to oneself is refused.
        const auto from = static_cast<ProcessId>(to == 1 ? 2 : 1);
        ASSERT_NE(send(from, static_cast<ProcessId>(to)), 0);
        for (std::int32_t p = 0; p <= 4; ++p)
            EXPECT_EQ(area.event(static_cast<ProcessId>(p)).wait(0ms), p == to) << "to " << to << ", event " << p;
    }
}

std::vector<WindowPost> postsTo(WindowPostQueue& window) {
    std::vector<WindowPost> all;
    while (const auto post = window.receive()) all.push_back(*post);
    return all;
}

TEST_F(MessageAreaTest, MessageForDirvoSetsItsEventAndPostsToItsWindow) {
    WindowPostQueue window(4242);
    ASSERT_TRUE(window.valid()) << std::strerror(window.error());
    area.setCoordinatorWindow(window.window());  // on Windows the system picks the handle

    ASSERT_NE(send(ProcessId::Talvane, ProcessId::Dirvo), 0);
    ASSERT_NE(send(ProcessId::Sifra, ProcessId::Dirvo), 0);
    ASSERT_NE(send(ProcessId::Talvane, ProcessId::Imvex), 0);
    EXPECT_TRUE(area.event(ProcessId::Dirvo).wait(0ms));
    // Only the two messages for Dirvo post; the second field is each sender's number, 2 and 4.
    EXPECT_EQ(postsTo(window), (std::vector<WindowPost>{{1282, 2, 0}, {1282, 4, 0}}));
}

TEST_F(MessageAreaTest, PostsToAMissingOrFullWindowAreDropped) {
    // Posting to a queue that does not exist must not make the Enqueue fail.
    area.setCoordinatorWindow(4243);  // no such queue
    EXPECT_NE(send(ProcessId::Talvane, ProcessId::Dirvo), 0);

    // A queue bounded to one post: the second post finds it full.
    WindowPostQueue window(4244, 1);
    ASSERT_TRUE(window.valid()) << std::strerror(window.error());
    area.setCoordinatorWindow(window.window());
    EXPECT_NE(send(ProcessId::Talvane, ProcessId::Dirvo), 0);
    EXPECT_NE(send(ProcessId::Imvex, ProcessId::Dirvo), 0) << "a full queue neither blocks nor fails";
#ifdef _WIN32
    EXPECT_EQ(postsTo(window).size(), 2u) << "a window's message queue has no small bound to fill";
#else
    EXPECT_EQ(postsTo(window).size(), 1u);
#endif
    // All three messages are queued even though posts went missing.
    EXPECT_EQ(drain(ProcessId::Dirvo).size(), 3u);
}

TEST_F(MessageAreaTest, CreateAndAttachSetTheirFlags) {
    NamedSharedMemory raw = rawArea();
    ASSERT_TRUE(raw.valid());
    // Create sets byte 60 of the header.
    EXPECT_EQ(raw.data()[60], 1);
    raw.data()[65] = 7;  // Parlo's flag: not Create's business
    // Creating again clears bytes 61 to 64 but leaves byte 65 as it was.
    ASSERT_EQ(area.Create(kAreaSize, CMessageArea::kAreaName), 0);
    EXPECT_EQ(raw.data()[65], 7);
    for (std::size_t i = 61; i <= 64; ++i) EXPECT_EQ(raw.data()[i], 0) << i;

    // Each pair is the attaching process and the header byte its Attach sets to 1; Parlo's byte is
    // 65, not 63.
    const std::pair<std::int32_t, std::size_t> flags[] = {{1, 61}, {2, 62}, {3, 65}, {4, 64}};
    for (const auto& [process, byte] : flags) {
        raw.data()[byte] = 0;
        CMessageArea peer;
        ASSERT_EQ(peer.Attach(CMessageArea::kAreaName, process), 0);
        EXPECT_TRUE(peer.IsAttached());
        EXPECT_EQ(raw.data()[byte], 1) << "process " << process;
        EXPECT_EQ(peer.mappingSize(), static_cast<std::size_t>(kAreaSize));
    }
    raw.data()[63] = 0;
    CMessageArea creatorAgain;
    ASSERT_EQ(creatorAgain.Attach(CMessageArea::kAreaName, 0), 0);
    EXPECT_EQ(raw.data()[63], 0) << "process 0 sets no flag";
}

TEST_F(MessageAreaTest, AttachFailures) {
    CMessageArea peer;
    // 1: no area of that name; the object stays detached, and every later call refuses or returns
    // empty.
    EXPECT_EQ(peer.Attach("NoSuchArea", 2), 1);
    EXPECT_FALSE(peer.IsAttached());
    CMessage out;
    EXPECT_FALSE(peer.DequeueFirst(2, out));
    EXPECT_EQ(peer.Status('H', 2), "");
    CMessage m = message(ProcessId::Talvane, ProcessId::Dirvo);
    EXPECT_EQ(peer.Enqueue(m, true), 1);

#ifndef _WIN32
    // Linux only: Windows maps whole pages, so a 40-byte mapping reads as 4096 bytes.
    NamedSharedMemory tiny = NamedSharedMemory::createOrOpen("TinyArea", 40);
    ASSERT_TRUE(tiny.valid());
    // 2: the object is smaller than the 68-byte header.
    EXPECT_EQ(peer.Attach("TinyArea", 2), 2) << "no room for the header";
    NamedSharedMemory::unlink("TinyArea");
#endif
}

TEST_F(MessageAreaTest, TwoObjectsShareOneArea) {
    CMessageArea talvane;
    ASSERT_EQ(talvane.Attach(CMessageArea::kAreaName, 2), 0);
    ASSERT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane, 38), 111);
    CMessage out;
    ASSERT_TRUE(talvane.DequeueFirst(2, out));
    EXPECT_EQ(out.op(), 38);
    out.setFrom(ProcessId::Talvane);
    out.setTo(ProcessId::Dirvo);
    // Without a new serial the answer keeps 111, so the coordinator drains the serial it sent.
    ASSERT_EQ(talvane.Enqueue(out, false), 0);
    EXPECT_EQ(drain(ProcessId::Dirvo), std::vector<std::int32_t>{111});
}

TEST_F(MessageAreaTest, TraceLinesGoToStandardErrorWhenTurnedOn) {
    area.setTraceSink({});
    // The trace switch is read when the object is constructed, so unsetting the variable
    // afterwards leaves traced on.
    test::setEnv(CMessageArea::kTraceVariable, "1");
    CMessageArea traced;
    test::unsetEnv(CMessageArea::kTraceVariable);
    ASSERT_EQ(traced.Attach(CMessageArea::kAreaName, 1), 0);
    CMessage m = message(ProcessId::Imvex, ProcessId::Talvane);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(traced.Enqueue(m, true), 0);
    ASSERT_EQ(area.Enqueue(m, true), 0);  // not traced: the variable was unset at its construction
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[msgarea] Qs before: Dir=-1:-1  Imv=-1:-1 Tal=-1:-1 Par=-1:-1 Sif=-1:-1\n"
              "[msgarea] Queued to=Talvane  from=Imvex  serial=111\n"
              "[msgarea] Qs after: Dir=-1:-1  Imv=-1:-1 Tal=0:0 Par=-1:-1 Sif=-1:-1\n");

    std::vector<std::string> lines;
    traced.setTraceSink([&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(traced.Enqueue(m, true), 0);
    ASSERT_EQ(lines.size(), 3u);
    // The sink gets each line without the [msgarea] prefix; 113 follows the two enqueues above, at
    // 111 and 112.
    EXPECT_EQ(lines[1], "\nQueued to=Talvane  from=Imvex  serial=113");
}

// A peer that dies holding the mutex must not block the suite: the next lock recovers it.
TEST_F(MessageAreaTest, APeerThatDiesHoldingTheMutexDoesNotBlock) {
    dieHoldingTheMutex();

    // The first lock after the death recovers the mutex, reports it once, and the send goes
    // through with the first serial.
    EXPECT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane), 111);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("mutex recovered"), std::string::npos) << faults[0];
    EXPECT_EQ(drain(ProcessId::Talvane), std::vector<std::int32_t>{111});
    EXPECT_EQ(faults.size(), 1u) << "recovered once";
}

// A peer killed inside Dequeue after unlinking a message but before moving the tail leaves
// sound links and a stale tail: whoever recovers the mutex mends the tail from the links.
TEST_F(MessageAreaTest, TheTailADeadPeerLeftStaleIsMendedFromTheLinks) {
    ASSERT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane), 111);
    ASSERT_EQ(send(ProcessId::Dirvo, ProcessId::Talvane), 112);
    // DequeueBySerial(2, 112), stopped dead between the link of slot 0 and the tail.
    dieHoldingTheMutex([](NamedSharedMemory& raw) { poke(raw, CMessageArea::kHeaderSize + 0, -1); });

    EXPECT_EQ(send(ProcessId::Imvex, ProcessId::Talvane), 113);
    // 113 follows 111, so it was linked from slot 0 and not from the stale tail at 204.
    EXPECT_EQ(drain(ProcessId::Talvane), (std::vector<std::int32_t>{111, 113}));
    ASSERT_EQ(faults.size(), 1u) << faults.back();
    EXPECT_NE(faults[0].find("mutex recovered"), std::string::npos) << faults[0];
}

}  // namespace
}  // namespace talvane
