/*
 * Tests the main dialog on a headless window thread, a manual clock, simulated backends and a
 * message area that is never attached, so the dialog runs stand-alone. The fixture copies the
 * example control file into a temporary directory, makes that the current directory and points the
 * log there. OnInitDialog then reads that file by its plain name and writes the log file beside
 * it. Each test first runs OnInitDialog, then moves time with the window thread's advance or calls
 * a handler such as OnOK, OnCancel or OnMessage. It checks the log's items, the log file's lines,
 * the view and the prompt's boxes.
 */
#include "app/talvane_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "app/window_view.h"
#include "app/manual_controls.h"
#include "app/station_backends.h"
#include "config/station_settings.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "platform/precise_timer.h"
#include "messaging/listener.h"
#include "messaging/message_area.h"
#include "platform/clipboard.h"
#include "platform/headless_window_thread.h"
#include "platform/hires_counter.h"
#include "platform/operator_prompt.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class TalvaneDlgTest : public ::testing::Test {
protected:
    // The clock starts at a fixed system time, so the stamps in the log file are known; the
    // periodic test expects them to begin "[UTC 2014-12-8". The 3 passed to the dialog is the
    // start-up delay the report gives as "Startup delay was 3 sec".
    TalvaneDlgTest()
        : clock(std::chrono::system_clock::time_point{seconds{1418031005}}),
          window(clock),
          log(clock),
          backends({}, clock),
          preciseTimer(clock),
          dlg({window, view, prompt, log, area, backends, preciseTimer, 3}) {
        // The directory is set before OnInitDialog opens the log, so the file lands in the
        // temporary directory where fileLines looks for it.
        log.editFiles([&](LogFiles& f) { f.directory = dir.path(); });
        test::copyExampleControlFile(dir.path());
        // The previous directory is kept so the destructor can go back to it once the test ends.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    ~TalvaneDlgTest() override { std::filesystem::current_path(previous_); }
    // The texts of every log item in order, including lines not yet written to the file.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& item : log.items()) out.push_back(item.text);
        return out;
    }
    // Reads the file under the name built for the log. That name stays set after OK clears
    // fileName.
    std::vector<std::string> fileLines() const { return test::readLines(dir.file(log.files().builtName)); }

    // Members are built in the order they are declared. dir therefore exists before the
    // constructor's body uses it, and dlg comes after everything it refers to, so it is destroyed
    // before any of them.
    test::TempDir dir;
    ManualClock clock;
    HeadlessWindowThread window;
    HeadlessView view;
    RecordingPrompt prompt;
    StationLog log;
    CMessageArea area;  // not attached: stand-alone
    SimulatedBackends backends;
    ManualPreciseTimer preciseTimer;
    CTalvaneDlg dlg;
    std::filesystem::path previous_;
};

TEST_F(TalvaneDlgTest, StartUpWritesItsReportInOrder) {
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(view.caption(), "Talvane v1.63  12/8/14");
    EXPECT_EQ(view.icon(), 128);
    ASSERT_EQ(view.systemMenu().size(), 1u);
    EXPECT_EQ(view.systemMenu()[0], std::make_pair(16, std::string("&About Talvane...")));

    const auto lines = texts();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Starting Talvane v1.63  12/8/14");
    EXPECT_EQ(lines[1], "Startup delay was 3 sec");
    // rfind with position 0 only matches at the start, so this checks a prefix and ignores the
    // process number.
    EXPECT_EQ(lines[2].rfind("Process ID=", 0), 0u);
#ifdef _WIN32
    // The system's performance counter: 10 MHz under wine, the machine's own elsewhere.
    const std::int64_t hz = hiresCounterFrequency().value_or(0);
    char mhz[48];
    std::snprintf(mhz, sizeof mhz, "%lld.%06lld", static_cast<long long>(hz / 1000000),
                  static_cast<long long>(hz % 1000000));
#else
    const std::string mhz = "1000.000000";  // CLOCK_MONOTONIC counts nanoseconds
#endif
    EXPECT_EQ(lines[3], "High-resolution performance counter is available; frequency is " + std::string(mhz) + " MHz");
    EXPECT_EQ(lines[4], "Talvane is running stand-alone");
    EXPECT_EQ(lines[5], "Reading parameter file TalvaneControlFile.txt");
    EXPECT_EQ(lines[6], "Apparatus is type 2 (Nordal)");
    EXPECT_EQ(lines.back(), "Talvane log will be written every " + std::to_string(dlg.logWriteFreq()) + " msec");
    EXPECT_TRUE(prompt.boxes.empty());
    ASSERT_NE(dlg.station().listener(), nullptr);
    EXPECT_TRUE(dlg.station().listener()->running());

    const LogFiles files = log.files();
    EXPECT_EQ(files.fileName, files.builtName);
    // Only the length is checked, since the digits depend on the clock.
    EXPECT_EQ(files.fileName.size(), std::string("Talvane_YYYYMMDDhhmmss.txt").size());
    EXPECT_EQ(dlg.logStartTime().year, files.nameTime.year);
}

