// The native axis data editor, dialog 130, in this process under wine: the template's
// controls found by id, pressed and typed into as the operator would from inside the modal
// loop, against the local array (no head) and against skyscan-sim through a COM port
// (TALVANE_TEST_COM, which skyscan_editor_fixture.py links to the simulator's terminal).

// The link's and the window thread's headers use names that <windows.h> defines as macros
// (serial settings, WM_USER): they come before it.
#include "config/control_parameters.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/operator_prompt.h"
#include "platform/win32_window_thread.h"
#include "pointing/axis_data.h"
#include "pointing/skyscan_head.h"
#include "pointing/skyscan_link.h"

#include "gui_win32/axis_data_edit_dlg_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

constexpr const char* kNotAvailable = "Skyscan not available.\n\nUsing local array for testing.";
// The result a dialog is ended with when a test left it open.
constexpr int kLeftOpen = 99;
// Bounds, not timings: under wine a dialog that talks to a head takes seconds to open.
constexpr UINT kOperateAfterMs = 10;
constexpr UINT kWatchdogMs = 60000;

const AxisDataColumnIds& ids(int column) { return axisctl::kColumns[column]; }

// The dialog being run, and what the thread timer does to it once the modal loop has shown
// it (as the operator would see it first).
const AxisDataEditDlgWin32* runningDialog = nullptr;
std::function<void(HWND)> pendingOperation;

HWND currentDialog() { return runningDialog != nullptr ? runningDialog->window() : nullptr; }

void CALLBACK operateOnceShown(HWND, UINT, UINT_PTR id, DWORD) {
    const HWND dlg = currentDialog();
    if (dlg == nullptr || !::IsWindowVisible(dlg)) return;
    ::KillTimer(nullptr, id);
    const std::function<void(HWND)> operation = std::move(pendingOperation);
    pendingOperation = nullptr;
    if (operation) operation(dlg);
}

void CALLBACK endForgottenDialog(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ADD_FAILURE() << "the dialog was left open";
    if (currentDialog() != nullptr) ::EndDialog(currentDialog(), kLeftOpen);
}

HWND control(HWND dlg, int id) {
    const HWND c = ::GetDlgItem(dlg, id);
    if (c == nullptr) ADD_FAILURE() << "no control " << id;
    return c;
}

