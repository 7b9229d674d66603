// A day of station work in seconds: Talvane on the manual clock, a request from the
// coordinator every 15 simulated seconds through the listener and the dispatcher, the colour
// wheel, shutter, relay and pointing head moving, the log written by timer 1. Whatever one
// request or one flush leaks shows up as growth between the first hour and the last.

#include <malloc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process_figures.h"
#include "sim/simulated_station.h"
#include "station_rig.h"

namespace talvane {
namespace {

using namespace std::chrono_literals;

struct Footprint {
    std::size_t heapInUse = 0;  // bytes the allocator has handed out and not had back
    std::uint32_t descriptors = 0;
};

// The simulated board keeps a history of its writes for tests (bounded, but it would fill over
// the day): emptied at every sample, so that only Talvane's own memory is compared.
Footprint footprint(test::StationRig& rig) {
    rig.backends.station()->board().clearEvents();
    return {mallinfo2().uordblks, readProcessFigures().gdiObjects};
}

// One request of the coordinator's round, its parameters filled in.
struct Request {
    MessageOp op;
    void (*fill)(CMessage&, int round);
};

const Request kRound[] = {
    {MessageOp::Identify, nullptr},
    {MessageOp::State, nullptr},
    {MessageOp::Filter,
     [](CMessage& m, int round) {
         m.setInt32At(0, 1);             // the filter changer, here the colour wheel
         m.setInt32At(4, round % 5);     // its five positions in turn
     }},
    {MessageOp::Shutter, [](CMessage& m, int round) { m.setInt32At(4, round % 2); }},
    {MessageOp::Relay, [](CMessage& m, int round) { m.setInt32At(4, round % 2); }},
    {MessageOp::PointingHead,
     [](CMessage& m, int round) {
         m.setDoubleAt(0, 100 + round % 40);
         m.setDoubleAt(8, 20 + round % 10);
     }},
};

TEST(Soak, ADayOfRequestsLeavesMemoryAndDescriptorsAsAfterTheFirstHour) {
    // A request every 15 s and a log write every minute: some 900 of each kind of request and
    // 1400 flushes between the two samples, so that one leaked allocation (at least 32 bytes)
    // in any of them adds 29 KB or more, far above what the allocator's caches of freed
    // blocks make the figure wander by (a few KB).
    constexpr auto kRequestPeriod = 15s;
    constexpr int kRequestsPerHour = 3600 / 15;
    constexpr std::size_t kAllowedGrowth = 16 * 1024;
    test::StationRig rig("nordal-halden-wheel", "LogWriteFreq 60000");
    ASSERT_TRUE(rig.dlg->OnInitDialog());
    ASSERT_TRUE(rig.prompt.boxes.empty());
    const std::string logFile = rig.logFile();

    constexpr int kRoundSize = static_cast<int>(std::size(kRound));
    Footprint afterFirstHour;
    Footprint atEnd;
    int replies = 0;
    for (int n = 0; n < 24 * kRequestsPerHour; ++n) {
        const Request& r = kRound[n % kRoundSize];
        ASSERT_TRUE(rig.send(r.op, [&](CMessage& m) {
            if (r.fill) r.fill(m, n / kRoundSize);
        })) << "request " << n;
        rig.window.advance(kRequestPeriod);
        while (const auto reply = rig.reply()) {
            ++replies;
            ASSERT_EQ(reply->error(), 0) << "op " << reply->op() << " at request " << n;
        }
        // Sampled every hour on the minute, when timer 1 has just written the log and emptied
        // the list; the first hour's figures are the reference.
        if ((n + 1) % kRequestsPerHour != 0) continue;
        const Footprint now = footprint(rig);
        if (n + 1 == kRequestsPerHour) afterFirstHour = now;
        atEnd = now;
    }

    // Identify, State, Filter and PointingHead are answered; Shutter and Relay are not.
    EXPECT_EQ(replies, 24 * kRequestsPerHour * 4 / kRoundSize);
    EXPECT_TRUE(rig.prompt.boxes.empty());
    EXPECT_LE(rig.log.size(), 2u);
    EXPECT_LE(atEnd.heapInUse, afterFirstHour.heapInUse + kAllowedGrowth)
        << "in use after the first hour " << afterFirstHour.heapInUse << ", after 24 hours " << atEnd.heapInUse;
    EXPECT_EQ(atEnd.descriptors, afterFirstHour.descriptors);
    ::testing::Test::RecordProperty("heap_in_use_hour_1", std::to_string(afterFirstHour.heapInUse));
    ::testing::Test::RecordProperty("heap_in_use_hour_24", std::to_string(atEnd.heapInUse));
    ::testing::Test::RecordProperty("descriptors", std::to_string(atEnd.descriptors));
    // The log kept up: the last request is in the file.
    const std::string text = test::readFile(logFile);
    EXPECT_NE(text.find("Received message from Dirvo: op=PointingHead serial=" + std::to_string(rig.lastSerial)),
              std::string::npos);
}

}  // namespace
}  // namespace talvane
