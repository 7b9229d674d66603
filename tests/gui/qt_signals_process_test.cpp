// The termination signals reach a windowed Talvane (offscreen Qt) as they reach a headless
// one: SIGTERM ends the log as OK does, SIGHUP and SIGINT write the pending lines as Cancel
// does, and any of the three during the start-up delay ends Talvane before it starts.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/log_assertions.h"
#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kDebugView;
using test::kPeer;
using test::kTalvane;
using test::Occurrences;
using test::Process;

// Hang guard only: Talvane is waited for by what it shows, never by the clock.
constexpr auto kHangGuard = std::chrono::seconds{60};

// The windowed program: Process clears the display variables, so env puts the offscreen
// platform back just before exec (the pid stays Talvane's).
std::vector<std::string> windowedTalvane(std::vector<std::string> args = {}) {
    std::vector<std::string> all{"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", kTalvane};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

std::vector<std::string> logFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Talvane_", 0) == 0 && name.size() == std::string("Talvane_YYYYMMDDhhmmss.txt").size())
            found.push_back(e.path().string());
    }
    return found;
}

template <typename Condition>
bool waitUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

struct StopSignal {
    const char* name;
    int sig;
    bool endsLog;  // as OK does; else as Cancel does
};
void PrintTo(const StopSignal& s, std::ostream* os) { *os << s.name; }

class QtFrontEndSignals : public ::testing::TestWithParam<StopSignal> {};

// The window's loop is up once it has answered a request; that request's lines are still
// pending (the log is written every LogWriteFreq minutes), so only the close writes them.
TEST_P(QtFrontEndSignals, CloseTheWindowAsHeadlessDoes) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
    Process talvane(station.path(), windowedTalvane());
    ASSERT_TRUE(waitUntil([&] {
        return Process(station.path(), {kDebugView}).wait().out.find("Talvane log will be written every") !=
               std::string::npos;
    })) << talvane.stderrSoFar();
    const Finished asked = Process(station.path(), {kPeer, "--as", "imvex", "-e", "send talvane Identify", "-e",
                                                    "wait 30000 op=talvane.Identify serial=last", "-e",
                                                    "expect from=talvane error=0"})
                               .wait(kHangGuard);
    ASSERT_EQ(asked.status, 0) << asked.out << asked.err;
    ASSERT_TRUE(logFiles(station.path()).empty()) << "nothing is written before the close";

    talvane.signal(GetParam().sig);
    const Finished ended = talvane.wait(kHangGuard);
    EXPECT_EQ(ended.status, 0) << ended.err;

    const auto files = logFiles(station.path());
    ASSERT_EQ(files.size(), 1u) << "the log is written once, to one file";
    const auto lines = test::readLines(files[0]);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    EXPECT_EQ(Occurrences(all, "Received message from Imvex: op=Identify"), 1u) << all;
    if (GetParam().endsLog) {
        EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
        EXPECT_EQ(Occurrences(all, "END OF LOG"), 1u) << all;
    } else {
        EXPECT_EQ(Occurrences(all, "END OF LOG"), 0u) << all;
    }
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
}

INSTANTIATE_TEST_SUITE_P(Signals, QtFrontEndSignals,
                         ::testing::Values(StopSignal{"SIGTERM", SIGTERM, true}, StopSignal{"SIGHUP", SIGHUP, false},
                                           StopSignal{"SIGINT", SIGINT, false}),
                         [](const ::testing::TestParamInfo<StopSignal>& info) { return info.param.name; });

class QtFrontEndSignalsDuringDelay : public ::testing::TestWithParam<StopSignal> {};

// A stop during "/DELAY:" ends Talvane before its window or its log exists.
TEST_P(QtFrontEndSignalsDuringDelay, EndTalvaneAtOnce) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), windowedTalvane({"/DELAY:600"}));
    // The lock is taken just before the delay, with the stop signals already in hand.
    const std::string lock = "/dev/shm/" + test::namespaceOf(station.path()) + ".Talvane_SingleInstanceChecker";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(lock); }));
    talvane.signal(GetParam().sig);
    const Finished ended = talvane.wait(kHangGuard);  // a delay waited out fails here
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_TRUE(logFiles(station.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, QtFrontEndSignalsDuringDelay,
                         ::testing::Values(StopSignal{"SIGTERM", SIGTERM, true}, StopSignal{"SIGHUP", SIGHUP, false},
                                           StopSignal{"SIGINT", SIGINT, false}),
                         [](const ::testing::TestParamInfo<StopSignal>& info) { return info.param.name; });

}  // namespace
}  // namespace talvane