std::string text(HWND window) {
    wchar_t buffer[256] = {};
    const int n = ::GetWindowTextW(window, buffer, 256);
    std::string narrow;
    for (int i = 0; i < n; ++i) narrow += buffer[i] <= 0xFF ? static_cast<char>(buffer[i]) : '?';
    return narrow;
}
std::string field(HWND dlg, int id) { return text(control(dlg, id)); }
void type(HWND dlg, int id, const std::wstring& value) { ::SetDlgItemTextW(dlg, id, value.c_str()); }
void click(HWND dlg, int id) { ::SendMessageW(control(dlg, id), BM_CLICK, 0, 0); }
// A key pressed in a field, taken by the dialog's modal loop once the operation returns.
void pressKey(HWND dlg, int id, WPARAM key) { ::PostMessageW(control(dlg, id), WM_KEYDOWN, key, 1); }
bool checked(HWND dlg, int id) { return ::IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
LONG_PTR style(HWND dlg, int id) { return ::GetWindowLongPtrW(control(dlg, id), GWL_STYLE); }

class AxisDataEditDlgWin32Test : public ::testing::Test {
protected:
    AxisDataEditDlgWin32Test() {
        resetLocalAxisArray();
        clock.setNow(fromLocalTime(LocalTime{.year = 2025, .month = 7, .day = 4, .hour = 12}));
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
    }
    ~AxisDataEditDlgWin32Test() override { resetLocalAxisArray(); }

    // Runs the dialog modally; `operate` acts on it from inside its modal loop once it shows,
    // and must close it. Returns the dialog's result.
    int run(const std::function<void(HWND)>& operate) {
        AxisDataEditDlgWin32 dlg(link, prompt, clock);
        pendingOperation = operate;
        runningDialog = &dlg;
        const UINT_PTR operateTimer = ::SetTimer(nullptr, 0, kOperateAfterMs, &operateOnceShown);
        const UINT_PTR watchdog = ::SetTimer(nullptr, 0, kWatchdogMs, &endForgottenDialog);
        const int result = dlg.runModal(nullptr);
        ::KillTimer(nullptr, operateTimer);
        ::KillTimer(nullptr, watchdog);
        EXPECT_FALSE(static_cast<bool>(pendingOperation)) << "the dialog closed before it was operated";
        pendingOperation = nullptr;
        runningDialog = nullptr;
        return result;
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> t;
        for (const auto& box : prompt.boxes) t.push_back(box.text);
        return t;
    }
    static AxisDataRecord stored(int column) {
        return AxisDataRecord::fromLongwords(
            std::span<const std::int32_t, kAxisDataLongwords>(localAxisArray[column].data(), kAxisDataLongwords));
    }

    ManualClock clock;
    StationLog log{clock};
    std::vector<std::string> lines;
    SkyScanLink link{log};
    RecordingPrompt prompt;
};

TEST_F(AxisDataEditDlgWin32Test, TemplateHasTheControlsByIdWithTheirTextsAndStyles) {
    constexpr LONG_PTR kEdit = -1;
    struct Expected {
        int id;
        const char* caption;  // nullptr: not looked at (edits)
        LONG_PTR buttonKind;  // BS_... (a number in the low bits), or kEdit
        LONG_PTR flags;       // all of these set
        LONG_PTR absent;      // none of these set
    };
    std::vector<Expected> table = {
        {IDOK, "OK", BS_DEFPUSHBUTTON, 0, 0},
        {IDCANCEL, "Cancel", BS_PUSHBUTTON, 0, 0},
    };
    for (const AxisDataColumnIds& c : axisctl::kColumns) {
        for (int id : {c.project, c.version, c.installDate, c.lastModified, c.checksum})
            table.push_back({id, nullptr, kEdit, ES_READONLY, 0});
        for (int id : {c.serial, c.motorAddress}) table.push_back({id, nullptr, kEdit, 0, ES_READONLY});
        table.push_back({c.comment, nullptr, kEdit, ES_AUTOHSCROLL, ES_READONLY});
        // The first of each pair opens a group of its own.
        table.push_back({c.belt, "Skyscan (belt)", BS_AUTORADIOBUTTON, WS_GROUP, 0});
        table.push_back({c.gear, "Skyscan (gear)", BS_AUTORADIOBUTTON, 0, WS_GROUP});
        table.push_back({c.azimuth, "Azimuth", BS_AUTORADIOBUTTON, WS_GROUP, 0});
        table.push_back({c.zenith, "Zenith", BS_AUTORADIOBUTTON, 0, WS_GROUP});
    }

    const int result = run([&](HWND dlg) {
        EXPECT_EQ(text(dlg), "Skyscan axis data");
        for (const Expected& e : table) {
            const HWND c = control(dlg, e.id);
            if (c == nullptr) continue;
            wchar_t className[32] = {};
            ::GetClassNameW(c, className, 32);
            EXPECT_EQ(::lstrcmpiW(className, e.buttonKind == kEdit ? L"Edit" : L"Button"), 0) << e.id;
            if (e.caption != nullptr) {
                EXPECT_EQ(text(c), e.caption) << e.id;
            }
            const LONG_PTR s = style(dlg, e.id);
            if (e.buttonKind != kEdit) {
                EXPECT_EQ(s & BS_TYPEMASK, e.buttonKind) << e.id;
            }
            EXPECT_EQ(s & e.flags, e.flags) << e.id;
            EXPECT_EQ(s & e.absent, 0) << e.id;
        }

        // 381 x 245 dialog units in the template's font.
        RECT expected{0, 0, 381, 245};
        ::MapDialogRect(dlg, &expected);
        RECT client{};
        ::GetClientRect(dlg, &client);
        EXPECT_EQ(client.right, expected.right);
        EXPECT_EQ(client.bottom, expected.bottom);
        LOGFONTW font{};
        ASSERT_NE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(dlg, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
        EXPECT_STREQ(font.lfFaceName, L"Microsoft Sans Serif");

        // The two columns choose independently; within a column the pair is exclusive.
        click(dlg, 1069);
        click(dlg, 1074);
        EXPECT_TRUE(checked(dlg, 1069));
        EXPECT_TRUE(checked(dlg, 1074));
        click(dlg, 1073);
        EXPECT_FALSE(checked(dlg, 1069));
        EXPECT_TRUE(checked(dlg, 1073));
        EXPECT_TRUE(checked(dlg, 1074));
        click(dlg, 1079);
        click(dlg, 1076);
        EXPECT_TRUE(checked(dlg, 1079));
        EXPECT_TRUE(checked(dlg, 1076));
        EXPECT_FALSE(checked(dlg, 1078));

        click(dlg, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(localAxisArray[0][0], 0);  // Cancel wrote nothing
    EXPECT_EQ(localAxisArray[1][0], 20);
}

TEST_F(AxisDataEditDlgWin32Test, ReadOnlyEditsAloneGetTheReadOnlyColour) {
    run([&](HWND dlg) {
        const HDC dc = ::GetDC(dlg);
        // What the colour request gives: the brush's colour, or none when it is not ours.
        const auto colourFor = [&](int id, UINT request) -> COLORREF {
            ::SetBkColor(dc, RGB(1, 2, 3));
            const auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(dlg, request, reinterpret_cast<WPARAM>(dc),
                                                                       reinterpret_cast<LPARAM>(control(dlg, id))));
            LOGBRUSH lb{};
            if (brush == nullptr || ::GetObjectW(brush, sizeof lb, &lb) == 0) return CLR_INVALID;
            return lb.lbColor;
        };
        const COLORREF readOnly = RGB(255, 255, 192);
        for (const AxisDataColumnIds& c : axisctl::kColumns) {
            for (int id : {c.project, c.version, c.installDate, c.lastModified, c.checksum}) {
                EXPECT_EQ(colourFor(id, WM_CTLCOLORSTATIC), readOnly) << id;
                EXPECT_EQ(::GetBkColor(dc), readOnly) << id;
            }
            for (int id : {c.serial, c.motorAddress, c.comment}) EXPECT_NE(colourFor(id, WM_CTLCOLOREDIT), readOnly) << id;
            // A radio button's style shares the read-only bit's value with other meanings.
            EXPECT_NE(colourFor(c.belt, WM_CTLCOLORSTATIC), readOnly);
        }
        ::ReleaseDC(dlg, dc);
        ::SendMessageW(dlg, WM_CLOSE, 0, 0);  // the close box
    });
}

TEST_F(AxisDataEditDlgWin32Test, WithoutAHeadOkWritesTheLocalArrayAndStaysOpenOnARefusal) {
    const int result = run([&](HWND dlg) {
        // Each column: the missing head, then the stand-in row's bad checksum.
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{kNotAvailable, "CRC error: expected=-14\nActual=28233",
                                                        kNotAvailable, "CRC error: expected=34\nActual=22952"}));
        EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Information);
        EXPECT_EQ(prompt.boxes[1].icon, PromptIcon::Error);
        EXPECT_EQ(field(dlg, 1065), "-14");
        EXPECT_EQ(field(dlg, 1057), "");
        EXPECT_EQ(field(dlg, 1062), "0-0-23");

        type(dlg, 1063, L"4000000000");
        type(dlg, 1071, L"1");
        type(dlg, 1067, std::wstring(32, L'\u00E9'));  // one record byte per character
        click(dlg, 1069);
        click(dlg, 1076);
        type(dlg, 1064, L"5");
        type(dlg, 1072, L"3");
        type(dlg, 1068, L"comment 2");
        click(dlg, 1074);
        click(dlg, 1079);
        prompt.boxes.clear();
        click(dlg, IDOK);
        EXPECT_TRUE(::IsWindowVisible(dlg));
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{kNotAvailable, "Motor address must be 1 or 2"}));
        EXPECT_EQ(prompt.boxes[1].icon, PromptIcon::Error);

        type(dlg, 1072, L"2x");
        pressKey(dlg, 1072, VK_RETURN);  // Enter is OK
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(stored(0).serialNumber(), 4000000000U);
    EXPECT_EQ(stored(0).comment(), std::string(32, '\xE9'));
    EXPECT_EQ(stored(0).model(), 1);
    EXPECT_EQ(stored(0).axis(), 1);
    EXPECT_EQ(stored(1).motorAddress(), 2);
    EXPECT_EQ(stored(1).model(), 2);
    EXPECT_EQ(stored(1).axis(), 2);
    EXPECT_TRUE(stored(0).valid());
    EXPECT_TRUE(stored(1).valid());

    // Reopened, the dialog shows what was written, stamped today, with no checksum error.
    prompt.boxes.clear();
    const int reopened = run([&](HWND dlg) {
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{kNotAvailable, kNotAvailable}));
        EXPECT_EQ(field(dlg, 1057), "KTW");
        EXPECT_EQ(field(dlg, 1080), "1");
        EXPECT_EQ(field(dlg, 1061), "2025-7-4");
        EXPECT_EQ(field(dlg, 1062), "2025-7-4");
        EXPECT_EQ(field(dlg, 1060), "2025-7-4");
        EXPECT_EQ(field(dlg, 1063), "-294967296");  // the longword as the record keeps it
        EXPECT_EQ(field(dlg, 1067), std::string(32, '\xE9'));
        EXPECT_EQ(field(dlg, 1068), "comment 2");
        EXPECT_EQ(field(dlg, 1066), std::to_string(stored(1).storedChecksum()));
        EXPECT_TRUE(checked(dlg, 1069));
        EXPECT_FALSE(checked(dlg, 1073));
        EXPECT_TRUE(checked(dlg, 1074));
        EXPECT_FALSE(checked(dlg, 1070));
        EXPECT_TRUE(checked(dlg, 1079));
        pressKey(dlg, 1068, VK_ESCAPE);  // Escape is Cancel
    });
    EXPECT_EQ(reopened, IDCANCEL);
}