TEST_F(TalvaneDlgTest, WhatIsRealFollowsTheSettingsReportAndIsKeptForTheWindow) {
    ASSERT_TRUE(dlg.OnInitDialog());
    const auto lines = texts();
    const std::vector<std::string> report = StationSettingsReport(dlg.station().params());
    // The backend summary must follow straight after the last line of the settings report.
    const auto last = std::find(lines.begin(), lines.end(), report.back());
    ASSERT_NE(last, lines.end());
    const std::vector<std::string> summary = {
        "Board: simulated (built-in defaults)",
        "USB shutters and relays: simulated (built-in defaults); not used by this control file",
        "Colour wheel: simulated (built-in defaults); not used by this control file",
        "Pointing head link: none (no pointing head); not used by this control file"};
    // At least five lines from last: the report's last line plus the four summary lines taken from
    // last + 1 up to, but not including, last + 5.
    ASSERT_GE(lines.end() - last, 5);
    EXPECT_EQ(std::vector<std::string>(last + 1, last + 5), summary);
    ASSERT_EQ(dlg.station().backendSummary().size(), summary.size());
    for (std::size_t i = 0; i < summary.size(); ++i) EXPECT_EQ(dlg.station().backendSummary()[i].line(), summary[i]);
    // The status area lists the same, piece by piece.
    std::vector<std::string> shown;
    for (const StatusField& f : StatusFields(view.status()))
        if (f.key.rfind("backend", 0) == 0) shown.push_back(f.label + ": " + f.value);
    EXPECT_EQ(shown, summary);
}

TEST_F(TalvaneDlgTest, ManualControlsShowTheirStartingValues) {
    dlg.OnInitDialog();
    // The hidden serial controls: inter-character, per-character and additional time-outs.
    EXPECT_EQ(view.fieldText(1029), "104");
    EXPECT_EQ(view.fieldText(1030), "20");
    EXPECT_EQ(view.fieldText(1031), "10");
    // The test-log button adds its own line to the log.
    dlg.station().manual().OnTestLog();
    EXPECT_EQ(log.items().back().text, "Line 0100 added to the log for debugging only");
}

// The status area learns at start-up that the station is simulated and stand-alone and where
// the log goes, and after a request that the log went elsewhere.
TEST_F(TalvaneDlgTest, StatusShowsTheStationAndFollowsTheLogFile) {
    ASSERT_TRUE(dlg.OnInitDialog());
    const StationStatus& status = view.status();
    EXPECT_TRUE(status.simulated);
    EXPECT_FALSE(status.attached);
    EXPECT_EQ(status.logDirectory, dir.path());
    EXPECT_EQ(status.logFile, log.files().fileName);
    EXPECT_FALSE(status.logFile.empty());

    log.editFiles([](LogFiles& f) {
        f.directory = "/elsewhere";
        f.fileName = "Talvane_moved.txt";
    });
    // A WM_USER message makes the dialog pass the log's current directory and file name on to the
    // status.
    dlg.OnMessage(WM_USER, 0, 0);
    EXPECT_EQ(view.status().logDirectory, "/elsewhere");
    EXPECT_EQ(view.status().logFile, "Talvane_moved.txt");
}

TEST_F(TalvaneDlgTest, ReferenceListIsSortedAndCarriesBodyNumbers) {
    dlg.OnInitDialog();
    // The names are in alphabetical order and the body numbers are not in order, so the list is
    // sorted by name.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Jupiter", 5}, {"Mars", 4},  {"Mercury", 1}, {"Moon", 10},  {"Neptune", 8},
        {"Pluto", 9},   {"Saturn", 6}, {"Sun", 11},    {"Uranus", 7}, {"Venus", 2}};
    EXPECT_EQ(view.referenceList(), expected);
    EXPECT_EQ(dlg.referenceBody(), 0);
}

