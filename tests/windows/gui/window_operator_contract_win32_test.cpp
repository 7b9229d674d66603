// The operator's commands through the Windows dialog's notifications, the dialog made hidden in
// this process.

#include "support/window_operator_contract.h"

#include "gui_win32/dialog_wiring.h"
#include "gui_win32/main_dialog.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include <windows.h>
#include <commctrl.h>

#include "windows/gui/win32_controls.h"

namespace talvane {
namespace {

struct Win32Subject {
    explicit Win32Subject(StationLog& log) : dialog(log) {}
    WindowView& view() { return dialog; }
    void wire(CTalvaneDlg& dlg, std::function<void()> editAxisData) {
        wireMainDialog(dialog, dlg, std::move(editAxisData));
    }
    // Left hidden: with no window manager on the virtual display, wine waits two seconds for
    // one whenever a shown window goes.
    void started() { test::pumpDialog(handle()); }
    void click(int id) { test::clickButton(handle(), id); }
    // A click on the upper or lower half of a step spin.
    void arrow(int id, bool up) {
        HWND spin = test::dialogControl(handle(), id);
        RECT r{};
        GetClientRect(spin, &r);
        const LPARAM at = MAKELPARAM(r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
        SendMessageA(spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(spin, WM_LBUTTONUP, 0, at);
        test::pumpDialog(handle());
    }

    HWND handle() const { return static_cast<HWND>(dialog.handle()); }

    MainDialog dialog;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32DialogOperator, WindowOperatorContract, Win32Subject);

}  // namespace
}  // namespace talvane