// While the dialog waits for the operator, the window thread's other work goes on through the
// dialog's modal loop: its window timer ticks, and a message another thread sends it (as the
// listener hands over the dispatcher's wake-up) is handled.
TEST_F(AxisDataEditDlgWin32Test, WindowThreadWorkGoesOnWhileTheDialogIsOpen) {
    constexpr unsigned kWakeUp = 1280;
    constexpr std::uint32_t kTimer = 0x40001;
    Win32WindowThread windowThread;
    ASSERT_TRUE(windowThread.valid());
    std::atomic<bool> wokenUp{false};
    windowThread.setMessageHandler([&](unsigned msg, std::intptr_t, std::intptr_t) {
        if (msg == kWakeUp) wokenUp = true;
    });
    int ticks = 0;
    std::thread listener;
    const int result = run([&](HWND dlg) {
        listener = std::thread([&] { windowThread.send(kWakeUp, 0, 0); });
        // The timer closes the dialog once both have happened (the watchdog, if never).
        windowThread.setTimer(kTimer, 10, [&, dlg](std::uint32_t) {
            if (++ticks < 3 || !wokenUp) return;
            windowThread.killTimer(kTimer);
            click(dlg, IDCANCEL);
        });
    });
    windowThread.quit(0);  // lets a send that was never handled go
    if (listener.joinable()) listener.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(wokenUp);
    EXPECT_GE(ticks, 3);
}

