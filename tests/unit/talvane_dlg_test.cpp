#include "app/talvane_dlg.h"

#include <gtest/gtest.h>

#include "app/window_view.h"
#include "log/station_log.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class TalvaneDlgTest : public ::testing::Test {
protected:
    TalvaneDlgTest()
        : clock(std::chrono::system_clock::time_point{seconds{1418031005}}),
          window(clock),
          log(clock),
          dlg({window, view, prompt, log, 3}) {
        log.editFiles([&](LogFiles& f) { f.directory = dir.path(); });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& item : log.items()) out.push_back(item.text);
        return out;
    }
    std::vector<std::string> fileLines() const { return test::readLines(dir.file(log.files().builtName)); }

    test::TempDir dir;
    ManualClock clock;
    HeadlessWindowThread window;
    HeadlessView view;
    RecordingPrompt prompt;
    StationLog log;
    CTalvaneDlg dlg;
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
    EXPECT_EQ(lines[2].rfind("Process ID=", 0), 0u);
    EXPECT_EQ(lines[3], "High-resolution performance counter is available; frequency is 1000.000000 MHz");
    EXPECT_EQ(lines.back(), "Talvane log will be written every 300000 msec");
    EXPECT_TRUE(prompt.boxes.empty());

    const LogFiles files = log.files();
    EXPECT_EQ(files.fileName, files.builtName);
    EXPECT_EQ(files.fileName.size(), std::string("Talvane_YYYYMMDDhhmmss.txt").size());
    EXPECT_EQ(dlg.logStartTime().year, files.nameTime.year);
}

TEST_F(TalvaneDlgTest, ReferenceListIsSortedAndCarriesBodyNumbers) {
    dlg.OnInitDialog();
    const std::vector<std::pair<std::string, int>> expected = {
        {"Jupiter", 5}, {"Mars", 4},  {"Mercury", 1}, {"Moon", 10},  {"Neptune", 8},
        {"Pluto", 9},   {"Saturn", 6}, {"Sun", 11},    {"Uranus", 7}, {"Venus", 2}};
    EXPECT_EQ(view.referenceList(), expected);
    EXPECT_EQ(dlg.referenceBody(), 0);
}

TEST_F(TalvaneDlgTest, TimerOneWritesTheLogPeriodically) {
    dlg.OnInitDialog();
    window.advance(milliseconds{299999});
    EXPECT_FALSE(std::filesystem::exists(dir.file(log.files().fileName)));
    window.advance(milliseconds{1});
    auto lines = fileLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().substr(9), "Starting Talvane v1.63  12/8/14");

    // A tick with only the marker left writes one stamp line.
    const std::size_t before = lines.size();
    window.advance(milliseconds{300000});
    lines = fileLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().rfind("[UTC 2014-12-8  ", 0), 0u);
}

TEST_F(TalvaneDlgTest, CancelClosesWithoutEndingTheLog) {
    dlg.OnInitDialog();
    dlg.OnCancel();
    EXPECT_TRUE(window.quitRequested());
    EXPECT_EQ(window.quitResult(), kDialogCancel);
    EXPECT_FALSE(log.files().fileName.empty());
    EXPECT_NE(log.items().back().text, StationLog::kEndOfLog);
}

TEST_F(TalvaneDlgTest, OkEndsTheLog) {
    dlg.OnInitDialog();
    dlg.OnOK();
    EXPECT_EQ(window.quitResult(), kDialogOk);
    EXPECT_EQ(fileLines().back().substr(9), "* END OF LOG *");
    EXPECT_TRUE(log.files().fileName.empty());
}

}  // namespace
}  // namespace talvane
