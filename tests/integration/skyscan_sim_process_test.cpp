// The skyscan-sim program as a separate process: its command line, its device link, the
// control FIFO, and a clean end on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "skyscan_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

// The simulator binary, found under the build tree whose directory is fixed at compile time by
// TALVANE_BIN_DIR.
const std::string kSkyScanSim = std::string(TALVANE_BIN_DIR) + "/src/skyscan-sim";

// Help exits with 0 and lists the --control option on standard output; a speed that is not a
// number is refused with status 2 and a message on standard error.
TEST(SkyScanSimProgram, HelpAndBadOptions) {
    test::TempDir dir;
    test::Process help(dir.path(), {kSkyScanSim, "--help"});
    const test::Finished shown = help.wait();
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("--control PATH"), std::string::npos);

    test::Process bad(dir.path(), {kSkyScanSim, "--speed", "fast"});
    const test::Finished refused = bad.wait();
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("bad value for --speed"), std::string::npos);
}

TEST(SkyScanSimProgram, ServesOnItsLinkTakesControlLinesAndCleansUpOnSigterm) {
    test::TempDir dir;
    const std::string linkPath = dir.file("skyscan");
    const std::string fifoPath = dir.file("control");
    test::Process sim(dir.path(), {kSkyScanSim, "--skyscan4", "--link", linkPath, "--control", fifoPath});
    // The first line on standard output is the device name, so waiting for its newline means the
    // whole name has arrived.
    ASSERT_TRUE(test::waitForOutput(sim, "\n"));
    std::string device = sim.stdoutSoFar();
    // Drops that newline so the text can be compared with the link's target; this assumes nothing
    // was printed before the name.
    device.pop_back();
    EXPECT_EQ(std::filesystem::read_symlink(linkPath).string(), device);

    ManualClock clock;
    StationLog log(clock);
    std::vector<std::string> lines;
    log.setLineSink([&](const LogItem& item) { lines.push_back(item.text); });
    ControlParameters params;
    test::useRoomyLine(params);
    params.SkyScan_model = 4;
    SkyScanLink link(log);
    SkyScanHead head(link, SkyScanHeadSettings::from(params));
    // Only 19 characters of PHCommPort are used: the temporary link path is too long, the
    // device name is not.
    ASSERT_LE(device.size(), 19u);
    // Connects through the short device name, not the link, and must return 0; the identification
    // line then shows the simulator answered as a SkyScan4.
    ASSERT_EQ(head.InitSkyScan(device, false, SkyScanHeadSettings::from(params)), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Identification string = \"SkyScan4 simulator (skyscan-sim)\""),
              lines.end());

    { std::ofstream(fifoPath) << "s-reply 0\n"; }
    // The simulator reads the FIFO on its own, so the changed reply may not be in effect at the
    // first query; up to 50 queries are made, and the loop stops early only on -4.
    int result = 0;
    for (int attempt = 0; attempt < 50 && result != -4; ++attempt) {
        float az = 0, ze = 0;
        std::int32_t s1 = 0, s2 = 0;
        result = head.QuerySkyScan(az, ze, s1, s2);
    }
    EXPECT_EQ(result, -4);

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait().status, 0);
    // symlink_status looks at the link itself, so a link left dangling still counts as existing
    // and fails this check.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath)));
    EXPECT_FALSE(std::filesystem::exists(fifoPath));
}

}  // namespace
}  // namespace talvane
