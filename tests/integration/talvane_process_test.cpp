// Runs the real programs as an operator would: headless Talvane in a station directory, the
// debug viewer beside it, a second copy, and the two ways of ending it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kDebugView;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

// Returns the path of the last entry whose name starts with "Talvane_" and is exactly as long as
// "Talvane_YYYYMMDDhhmmss.txt" (8 + 14 + 4 = 26 characters), or an empty string when no entry
// matches; only the length is checked, not the digits, and directory order decides which of
// several matches is returned.
std::string onlyLogFile(const std::string& dir) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // rfind from position 0 can match only at index 0, so this is a prefix test.
        if (name.rfind("Talvane_", 0) == 0 && name.size() == std::string("Talvane_YYYYMMDDhhmmss.txt").size())
            found = e.path().string();
    }
    // A fresh station directory is expected to hold one such log, so the tests read whatever this
    // returns.
    return found;
}

// Each step relies on the one before it: the viewer reads the area the first copy made, the second
// copy is refused only while the first still runs, and the second view is compared with the first
// before SIGTERM ends the run.
TEST(TalvaneProcess, HeadlessStartUpDebugViewSecondCopyAndSigterm) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), {kTalvane, "--headless", "/DELAY:0"});
    // ASSERT ends the test when the start-up line never appears, since every later step needs a
    // running first copy.
    ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every"));

    Process viewer(station.path(), {kDebugView});
    // The viewer prints and exits by itself, so waiting on it gives its whole output.
    const Finished view = viewer.wait();
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_NE(view.out.find("  Starting Talvane v1.63  12/8/14\n"), std::string::npos) << view.out;
    EXPECT_NE(view.out.find("USER objects (threads): "), std::string::npos);
    // The figures under the names of what Linux measures.
    const std::string figures = view.out.substr(view.out.find("Working set"));
    // Each run of digits becomes N, so "1234 bytes" compares as "N bytes" and only the wording and
    // order of the five lines are checked.
    EXPECT_EQ(std::regex_replace(figures, std::regex("[0-9]+"), "N"),
              "Working set minimum (resident now): N bytes\nWorking set maximum (resident peak): N bytes\n"
              "GDI objects (open file descriptors): N\nUSER objects (threads): N\nHeap allocated since start: N bytes\n");

    // A second copy in the same station directory, while the first still runs.
    Process second(station.path(), {kTalvane, "--headless"});
    const Finished refused = second.wait();
    // The refusal is exit status 1, with the exact stderr text and nothing on stdout.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "[error] Another copy of Talvane is already running\n    \n    This copy exits\n");
    EXPECT_EQ(refused.out, "");

    // The second copy left the first one's debug area alone.
    const Finished again = Process(station.path(), {kDebugView}).wait();
    // The expected text is the first view's part before "Working set", joined to the second view's
    // own figures, so the header must be unchanged while the figures may differ.
    EXPECT_EQ(again.out, view.out.substr(0, view.out.find("Working set")) +
                             again.out.substr(again.out.find("Working set")));

    // SIGTERM must give exit status 0 and a log whose last line is the end marker.
    talvane.signal(SIGTERM);
    const Finished ended = talvane.wait();
    EXPECT_EQ(ended.status, 0);
    const auto lines = test::readLines(onlyLogFile(station.path()));
    ASSERT_GE(lines.size(), 2u);
    // substr(9) drops a nine-character prefix of each log line and compares only the message text
    // after it.
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");
    EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
}

// The same start as above, but SIGINT: status 0, the first line written, and any last line other
// than the end marker.
TEST(TalvaneProcess, SigintClosesWithoutEndingTheLog) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), {kTalvane, "--headless"});
    ASSERT_TRUE(waitForOutput(talvane, "Talvane log will be written every"));
    talvane.signal(SIGINT);
    EXPECT_EQ(talvane.wait().status, 0);
    // The pending lines were written, but the log was not ended.
    const auto lines = test::readLines(onlyLogFile(station.path()));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");
    // NE rather than EQ on another text: the test does not fix which pending line comes last.
    EXPECT_NE(lines.back().substr(9), "* END OF LOG *");
}

TEST(TalvaneProcess, EveryProgramAnswersHelp) {
    test::TempDir dir;
    // Both programs must exit 0 on --help and print text that begins with "Usage: ".
    for (const auto& program : {kTalvane, kDebugView}) {
        const Finished f = Process(dir.path(), {program, "--help"}).wait();
        EXPECT_EQ(f.status, 0) << program;
        EXPECT_EQ(f.out.rfind("Usage: ", 0), 0u) << program;
    }
    // An unknown option gives exit status 2, apart from the 1 used for start-up failures.
    EXPECT_EQ(Process(dir.path(), {kTalvane, "--bogus"}).wait().status, 2);
}

