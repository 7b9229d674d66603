// The Windows main window (dialog 102) made in this process over the core, on a simulated
// station whose time is the manual clock of the headless window thread: controls pressed by
// id, as the operator would, and read back through the controls themselves.

#include "gui_win32/main_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/manual_controls.h"
#include "app/station_backends.h"
#include "app/talvane_dlg.h"
#include "commands/ephemeris.h"
#include "gui_win32/dialog_wiring.h"
#include "gui_win32/win32_front_end.h"
#include "gui_win32/resource.h"
#include "gui_win32/win32_prompt.h"
#include "log/station_log.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "sim/simulated_station.h"
#include "support/log_assertions.h"
#include "support/temp_dir.h"
#include "support/window_station.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include <windows.h>
#include <commctrl.h>

#include "gui_win32/status_area.h"
#include "windows/gui/win32_controls.h"

namespace talvane {
namespace {

using std::chrono::seconds;

class MainDialogTest : public ::testing::Test, public test::WindowStation<MainDialog> {
public:
    // Starts the window on an example station with `simulation` appended to its simulation file.
    // "Edit axis data" counts its presses unless `editAxisData` is given.
    void start(const std::string& simulation = "", std::function<void()> editAxisData = {}) {
        makeDlg(view, test::kWheelStation, simulation);
        wireMainDialog(view, *dlg, editAxisData ? std::move(editAxisData) : [this] { ++axisDataRequests; });
        log.setObserver(view.logObserver());
        initialise();
        // Left hidden: with no window manager on the virtual display, wine waits two seconds
        // for one whenever a shown window goes.
        pump();
    }

    HWND dialog() const { return static_cast<HWND>(view.handle()); }
    HWND control(int id) const { return test::dialogControl(dialog(), id); }
    void pump() { test::pumpDialog(dialog()); }
    void click(int id) { test::clickButton(dialog(), id); }
    std::string text(int id) {
        char buffer[256] = {};
        GetDlgItemTextA(dialog(), id, buffer, sizeof buffer);
        return buffer;
    }
    void setText(int id, const std::string& value) {
        SetDlgItemTextA(dialog(), id, value.c_str());
        pump();
    }
    // Shown once the window is (which the tests leave hidden).
    static bool visibleStyle(HWND control) { return (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0; }
    bool checked(int id) { return IsDlgButtonChecked(dialog(), id) == BST_CHECKED; }
    std::vector<std::string> listItems(int id, int column = 0) {
        HWND list = control(id);
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) items.push_back(test::listViewText(list, i, column));
        return items;
    }
    std::vector<std::string> comboItems(int id) {
        HWND combo = control(id);
        std::vector<std::string> items;
        const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) items.push_back(test::comboText(combo, i));
        return items;
    }
    // The background a control asks its parent for.
    COLORREF background(HWND of, UINT message = WM_CTLCOLORSTATIC) {
        HDC dc = GetDC(of);
        SetBkColor(dc, RGB(1, 2, 3));
        SendMessageA(dialog(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(of));
        const COLORREF colour = GetBkColor(dc);
        ReleaseDC(of, dc);
        return colour;
    }
    std::string logFiles() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "TalvaneControlFile.txt") text += test::readFile(entry.path().string());
        }
        return text;
    }

    int axisDataRequests = 0;
};

TEST_F(MainDialogTest, StartUpFillsTheWindowAndTheLogListFollowsTheLog) {
    start();
    char caption[128] = {};
    GetWindowTextA(dialog(), caption, sizeof caption);
    EXPECT_EQ(std::string(caption).rfind("Talvane v1.63", 0), 0u) << caption;
    EXPECT_EQ(listItems(IDC_LOG_LIST), lines());
    EXPECT_TRUE(test::ContainsInOrder(listItems(IDC_LOG_LIST), {"Reading parameter file TalvaneControlFile.txt"}));

    // The system menu's About item, and the program's icon on the window.
    HMENU menu = GetSystemMenu(dialog(), FALSE);
    char item[64] = {};
    ASSERT_GT(GetMenuStringA(menu, IDM_ABOUTBOX, item, sizeof item, MF_BYCOMMAND), 0);
    EXPECT_STREQ(item, "&About Talvane...");
    EXPECT_NE(SendMessageA(dialog(), WM_GETICON, ICON_BIG, 0), 0);

    // The hidden serial controls hold their start-up values.
    EXPECT_FALSE(visibleStyle(control(IDC_SERIAL_SPEED)));
    EXPECT_EQ(text(IDC_SERIAL_SPEED), "9600");
    EXPECT_EQ(text(IDC_INTER_CHAR_TIMEOUT), "104");
}