// The head on skyscan-sim, reached through the COM name the fixture linked to it.
TEST_F(AxisDataEditDlgWin32Test, RoundTripWithSkyScanSimThroughTheComLink) {
    const char* com = std::getenv("TALVANE_TEST_COM");
    if (com == nullptr) GTEST_SKIP() << "needs skyscan-sim on a linked COM name (skyscan_editor_fixture.py)";
    ControlParameters params;
    params.PHType = 1;
    params.SkyScan_model = 2;
    // Generous bounds: wine and a loaded machine may hold a reply up for a while.
    params.Serial_baudRate = 9600;
    params.Serial_nInputCharDelay = 60;
    params.Serial_inputPerCharTimeout = 20;
    params.Serial_inputAddlTimeout = 500;
    SkyScanHead head{link, SkyScanHeadSettings::from(params)};
    ASSERT_EQ(head.InitSkyScan(com, false, SkyScanHeadSettings::from(params)), 0);

    const int edited = run([&](HWND dlg) {
        EXPECT_EQ(boxTexts(), std::vector<std::string>{});  // both records valid
        for (int c = 0; c < 2; ++c) {
            const std::string motor = std::to_string(c + 1);
            EXPECT_EQ(field(dlg, ids(c).project), "KTW");
            EXPECT_EQ(field(dlg, ids(c).serial), "100" + motor);
            EXPECT_EQ(field(dlg, ids(c).comment), "skyscan-sim motor " + motor);
            EXPECT_EQ(field(dlg, ids(c).installDate), "2004-3-15");
            EXPECT_EQ(field(dlg, ids(c).motorAddress), motor);
        }
        EXPECT_TRUE(checked(dlg, 1076));
        EXPECT_TRUE(checked(dlg, 1079));
        type(dlg, 1064, L"777");
        type(dlg, 1067, L"belt replaced");
        click(dlg, 1070);
        click(dlg, IDOK);
    });
    EXPECT_EQ(edited, IDOK);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EEPROM_write: motorAddr=2 loc=0  nLongwords=15"), 1);

    run([&](HWND dlg) {
        EXPECT_EQ(boxTexts(), std::vector<std::string>{});
        EXPECT_EQ(field(dlg, 1064), "777");
        EXPECT_EQ(field(dlg, 1063), "1001");
        EXPECT_EQ(field(dlg, 1067), "belt replaced");
        EXPECT_EQ(field(dlg, 1068), "skyscan-sim motor 2");
        EXPECT_TRUE(checked(dlg, 1070));
        EXPECT_FALSE(checked(dlg, 1074));
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(field(dlg, ids(c).installDate), "2004-3-15");  // valid records keep it
            EXPECT_EQ(field(dlg, ids(c).lastModified), "2025-7-4");
        }
        click(dlg, IDCANCEL);
    });
    for (const std::string& line : lines) EXPECT_EQ(line.find("Skyscan not available"), std::string::npos) << line;
}

}  // namespace
}  // namespace talvane