TEST_F(TalvaneDlgTest, TimerOneWritesTheLogPeriodically) {
    dlg.OnInitDialog();
    const milliseconds period{dlg.logWriteFreq()};
    // One millisecond short of the period, nothing has been written yet; the last millisecond
    // brings the first write.
    window.advance(period - milliseconds{1});
    EXPECT_FALSE(std::filesystem::exists(dir.file(log.files().fileName)));
    window.advance(milliseconds{1});
    auto lines = fileLines();
    ASSERT_FALSE(lines.empty());
    // Each file line carries nine leading characters before the item's text, so those are dropped
    // before comparing.
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");

    // A tick with only the marker left writes one stamp line.
    const std::size_t before = lines.size();
    window.advance(period);
    lines = fileLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().rfind("[UTC 2014-12-8  ", 0), 0u);
}

TEST_F(TalvaneDlgTest, ControlFileSettingsReachTheWindowAndTheLog) {
    // Appended settings override the example's. The 500 does not reach the dialog as given: it
    // reports 300000 msec. DisableHRPC 1 turns off the high-resolution counter, and AzCorr becomes
    // the pointing head's azimuth offset.
    std::ofstream(dir.file("TalvaneControlFile.txt"), std::ios::app) << "LogWriteFreq 500\nDisableHRPC 1\nAzCorr 1.5\n";
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_FALSE(window.quitRequested());
    EXPECT_EQ(dlg.logWriteFreq(), 300000);
    EXPECT_FALSE(dlg.hiresAvailable());
    EXPECT_EQ(dlg.station().pointing().state().azimuthOffset, 1.5);
    const auto lines = texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "High-resolution performance counter has been disabled by Talvane control file"),
              lines.end());
    EXPECT_EQ(lines.back(), "Talvane log will be written every 300000 msec");
}

TEST_F(TalvaneDlgTest, UnreadableControlFileEndsTheProgramWithTheLogEnded) {
    // With no control file, start-up is fatal. The second box names the file, the log ends with
    // its end marker, no timer is left running and there is no listener.
    std::filesystem::remove(dir.file("TalvaneControlFile.txt"));
    dlg.OnInitDialog();
    EXPECT_EQ(window.quitResult(), kDialogFatal);
    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[1].text, "Unable to read, or errors in, control file TalvaneControlFile.txt\nExiting");
    EXPECT_EQ(prompt.boxes[1].icon, PromptIcon::Error);
    const auto lines = fileLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2].substr(9),
              "Unable to read, or errors in, control file TalvaneControlFile.txt ... Exiting");
    EXPECT_EQ(lines.back().substr(9), "* END OF LOG *");
    EXPECT_EQ(window.timerCount(), 0);
    EXPECT_EQ(dlg.station().listener(), nullptr);
}

// A local clipboard is given to the log, so it must be taken back at the end, before the clipboard
// goes out of scope while the fixture's log still lives.
TEST_F(TalvaneDlgTest, CancelClosesWithoutEndingTheLog) {
    MemoryClipboard clipboard;
    log.setClipboard(&clipboard);
    dlg.OnInitDialog();
    log.LogLine("the last line before Cancel");
    dlg.OnCancel();
    EXPECT_TRUE(window.quitRequested());
    EXPECT_EQ(window.quitResult(), kDialogCancel);
    EXPECT_FALSE(log.files().fileName.empty());
    // Cancel ends the program without adding the end-of-log item.
    EXPECT_NE(log.items().back().text, StationLog::kEndOfLog);

    // Every pending line reaches the file, but the log reads as not ended, and the clipboard
    // is left alone.
    const auto lines = fileLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");
    EXPECT_EQ(lines.back().substr(9), "the last line before Cancel");
    EXPECT_EQ(clipboard.text(), "");
    log.setClipboard(nullptr);
}

// OK writes the end marker and then clears the log's file name.
TEST_F(TalvaneDlgTest, OkEndsTheLog) {
    dlg.OnInitDialog();
    dlg.OnOK();
    EXPECT_EQ(window.quitResult(), kDialogOk);
    EXPECT_EQ(fileLines().back().substr(9), "* END OF LOG *");
    EXPECT_TRUE(log.files().fileName.empty());
}

}  // namespace
}  // namespace talvane
