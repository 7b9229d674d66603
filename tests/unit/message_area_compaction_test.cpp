// A process killed inside a compaction of the message area: at every step of it, the next
// process to take the mutex must find every queued message once, in its queue's order, with
// its serial, and the serial counter where it was. And the area as another process of the
// suite leaves it when killed inside its own compaction (a reset, then a re-queue from a
// private copy) must not stop us: we read what is left, without a fault, and go on.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "message_area_fixture.h"
#include "messaging/message_area_fault_points.h"
#include "support/log_assertions.h"

namespace talvane {
namespace {

using test::MessageAreaFixture;
using test::Occurrences;
using A = CMessageArea;
using Stage = EnqueueStage;
using Queues = std::map<ProcessId, std::vector<std::int32_t>>;

constexpr std::size_t kWholeArea = 65536;  // the fixture's area
constexpr ProcessId kReceivers[] = {ProcessId::Imvex, ProcessId::Talvane, ProcessId::Sifra};

// The area's bytes at each step of a compaction, as the fault hook saw them.
struct Step {
    Stage stage;
    std::vector<std::uint8_t> bytes;
};
std::vector<Step> g_steps;
NamedSharedMemory* g_raw = nullptr;

void recordStep(Stage stage) {
    if (stage == Stage::BeforeLock || stage == Stage::SlotHalfWritten || stage == Stage::LinkedBeforeTail ||
        stage == Stage::QueuedBeforeWake)
        return;
    g_steps.push_back({stage, std::vector<std::uint8_t>(g_raw->data(), g_raw->data() + kWholeArea)});
}

class MessageAreaCompactionTest : public MessageAreaFixture {
protected:
    // Fills the whole store (320 slots) with three interleaved queues from two senders, then
    // takes out all but `keep` of them, so that the store is exhausted with holes everywhere
    // below the top. Returns what is left queued.
    Queues exhaustedStore(const std::function<bool(int)>& keep) {
        Queues queued;
        std::vector<std::pair<ProcessId, std::int32_t>> all;
        for (int i = 0; i < 320; ++i) {
            const ProcessId to = kReceivers[i % 3];
            const std::int32_t serial = send(i % 2 == 0 ? ProcessId::Dirvo : ProcessId::Parlo, to);
            all.emplace_back(to, serial);
        }
        CMessage out;
        for (int i = 0; i < 320; ++i) {
            const auto [to, serial] = all[static_cast<std::size_t>(i)];
            if (keep(i)) {
                queued[to].push_back(serial);
            } else {
                EXPECT_TRUE(area.DequeueBySerial(toInt(to), serial, out)) << serial;
            }
        }
        return queued;
    }

    void expectQueues(const Queues& expected) {
        for (const ProcessId q : kReceivers) {
            const auto it = expected.find(q);
            EXPECT_EQ(drain(q), it == expected.end() ? std::vector<std::int32_t>{} : it->second)
                << ProcessName(toInt(q));
        }
    }

    // The serials of a queue as Status('S') lists them ("  OFFSET:XxSERIAL" each), in order.
    std::vector<std::int32_t> serialsShown(ProcessId q) {
        std::vector<std::int32_t> serials;
        const std::string shown = area.Status('S', toInt(q));
        for (std::size_t at = shown.find(':'); at != std::string::npos; at = shown.find(':', at + 1))
            serials.push_back(std::stoi(shown.substr(at + 3)));
        return serials;
    }

