// The operator is told what is real at every start and about words Talvane does not know;
// --require-real keeps a simulated station from starting at all.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kTalvane;
using test::Process;

// The start-up summary for the nordal-halden-wheel example, expected on standard error prefixed
// with "talvane: ", in the refusal indented by four spaces, and in the log after the settings
// report.
const char* const kSummary =
    "Board: simulated (TalvaneSim.txt)\n"
    "USB shutters and relays: simulated (TalvaneSim.txt)\n"
    "Colour wheel: simulated (TalvaneSim.txt)\n"
    "Pointing head link: simulated (pulse-driven head on the simulated board)\n";

// Copies the whole example into the temporary directory, overwriting any file already there.
void copyExample(const std::string& dir, const char* example) {
    std::filesystem::copy(std::string(TALVANE_SOURCE_DIR) + "/examples/" + example, dir,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// rfind at position 0 is a prefix test: any entry whose name begins with "Talvane_" counts as a
// log file.
bool hasLogFile(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("Talvane_", 0) == 0) return true;
    return false;
}

// Prefixes each newline-ended line; text after the last newline is dropped, so "a\nb" with "> "
// gives "> a\n".
std::string prefixed(const std::string& lines, const std::string& prefix) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t nl; (nl = lines.find('\n', from)) != std::string::npos; from = nl + 1)
        out += prefix + lines.substr(from, nl + 1 - from);
    return out;
}

TEST(TalvaneBackends, HeadlessStartSaysWhatIsRealAndReportsUnknownWords) {
    test::TempDir station;
    copyExample(station.path(), "nordal-halden-wheel");
    // "0" follows "/DELAY:" as its value, so only "stray" may be reported as unknown.
    Process talvane(station.path(), {kTalvane, "--headless", "stray", "/DELAY:", "0"});
    ASSERT_TRUE(test::waitForOutput(talvane, "Talvane log will be written every"));
    talvane.signal(SIGTERM);
    const Finished f = talvane.wait();
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.err.find("talvane: ignored unrecognised word on the command line: \"stray\" (see talvane --help)\n"),
              std::string::npos)
        << f.err;
    EXPECT_EQ(f.err.find("\"0\""), std::string::npos) << f.err;  // the delay's own digits
    EXPECT_NE(f.err.find(prefixed(kSummary, "talvane: ")), std::string::npos) << f.err;
    // The log has them too, echoed with their time, right after the settings report.
    const std::string lastReportLine = " Filter type is 4\n";
    const auto at = f.out.find(lastReportLine);
    ASSERT_NE(at, std::string::npos) << f.out;
    std::string following;
    std::size_t from = at + lastReportLine.size();
    // Takes the four log lines after the report; each begins with an eight-character time and a
    // space, nine characters cut before the text is joined.
    for (int i = 0; i < 4; ++i) {
        const std::size_t nl = f.out.find('\n', from);
        following += f.out.substr(from + 9, nl + 1 - from - 9);  // past "hh:mm:ss "
        from = nl + 1;
    }
    EXPECT_EQ(following, kSummary) << f.out;
}

TEST(TalvaneBackends, RequireRealRefusesASimulatedStationBeforeAnythingStarts) {
    test::TempDir station;
    copyExample(station.path(), "nordal-halden-wheel");
    // Refused with status 1 before any output or log file: standard output is empty and no
    // Talvane_ file is created.
    const Finished f = Process(station.path(), {kTalvane, "--headless", "--require-real"}).wait();
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err,
              "talvane: --require-real: not started, because the control file needs pieces that would not be real:\n" +
                  prefixed(kSummary, "    "));
    EXPECT_EQ(f.out, "");
    EXPECT_FALSE(hasLogFile(station.path()));
}

}  // namespace
}  // namespace talvane
