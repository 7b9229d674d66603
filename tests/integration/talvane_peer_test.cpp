// Drives a real headless Talvane through talvane-peer over the real shared memory, as the
// coordinator of the suite would.

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/station_files.h"
#include "support/talvane_with_peer.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

using test::TalvaneWithPeer;

TEST_F(TalvaneWithPeer, AttachesAndAnswersIdentify) {
    EXPECT_NE(talvane->stdoutSoFar().find(" Dirvo has allocated shared memory\n"), std::string::npos);

    const Finished f = peer({"send talvane Identify", "wait op=talvane.Identify serial=last",
                             "expect from=talvane error=0"});
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_TRUE(waitForOutput(*talvane, "Received message from Dirvo: op=Identify serial="));
}

TEST_F(TalvaneWithPeer, LogOperationsCloseOpenAndMoveTheLog) {
    const std::string logs = station.file("logs");
    std::filesystem::create_directory(logs);
    Finished f = peer({"send talvane NoOp", "send talvane LogClose", "send talvane LogOpen",
                       "logdir talvane night " + logs + " 23 10"});
    ASSERT_EQ(f.status, 0) << f.out << f.err;
    ASSERT_TRUE(waitForOutput(*talvane, "Log file close"));
    ASSERT_TRUE(waitForOutput(*talvane, "op=Log directory change"));

    EXPECT_EQ(stopTalvane().status, 0);

    // The first file was ended by Log close; the last one, in the new directory, by SIGTERM.
    bool movedLogEnded = false;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.substr(name.size() - 9), "night.txt") << name;
        const auto lines = test::readLines(entry.path());
        movedLogEnded = !lines.empty() && lines.back().substr(9) == "* END OF LOG *";
    }
    EXPECT_TRUE(movedLogEnded);
}

TEST(TalvaneStandAlone, WithoutTheAreaTalvaneSaysSoAndRuns) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), {kTalvane, "--headless"});
    ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every"));
    EXPECT_NE(talvane.stdoutSoFar().find(" Talvane is running stand-alone\n"), std::string::npos);
    talvane.signal(SIGTERM);
    const Finished f = talvane.wait();
    EXPECT_EQ(f.status, 0);
    // The box, and nothing but what is real and what is simulated after it.
    const std::string box = "[information] Unable to attach message area; error 1\n    Talvane will operate stand-alone\n";
    EXPECT_EQ(f.err.substr(0, box.size()), box);
    EXPECT_EQ(f.err.substr(box.size()).rfind("talvane: Board: simulated", 0), 0u) << f.err;
}

}  // namespace
}  // namespace talvane
