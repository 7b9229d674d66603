// The real program given a control file that is a FIFO nobody writes to: both the check of
// the file and a headless start-up end at once with the open failure, instead of waiting in
// open() for a writer (where SIGTERM, ignored then, could not end them either), saying it is
// not a regular file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kTalvane;
using test::Process;

const std::string kNotAFile =
    "[warning] Error \"not a regular file\" occurred while searching for the Talvane control file "
    "'TalvaneControlFile.txt'\n";
const std::string kExiting = "[error] Unable to read, or errors in, control file TalvaneControlFile.txt\n    Exiting\n";

TEST(ControlFileProcess, FifoControlFileEndsCheckAndStartUpAtOnce) {
    test::TempDir station;
    ASSERT_EQ(mkfifo(station.file("TalvaneControlFile.txt").c_str(), 0600), 0);

    // Process::wait gives status -1 when the program is still waiting after its time limit.
    const Finished check = Process(station.path(), {kTalvane, "--check-config"}).wait();
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, kNotAFile + kExiting +
                             "Verdict on TalvaneControlFile.txt: refused (1 error, 0 warnings)\n");

    const Finished run = Process(station.path(), {kTalvane, "--headless", "/DELAY:0"}).wait();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(kNotAFile + kExiting), std::string::npos) << run.err;
    std::string logFile;
    for (const auto& e : std::filesystem::directory_iterator(station.path()))
        if (e.path().filename().string().rfind("Talvane_", 0) == 0) logFile = e.path().string();
    const auto lines = test::readLines(logFile);
    ASSERT_GE(lines.size(), 2u) << logFile;
    EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
    EXPECT_TRUE(std::filesystem::is_fifo(station.file("TalvaneControlFile.txt")));
}

}  // namespace
}  // namespace talvane