// The About box, looked for at each tick of a thread timer while it runs modally; closed
// with its OK button once seen. Gives up (ends the modal loop) after many ticks.
struct AboutBoxSeen {
    bool found = false;
    bool text = false;
    int ticks = 0;
};
thread_local AboutBoxSeen* t_about = nullptr;

// This thread's About box, or null.
HWND aboutBox() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) {
            char caption[64] = {};
            GetWindowTextA(window, caption, sizeof caption);
            if (std::string(caption) != "About Talvane") return TRUE;
            *reinterpret_cast<HWND*>(out) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

void CALLBACK closeAboutBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = aboutBox();
    if (box == nullptr && ++t_about->ticks < 1000) return;
    KillTimer(nullptr, id);
    if (box == nullptr) {
        PostQuitMessage(0);
        return;
    }
    t_about->found = true;
    t_about->text = FindWindowExA(box, nullptr, "Static", "Talvane Version 1.0") != nullptr;
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

// Read from outside, as another program reads the list: one column filling the list, no header
// shown, and each row's item data the moment its line was appended.
TEST_F(MainDialogTest, LogListHasNoHeaderAndEachRowCarriesTheMomentOfItsLine) {
    start();
    HWND list = control(IDC_LOG_LIST);
    EXPECT_NE(GetWindowLongA(list, GWL_STYLE) & LVS_NOCOLUMNHEADER, 0);
    if (HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0))) {
        EXPECT_EQ(GetWindowLongA(header, GWL_STYLE) & WS_VISIBLE, 0);
    }
    char heading[32] = "unset";
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.pszText = heading;
    column.cchTextMax = sizeof heading;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 0, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    EXPECT_STREQ(heading, "");
    // The width the list had inside its border when it was empty, before its scroll bar came.
    RECT client{};
    GetClientRect(list, &client);
    const bool scrollBar = (GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL) != 0;
    EXPECT_EQ(column.cx, client.right - client.left + (scrollBar ? GetSystemMetrics(SM_CXVSCROLL) : 0));
    EXPECT_FALSE(SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column)));

    const auto itemData = [&] {
        std::vector<std::uint32_t> data;
        const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            LVITEMA item{};
            item.mask = LVIF_PARAM;
            item.iItem = i;
            SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
            data.push_back(static_cast<std::uint32_t>(item.lParam));
        }
        return data;
    };
    const auto logTimes = [&] {
        std::vector<std::uint32_t> times;
        for (const LogItem& item : log.items()) times.push_back(item.time);
        return times;
    };
    clock.advance(seconds{75});
    log.LogLine("a later line");
    pump();
    ASSERT_EQ(itemData(), logTimes());
    EXPECT_EQ(itemData().front(), 1418031005u);
    EXPECT_EQ(itemData().back(), 1418031005u + 75);

    // After a flush the list is rebuilt: the marker carries the flush's moment.
    clock.advance(seconds{30});
    log.AutoWriteLog();
    log.LogLine("after the flush");
    pump();
    EXPECT_EQ(itemData(), (std::vector<std::uint32_t>{1418031005u + 105, 1418031005u + 105}));
}

TEST_F(MainDialogTest, SystemMenuItemOpensTheAboutBox) {
    start();
    AboutBoxSeen seen;
    t_about = &seen;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, closeAboutBox);
    SendMessageA(dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    KillTimer(nullptr, timer);
    t_about = nullptr;
    EXPECT_TRUE(seen.found);
    EXPECT_TRUE(seen.text);
    EXPECT_EQ(aboutBox(), nullptr);
}

