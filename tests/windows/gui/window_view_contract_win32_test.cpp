// The WindowView contract on the Windows main dialog (102), made hidden in this process.

#include "support/window_view_contract.h"

#include "gui_win32/main_dialog.h"
#include "log/station_log.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include <windows.h>
#include <commctrl.h>

#include "gui_win32/status_area.h"
#include "windows/gui/win32_controls.h"

namespace talvane {
namespace {

// Adapts MainDialog to the WindowViewContract subject: view() hands the dialog to the contract,
// and the other members read its controls back through Win32 calls.
struct Win32Subject {
    Win32Subject() {
        // ADD_FAILURE records the problem without stopping construction, so the subject still
        // exists, with a null handle.
        if (dialog.handle() == nullptr) ADD_FAILURE() << "dialog 102 could not be made";
    }
    WindowView& view() { return dialog; }
    HWND handle() const { return static_cast<HWND>(dialog.handle()); }
    std::string caption() {
        char text[256] = {};
        GetWindowTextA(handle(), text, sizeof text);
        return text;
    }
    // Pairs each entry of the reference combo with its item data, in combo order; the result is
    // empty when the combo reports no entries.
    std::vector<std::pair<std::string, int>> references() {
        HWND list = GetDlgItem(handle(), ctl::kReferenceList);
        std::vector<std::pair<std::string, int>> entries;
        const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            entries.emplace_back(test::comboText(list, i),
                                 static_cast<int>(SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
        return entries;
    }
    std::string listItem(int id, int row, int column) {
        return test::listViewText(GetDlgItem(handle(), id), row, column);
    }
    std::pair<std::string, MechanismPhase> statusRow(const std::string& key) {
        HWND value = static_cast<HWND>(dialog.statusValue(key));
        // "(no row)" with Unknown marks a key that has no value control.
        if (!value) return {"(no row)", MechanismPhase::Unknown};
        char text[128] = {};
        GetWindowTextA(value, text, sizeof text);
        // The background the value asks the dialog for.
        HDC dc = GetDC(value);
        // Sentinel background set first: if the dialog's WM_CTLCOLORSTATIC handling sets no
        // background, GetBkColor returns this sentinel, which matches neither colour, so the phase
        // stays Unknown.
        SetBkColor(dc, RGB(1, 2, 3));
        SendMessageA(handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(value));
        const COLORREF background = GetBkColor(dc);
        ReleaseDC(value, dc);
        MechanismPhase phase = MechanismPhase::Unknown;
        if (background == kInTransitionColour) phase = MechanismPhase::InTransition;
        // Checked after InTransition, so if both colours were equal, Failed would win.
        if (background == kFailedColour) phase = MechanismPhase::Failed;
        return {text, phase};
    }

    // Declared before dialog, so log is constructed first and destroyed last, outliving the dialog
    // that is given it.
    StationLog log;
    MainDialog dialog{log};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32DialogContract, WindowViewContract, Win32Subject);

}  // namespace
}  // namespace talvane
