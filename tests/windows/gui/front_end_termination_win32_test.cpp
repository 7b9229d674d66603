// talvane.exe's window asked to stop from its console: Ctrl+C, Ctrl+Break and closing the
// console close it as Cancel does (the pending lines written, the log not ended), also while a
// message box is open, which closes as Escape would. The console's handler is called here on
// a thread of the test's, as Windows calls it on a thread of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/control_table.h"
#include "app/station_backends.h"
#include "app/talvane_app.h"
#include "app/talvane_dlg.h"
#include "gui_win32/win32_front_end.h"
#include "log/station_log.h"
#include "messaging/message_area.h"
#include "platform/precise_timer.h"
#include "platform/win32_support.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

#include <windows.h>

namespace talvane {
namespace {

using namespace std::chrono_literals;

// Hang guards only: nothing here is measured. After kRequestGuard the test answers what the
// request left open itself, so that it fails rather than hangs.
constexpr auto kHangGuard = 60s;
constexpr auto kRequestGuard = 20s;

struct Dialog {
    HWND window;
    std::string caption;
};

// The shown dialogs (main window, boxes, editors) of `thread`.
std::vector<Dialog> shownDialogs(DWORD thread) {
    std::vector<Dialog> found;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM list) {
            char cls[16] = {};
            char caption[256] = {};
            GetClassNameA(window, cls, sizeof cls);
            if (lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(window)) {
                GetWindowTextA(window, caption, sizeof caption);
                reinterpret_cast<std::vector<Dialog>*>(list)->push_back({window, caption});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

template <typename Condition>
bool waitUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct ConsoleCase {
    const char* name;
    DWORD event;
    bool withBox;  // "Edit axis data" pressed first: with no head, a box says so
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class Win32FrontEndConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(Win32FrontEndConsole, ClosesTheWindowAsCancelDoes) {
    test::TempDir dir;
    test::copyExampleControlFile(dir.path());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());  // the log is written where Talvane runs

    const ConsoleCase& c = GetParam();
    const DWORD windowThread = GetCurrentThreadId();
    std::atomic<bool> finished{false};
    std::string boxCaption;
    std::vector<std::string> shownLater;  // dialogs shown after the request
    bool boxLeftOpen = false;
    bool windowLeftOpen = false;
    std::thread console([&] {
        HWND main = nullptr;
        if (!waitUntil([&] {
                const auto shown = shownDialogs(windowThread);
                if (!shown.empty()) main = shown.front().window;
                return main != nullptr || finished.load();
            }) || main == nullptr)
            return;
        HWND box = nullptr;
        if (c.withBox) {
            PostMessageA(main, WM_COMMAND, MAKEWPARAM(ctl::kEditAxisData, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(main, ctl::kEditAxisData)));
            waitUntil([&] {
                for (const Dialog& d : shownDialogs(windowThread))
                    if (d.window != main) {
                        box = d.window;
                        boxCaption = d.caption;
                    }
                return box != nullptr || finished.load();
            });
        }
        std::thread handler([&] { win32::ConsoleControl(c.event); });  // a close holds it a while
        const auto asked = std::chrono::steady_clock::now();
        while (!finished.load()) {
            const bool late = std::chrono::steady_clock::now() - asked > kRequestGuard;
            for (const Dialog& d : shownDialogs(windowThread)) {
                if (d.window == main) {
                    if (late && !windowLeftOpen) PostMessageA(main, WM_COMMAND, IDOK, 0);
                    windowLeftOpen = windowLeftOpen || late;
                } else if (d.window != box) {
                    shownLater.push_back(d.caption);
                    PostMessageA(d.window, WM_COMMAND, IDCANCEL, 0);
                } else if (late) {
                    boxLeftOpen = true;
                    PostMessageA(d.window, WM_COMMAND, IDOK, 0);
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        handler.join();
    });

    int result = -1;
    {
        auto frontEnd = makeWin32FrontEnd();
        StationLog log;
        CMessageArea area;  // not attached: stand-alone
        SimulatedBackends backends({}, systemClock());
        auto preciseTimer = makeThreadedPreciseTimer();
        result = frontEnd->runMainWindow({log, area, backends, *preciseTimer, 0});
    }
    finished = true;
    console.join();
    std::filesystem::current_path(before);

    EXPECT_EQ(result, kDialogCancel);
    if (c.withBox) EXPECT_FALSE(boxCaption.empty()) << "no box was open at the request";
    EXPECT_FALSE(boxLeftOpen);
    EXPECT_FALSE(windowLeftOpen);
    EXPECT_TRUE(shownLater.empty()) << shownLater.front();
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("Talvane_", 0) == 0) logs.push_back(entry.path().string());
    ASSERT_EQ(logs.size(), 1u) << "the pending lines were not written";
    const std::string written = test::readFile(logs[0]);
    EXPECT_NE(written.find("Talvane log will be written every"), std::string::npos) << written;
    EXPECT_EQ(written.find("END OF LOG"), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(
    Console, Win32FrontEndConsole,
    ::testing::Values(ConsoleCase{"CtrlC", CTRL_C_EVENT, false}, ConsoleCase{"CtrlBreak", CTRL_BREAK_EVENT, false},
                      ConsoleCase{"ConsoleClosed", CTRL_CLOSE_EVENT, false},
                      ConsoleCase{"CtrlCWithABoxOpen", CTRL_C_EVENT, true}),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvane
