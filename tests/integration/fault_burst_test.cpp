// Two peers flood Talvane at once through the real area: every request is answered exactly
// once, in order per sender, with its serial, while the store fills and is compacted over and
// over. The run time is printed for the record, not asserted.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::Process;

constexpr long long kPerPeer = 100000;
// Unanswered requests per peer: both windows together stay below the 320 slots of the store,
// so that Talvane's replies always find room (a refused reply is dropped).
constexpr int kWindow = 100;

class TwoPeerBurst : public test::TalvaneWithPeer {};

TEST_F(TwoPeerBurst, EveryRequestIsAnsweredOnceInOrderThroughCompactions) {
    const std::string burst = "burst talvane Identify " + std::to_string(kPerPeer) + " " + std::to_string(kWindow);
    const auto start = std::chrono::steady_clock::now();
    Process dirvo(station.path(), peerArgs({burst}, {"--as", "dirvo"}));
    Process sifra(station.path(), peerArgs({burst}, {"--as", "sifra"}));
    const Finished fromDirvo = dirvo.wait(std::chrono::seconds{60});
    const Finished fromSifra = sifra.wait(std::chrono::seconds{60});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(fromDirvo.status, 0) << fromDirvo.out << fromDirvo.err;
    ASSERT_EQ(fromSifra.status, 0) << fromSifra.out << fromSifra.err;
    std::cout << fromDirvo.out << fromSifra.out << "both bursts: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms\n";

    const std::regex summary(R"(sent=(\d+) answered=(\d+) in order, serials \d+\.\.\d+, compactions=(\d+))");
    long long compactions = 0;
    for (const Finished* f : {&fromDirvo, &fromSifra}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(f->out, m, summary)) << f->out;
        EXPECT_EQ(std::stoll(m[1]), kPerPeer);
        EXPECT_EQ(std::stoll(m[2]), kPerPeer);
        compactions += std::stoll(m[3]);
    }
    EXPECT_GT(compactions, 0) << "the store was never compacted";

    // Talvane's side: each serial the area gave out received once, each sender's in order.
    const Finished run = stopTalvane();
    EXPECT_EQ(run.status, 0);
    const std::string received = "Received message from ";
    const std::string identify = ": op=Identify serial=";
    std::map<std::string, std::vector<long long>> bySender;
    std::set<long long> serials;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto from = line.find(received);
        const auto op = line.find(identify);
        if (from == std::string::npos || op == std::string::npos) continue;
        const long long serial = std::stoll(line.substr(op + identify.size()));
        bySender[line.substr(from + received.size(), op - from - received.size())].push_back(serial);
        EXPECT_TRUE(serials.insert(serial).second) << "received twice: " << line;
    }
    ASSERT_EQ(serials.size(), static_cast<std::size_t>(2 * kPerPeer));
    EXPECT_EQ(*serials.begin(), 111);
    EXPECT_EQ(*serials.rbegin(), 111 + 2 * kPerPeer - 1) << "a serial was skipped";
    for (const auto& [sender, inArrival] : bySender) {
        EXPECT_EQ(inArrival.size(), static_cast<std::size_t>(kPerPeer)) << sender;
        EXPECT_TRUE(std::is_sorted(inArrival.begin(), inArrival.end())) << sender;
    }
    EXPECT_EQ(run.out.find("Message area fault"), std::string::npos);
}

}  // namespace
}  // namespace talvane