    std::string faultText() const {
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        return all;
    }
};

const char* stageName(Stage s) {
    switch (s) {
        case Stage::CompactionCopied: return "copied";
        case Stage::CompactionLinkedBeforeTail: return "linked, tail not moved";
        case Stage::CompactionMoved: return "moved";
        case Stage::CompactedBeforeNextFree: return "all moved, nextFree not lowered";
        default: return "?";
    }
}

TEST_F(MessageAreaCompactionTest, AKillAtAnyStepOfACompactionLosesNothing) {
    // Slot 0 stays where it is; sixteen slots spread up to the top one must move down.
    const Queues queued = exhaustedStore([](int i) { return i == 0 || i % 20 == 19; });
    ASSERT_EQ(area.Status('H', 0), "nextMessageSerial=431  startMsgs=68  nextFree=65280  maxMsg=65468");

    NamedSharedMemory raw = rawArea();
    ASSERT_TRUE(raw.valid());
    ASSERT_GE(raw.size(), kWholeArea);
    g_raw = &raw;
    g_steps.clear();
    message_area_fault_points::setHook(recordStep);
    const std::int32_t trigger = send(ProcessId::Dirvo, ProcessId::Parlo);
    message_area_fault_points::setHook(nullptr);
    EXPECT_EQ(trigger, 431);
    EXPECT_EQ(area.Status('H', 0), "nextMessageSerial=432  startMsgs=68  nextFree=3672  maxMsg=65468");

    std::map<Stage, int> seen;
    for (const Step& s : g_steps) ++seen[s.stage];
    EXPECT_EQ(seen[Stage::CompactionCopied], 16);
    EXPECT_EQ(seen[Stage::CompactionMoved], 16);
    EXPECT_EQ(seen[Stage::CompactionLinkedBeforeTail], 3) << "each queue's last slot moves";
    EXPECT_EQ(seen[Stage::CompactedBeforeNextFree], 1);

    for (std::size_t i = 0; i < g_steps.size(); ++i) {
        SCOPED_TRACE("killed at step " + std::to_string(i) + ": " + stageName(g_steps[i].stage));
        std::memcpy(raw.data(), g_steps[i].bytes.data(), kWholeArea);
        faults.clear();
        dieHoldingTheMutex();
        // The next process finds the counter untouched, queues the next request (compacting
        // again where the dead one left the store exhausted) and every message once, in order.
        EXPECT_EQ(area.Status('H', 0).substr(0, 22), "nextMessageSerial=431 ");
        EXPECT_EQ(send(ProcessId::Dirvo, ProcessId::Parlo), 431);
        EXPECT_EQ(drain(ProcessId::Parlo), std::vector<std::int32_t>{431});
        expectQueues(queued);
        EXPECT_EQ(Occurrences(faultText(), "Message area mutex recovered"), 1u) << faultText();
        EXPECT_EQ(faultText().find("Message area fault"), std::string::npos) << faultText();
        if (HasFailure()) break;
    }
    g_raw = nullptr;
}

// Links that go down the store (a peer may queue in any order): each slot is still moved
// once and its queue keeps its order.
TEST_F(MessageAreaCompactionTest, CompactionFollowsLinksThatGoDownTheStore) {
    const Queues queued = exhaustedStore([](int i) { return i == 100 || i == 200 || i == 319; });
    // Talvane's messages kept: i = 100 (serial 211, slot 20400) and i = 319 (serial 430, slot
    // 65076); reverse them, so the queue runs from the top slot down.
    NamedSharedMemory raw = rawArea();
    poke(raw, A::headOffset(2), 65076);
    poke(raw, A::tailOffset(2), 20400);
    poke(raw, A::kHeaderSize + 65076, 20400);
    poke(raw, A::kHeaderSize + 20400, -1);
    ASSERT_EQ(area.Status('S', 2), "  65076:Pa430  20400:Di211");

    ASSERT_EQ(send(ProcessId::Dirvo, ProcessId::Parlo), 431);
    EXPECT_EQ(area.Status('S', 2), "  408:Pa430  0:Di211");
    EXPECT_EQ(area.Status('H', 0), "nextMessageSerial=432  startMsgs=68  nextFree=816  maxMsg=65468");
    Queues expected = queued;
    expected[ProcessId::Talvane] = {430, 211};
    expectQueues(expected);
    EXPECT_TRUE(faults.empty()) << faultText();
}

// How another process of the suite leaves the area when it is killed inside its compaction
// (remember the serial, reset, put the serial back, re-queue queue by queue from its private
// copy): whatever is still linked is read as it is, without a fault, and the store is whole
// again for the next messages.
struct TheirDeath {
    const char* when;
    // Applied to the exhausted store that they were compacting; `area` re-queues as they do.
    std::function<void(NamedSharedMemory& raw, A& area, const Queues& before)> leave;
    Queues left;             // what is still queued afterwards
    std::int32_t nextSerial;  // the counter they leave
};
void PrintTo(const TheirDeath& d, std::ostream* os) { *os << d.when; }

void theirReset(NamedSharedMemory& raw, int queuesDone, bool whole) {
    const auto set = [&raw](std::size_t at, std::int32_t v) { std::memcpy(raw.data() + at, &v, 4); };
    for (std::int32_t p = 0; p < queuesDone; ++p) {
        set(A::headOffset(p), -1);
        set(A::tailOffset(p), -1);
    }
    if (!whole) return;
    set(A::kNextSerialOffset, 111);
    set(A::kNextFreeOffset, 0);
}

void requeue(A& area, ProcessId to, const std::vector<std::int32_t>& serials) {
    for (const std::int32_t serial : serials) {
        CMessage m;
        m.setTo(to);
        m.setFrom(ProcessId::Dirvo);
        m.setOp(2);
        m.setSerial(serial);
        area.Enqueue(m, false);
    }
}

class TheirCompactionKilled : public MessageAreaCompactionTest, public ::testing::WithParamInterface<TheirDeath> {};

TEST_P(TheirCompactionKilled, WhatIsLeftIsReadWithoutAFaultAndTheStoreIsWholeAgain) {
    const TheirDeath& death = GetParam();
    const Queues before = exhaustedStore([](int i) { return i % 40 == 39; });  // 8 left, 2-3 a queue
    NamedSharedMemory raw = rawArea();
    death.leave(raw, area, before);
    faults.clear();
    dieHoldingTheMutex();

    EXPECT_EQ(area.Status('H', 0).substr(0, 22), "nextMessageSerial=" + std::to_string(death.nextSerial) + " ");
    for (const ProcessId q : kReceivers) {
        const auto it = death.left.find(q);
        EXPECT_EQ(serialsShown(q), it == death.left.end() ? std::vector<std::int32_t>{} : it->second)
            << ProcessName(toInt(q));
    }
    // Room for all 320 slots less what is still queued: the store is compacted as needed.
    std::size_t live = 0;
    for (const auto& [q, serials] : death.left) live += serials.size();
    std::vector<std::int32_t> sent;
    for (int i = 0; i < 330; ++i) {
        const std::int32_t serial = send(ProcessId::Imvex, ProcessId::Parlo);
        if (serial == 0) break;
        sent.push_back(serial);
    }
    EXPECT_EQ(sent.size(), 320 - live);
    EXPECT_EQ(drain(ProcessId::Parlo), sent);
    EXPECT_EQ(faultText().find("Message area fault"), std::string::npos) << faultText();
}

// Kept of the exhausted store (i % 40 == 39): Imvex 150, 270, 390; Talvane 190, 310, 430;
// Sifra 230, 350.
INSTANTIATE_TEST_SUITE_P(
    TheirDeaths, TheirCompactionKilled,
    ::testing::Values(
        TheirDeath{"in their reset, two queues emptied, the counter not yet",
                   [](NamedSharedMemory& raw, A&, const Queues&) { theirReset(raw, 2, false); },
                   {{ProcessId::Talvane, {190, 310, 430}}, {ProcessId::Sifra, {230, 350}}}, 431},
        TheirDeath{"in their reset, a head emptied, its tail not",
                   [](NamedSharedMemory& raw, A&, const Queues&) {
                       theirReset(raw, 2, false);
                       const std::int32_t none = -1;
                       std::memcpy(raw.data() + A::headOffset(2), &none, 4);
                   },
                   {{ProcessId::Sifra, {230, 350}}}, 431},
        TheirDeath{"after their reset, the counter at 111",
                   [](NamedSharedMemory& raw, A&, const Queues&) { theirReset(raw, 5, true); }, {}, 111},
        TheirDeath{"re-queueing, the first queue done",
                   [](NamedSharedMemory& raw, A& area, const Queues& before) {
                       theirReset(raw, 5, true);
                       const std::int32_t serial = 431;
                       std::memcpy(raw.data() + A::kNextSerialOffset, &serial, 4);
                       requeue(area, ProcessId::Imvex, before.at(ProcessId::Imvex));
                   },
                   {{ProcessId::Imvex, {150, 270, 390}}}, 431}),
    [](const ::testing::TestParamInfo<TheirDeath>& info) {
        std::string name;
        for (const char* p = info.param.when; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace talvane