// On Linux the help keeps Linux's words, and says which build a Windows station needs.
TEST(TalvaneProcess, HelpSpeaksOfLinuxAndOfTheWindowsStationsBuild) {
    test::TempDir dir;
    // Each row pairs a program with a passage that must appear somewhere in its --help output;
    // find allows the passage anywhere.
    const struct {
        std::string program;
        const char* says;
    } cases[] = {
        {kTalvane, "With the window or headless, SIGTERM ends like OK (log ended), SIGINT and SIGHUP like\n"},
        {kTalvane, "On Linux without a display (no DISPLAY or WAYLAND_DISPLAY), talvane runs headless.\n"},
        {kTalvane,
         "Which build a Windows station needs: its vendor libraries are 32-bit, so the 32-bit\n"
         "talvane.exe is the one to put in the old program's place. It loads OLDAAPI32.dll,\n"
         "PiUsb.dll and, with --wheel=fli, libfli.dll at run time; talvane --check-config in the\n"
         "station directory shows what it found.\n"},
        {kDebugView, "It stays readable after\nTalvane has ended (until the next start clears it)"},
    };
    for (const auto& c : cases) {
        const Finished f = Process(dir.path(), {c.program, "--help"}).wait();
        // On failure the message shows the program, the missing passage and the whole help text.
        EXPECT_NE(f.out.find(c.says), std::string::npos) << c.program << " lacks: " << c.says << "\n" << f.out;
    }
}

// No control file is copied here, so start-up fails with status 1, yet the log it began still ends
// with the end marker.
TEST(TalvaneProcess, MissingControlFileEndsStartUpWithTheLogEnded) {
    test::TempDir station;
    const Finished f = Process(station.path(), {kTalvane, "--headless"}).wait();
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("[error] Unable to read, or errors in, control file TalvaneControlFile.txt\n    Exiting\n"),
              std::string::npos)
        << f.err;
    const auto lines = test::readLines(onlyLogFile(station.path()));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
}

// --check-config reads each example by path and must exit 0 with output that begins with
// "Apparatus is type " and names a filter type.
TEST(TalvaneProcess, CheckConfigAcceptsEveryExampleWithoutAWord) {
    test::TempDir dir;
    for (const char* example :
         {"quenar-skyscan", "nordal-halden-wheel", "nordal-two-position", "nordal-three-position"}) {
        const Finished f = Process(dir.path(), {kTalvane, "--check-config", test::exampleControlFile(example)}).wait();
        EXPECT_EQ(f.status, 0) << example << "\n" << f.out;
        // rfind from 0 compared with npos passes only when the output begins with the text.
        EXPECT_NE(f.out.rfind("Apparatus is type ", 0), std::string::npos) << example << "\n" << f.out;
        EXPECT_NE(f.out.find("Filter type is "), std::string::npos) << f.out;
    }
    // Nothing of a running Talvane was made: no log file, no debug area.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("std", 0), 0u) << entry.path();
    // TALVANE_IPC_NAMESPACE must be set in the test environment, because std::string is built from
    // getenv's result; the shared-memory name joins it, the directory's own name and
    // ".TalvaneDebug".
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + std::string(getenv("TALVANE_IPC_NAMESPACE")) + "." +
                                         std::filesystem::path(dir.path()).filename().string() + ".TalvaneDebug"));
}

// The example file with an unknown keyword and a bad value appended still exits 0, and the faults
// are listed in file order; a file holding only a comment line exits 1.
TEST(TalvaneProcess, CheckConfigListsFaultsAndRefusesMissingKeywords) {
    test::TempDir dir;
    const std::string faulty = dir.file("faulty.txt");
    std::filesystem::copy_file(test::exampleControlFile(), faulty);
    // The temporary stream closes at the end of this statement, so the appended lines are on disk
    // before the process reads the file.
    std::ofstream(faulty, std::ios::app) << "NoSuchKeyword 1\nPHType x\n";
    Finished f = Process(dir.path(), {kTalvane, "--check-config", faulty}).wait();
    EXPECT_EQ(f.status, 0) << f.out;
    const auto first = f.out.find("NoSuchKeyword");
    EXPECT_NE(first, std::string::npos) << f.out;
    EXPECT_LT(first, f.out.find("PHType x")) << f.out;

    const std::string empty = dir.file("empty.txt");
    std::ofstream(empty) << "// nothing\n";
    f = Process(dir.path(), {kTalvane, "--check-config", empty}).wait();
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.out.find("Unable to read, or errors in, control file " + empty), std::string::npos) << f.out;
}

// The viewer run in a directory where no Talvane has started exits 1 and reports the missing area
// on stderr.
TEST(TalvaneProcess, DebugViewWithoutTalvaneSaysSo) {
    test::TempDir dir;
    const Finished f = Process(dir.path(), {kDebugView}).wait();
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("no debug area"), std::string::npos);
}

}  // namespace
}  // namespace talvane