TEST_F(MainDialogTest, TestLogTwiceWritesLinesOneToTwoHundredIntoTheList) {
    start();
    const std::size_t before = lines().size();
    click(IDC_TEST_LOG);
    click(IDC_TEST_LOG);
    const auto shown = listItems(IDC_LOG_LIST);
    ASSERT_EQ(shown.size(), before + 200);
    EXPECT_EQ(shown[before], "Line 0001 added to the log for debugging only");
    EXPECT_EQ(shown[before + 99], "Line 0100 added to the log for debugging only");
    EXPECT_EQ(shown[before + 100], "Line 0101 added to the log for debugging only");
    EXPECT_EQ(shown.back(), "Line 0200 added to the log for debugging only");
}

TEST_F(MainDialogTest, ReferenceListIsSortedAndShowsAPositionAnswer) {
    start();
    const auto names = comboItems(IDC_REFERENCE_LIST);
    EXPECT_EQ(names.size(), 10u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(SendMessageA(control(IDC_REFERENCE_LIST), CB_GETCURSEL, 0, 0), CB_ERR);

    // The operator picks the Sun: stand-alone, the request ends in the box that says so.
    HWND list = control(IDC_REFERENCE_LIST);
    const LRESULT sun = SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Sun"));
    ASSERT_NE(sun, CB_ERR);
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(sun), 0);
    SendMessageA(dialog(), WM_COMMAND, MAKEWPARAM(IDC_REFERENCE_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(dlg->referenceBody(), 11);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, Ephemeris::kStandAloneText);

    // Dirvo's answer lands in the read-only fields, and "Copy" takes it as the desired position.
    CMessage answer;
    answer.setOp(toInt(MessageOp::DirvoPosition));
    answer.setParamCount(4);
    answer.setInt32At(position_message::kTime, 1418031005);
    answer.setDoubleAt(position_message::kAzimuth, -0.25);
    answer.setDoubleAt(position_message::kZenith, 45.5);
    dlg->station().ephemeris().ShowPosition(answer);
    EXPECT_EQ(text(IDC_REFERENCE_TIME), "09:30:05 UTC");
    EXPECT_EQ(text(IDC_REFERENCE_AZ), "-0.25");
    EXPECT_EQ(text(IDC_REFERENCE_ZE), "45.5");
    click(IDC_COPY_REFERENCE);
    EXPECT_EQ(text(IDC_DESIRED_AZ), "-0.25");
    EXPECT_EQ(text(IDC_DESIRED_ZE), "45.5");
}

TEST_F(MainDialogTest, ReadDigitalInputsChecksTheBoxesOfTheBitsSet) {
    start("fault input 0 stuck 1\nfault input 9 stuck 1\nfault input 14 stuck 1\n");
    click(IDC_READ_DIGITAL_INPUTS);
    std::set<int> bits;
    for (int bit = 0; bit < 15; ++bit) {
        if (checked(IDC_DIGITAL_INPUT_0 + bit)) bits.insert(bit);
        EXPECT_FALSE(IsWindowEnabled(control(IDC_DIGITAL_INPUT_0 + bit))) << bit;  // shown, never changed
    }
    EXPECT_EQ(bits, (std::set<int>{0, 9, 14}));
}

TEST_F(MainDialogTest, ColourWheelErrorShowsErrBesideTheRequest) {
    start("wheel fails FLIGetFilterPos");
    setText(IDC_WHEEL_REQUESTED, "3");
    EXPECT_EQ(text(IDC_WHEEL_REQUESTED), "3");
    EXPECT_EQ(text(IDC_WHEEL_CURRENT), "err");
    EXPECT_EQ(text(IDC_WHEEL_REMAINING), "");
}

// The editor's modal loop runs inside the button's handler: a thread timer looks for it there.
struct OpenedEditor {
    HWND owner = nullptr;
    std::string caption;
    bool hasItsControls = false;
};
OpenedEditor g_opened;

BOOL CALLBACK closeEditorIfShown(HWND window, LPARAM) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) != "#32770" || GetDlgItem(window, IDC_LOG_LIST) != nullptr) return TRUE;
    g_opened.owner = GetWindow(window, GW_OWNER);
    char caption[128] = {};
    GetWindowTextA(window, caption, sizeof caption);
    g_opened.caption = caption;
    g_opened.hasItsControls = GetDlgItem(window, 1057) != nullptr && GetDlgItem(window, 1058) != nullptr;
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return FALSE;
}

void CALLBACK lookForEditor(HWND, UINT, UINT_PTR, DWORD) {
    if (g_opened.owner == nullptr) EnumThreadWindows(GetCurrentThreadId(), closeEditorIfShown, 0);
}

TEST_F(MainDialogTest, EditAxisDataOpensTheEditorOverTheWindow) {
    start("", [this] { runAxisDataEditor(view.handle(), *dlg, prompt, clock); });
    g_opened = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &lookForEditor);
    click(IDC_EDIT_AXIS_DATA);  // returns when the editor has closed
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_opened.owner, dialog());
    EXPECT_EQ(g_opened.caption, "Skyscan axis data");
    EXPECT_TRUE(g_opened.hasItsControls);
}

TEST_F(MainDialogTest, RadioButtonsAndFieldsAreTheValuesTheButtonsTake) {
    start();
    // A click on a radio button checks it and unchecks the others of its group first.
    CheckRadioButton(dialog(), IDC_PULSE_POSITIVE, IDC_PULSE_NEGATIVE, IDC_PULSE_NEGATIVE);
    click(IDC_PULSE_NEGATIVE);
    click(IDC_SEND_PULSE);
    EXPECT_EQ(dlg->station().manual().values().pulsePolarity, 1);
    setText(IDC_FILTER_VALUE, "2");
    const std::size_t before = lines().size();
    click(IDC_FILTER);
    const auto added = linesFrom(before);
    ASSERT_FALSE(added.empty());
    EXPECT_NE(added.front().find("to value 2"), std::string::npos) << added.front();
}

TEST_F(MainDialogTest, ReadOnlyFieldsAndOnlyThoseHaveTheReadOnlyBackground) {
    start();
    for (int id : {1003, 1024, 1033, 1034, 1035, 1036, 1050, 1051, 1127, 1128})
        EXPECT_EQ(background(control(id)), RGB(255, 255, 192)) << id;
    for (int id : {1001, 1004, 1040, 1126})
        EXPECT_NE(background(control(id), WM_CTLCOLOREDIT), RGB(255, 255, 192)) << id;
}

TEST_F(MainDialogTest, StatusAreaShowsTheStatusWithColoursForTransitionAndFailure) {
    start();
    StationStatus status;
    status.simulated = true;
    status.mechanisms[static_cast<std::size_t>(Mechanism::Filter)] = {"2", MechanismPhase::InTransition};
    status.mechanisms[static_cast<std::size_t>(Mechanism::Scene)] = {"sky", MechanismPhase::Failed};
    status.mechanisms[static_cast<std::size_t>(Mechanism::Extender)] = {"in", MechanismPhase::InPlace};
    view.showStatus(status);

    EXPECT_TRUE(visibleStyle(control(IDC_STATUS_LINE)));
    EXPECT_EQ(text(IDC_STATUS_LINE), kSimulatedStationText);
    struct Row {
        const char* key;
        const char* text;
        std::optional<COLORREF> colour;  // none: the window's own
    };
    for (const Row& row : {Row{"filter", "in transition to 2", kInTransitionColour},
                           Row{"scene", "failed (to sky)", kFailedColour}, Row{"extender", "in", std::nullopt}}) {
        SCOPED_TRACE(row.key);
        HWND value = static_cast<HWND>(view.statusValue(row.key));
        ASSERT_NE(value, nullptr);
        char shown[128] = {};
        GetWindowTextA(value, shown, sizeof shown);
        EXPECT_STREQ(shown, row.text);
        EXPECT_TRUE(visibleStyle(value));
        if (row.colour) {
            EXPECT_EQ(background(value), *row.colour);
        } else {
            EXPECT_NE(background(value), kInTransitionColour);
            EXPECT_NE(background(value), kFailedColour);
        }
    }
    status.simulated = false;
    view.showStatus(status);
    EXPECT_FALSE(visibleStyle(control(IDC_STATUS_LINE)));
}

// The Iterations row keeps its place from the first show: when the pulse-driven head first
// moves, the rows below it stay where they were (the group box does not grow with them).
TEST_F(MainDialogTest, StatusRowsStayInPlaceWhenTheIterationsRowAppears) {
    start();
    StationStatus status;
    view.showStatus(status);
    auto top = [&](const char* key) {
        RECT r{};
        GetWindowRect(static_cast<HWND>(view.statusValue(key)), &r);
        return r.top;
    };
    const LONG filterTop = top("filter");
    const LONG auxTop = top("aux");
    HWND iterations = static_cast<HWND>(view.statusValue("headIterations"));
    EXPECT_TRUE(iterations == nullptr || !visibleStyle(iterations));

    status.head.pulseDriven = true;
    status.head.zenithIterations = 2;
    view.showStatus(status);
    iterations = static_cast<HWND>(view.statusValue("headIterations"));
    ASSERT_NE(iterations, nullptr);
    EXPECT_TRUE(visibleStyle(iterations));
    char shown[64] = {};
    GetWindowTextA(iterations, shown, sizeof shown);
    EXPECT_STREQ(shown, "az 0  ze 2");
    EXPECT_EQ(top("filter"), filterTop);
    EXPECT_EQ(top("aux"), auxTop);
}

// OK and Enter end the log; Cancel, Escape and the close box close the window without.
struct EndingCase {
    const char* name;
    std::function<void(MainDialogTest&)> act;
    int result;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class Ending : public MainDialogTest, public ::testing::WithParamInterface<EndingCase> {};

// A key pressed in the desired azimuth field, through the dialog manager as the loop has it.
void key(MainDialogTest& t, WPARAM virtualKey) {
    PostMessageA(t.control(IDC_DESIRED_AZ), WM_KEYDOWN, virtualKey, 1);
    t.pump();
}

TEST_P(Ending, EndsTheWindowWithItsResult) {
    start();
    GetParam().act(*this);
    EXPECT_TRUE(window.quitRequested());
    EXPECT_EQ(window.quitResult(), GetParam().result);
    EXPECT_EQ(logFiles().find(StationLog::kEndOfLog) != std::string::npos, GetParam().result == kDialogOk);
}

INSTANTIATE_TEST_SUITE_P(
    MainDialog, Ending,
    ::testing::Values(EndingCase{"Ok", [](MainDialogTest& t) { t.click(IDOK); }, kDialogOk},
                      EndingCase{"Enter", [](MainDialogTest& t) { key(t, VK_RETURN); }, kDialogOk},
                      EndingCase{"Cancel", [](MainDialogTest& t) { t.click(IDCANCEL); }, kDialogCancel},
                      EndingCase{"Escape", [](MainDialogTest& t) { key(t, VK_ESCAPE); }, kDialogCancel},
                      EndingCase{"CloseBox",
                                 [](MainDialogTest& t) { SendMessageA(t.dialog(), WM_CLOSE, 0, 0); },
                                 kDialogCancel}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(Win32Prompt, ATimedBoxClosesItselfAndReenablesItsOwner) {
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    Win32Prompt prompt;
    prompt.setOwner(owner);
    EXPECT_EQ(prompt.show("Closes by itself", "Talvane", PromptIcon::Warning, PromptButtons::Ok,
                          std::chrono::milliseconds{50}),
              kPromptTimedOut);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

}  // namespace
}  // namespace talvane
