// The operator's commands through the Windows dialog's notifications, the dialog made hidden in
// this process.

#include "support/window_operator_contract.h"

#include "gui_win32/dialog_wiring.h"
#include "gui_win32/main_dialog.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include <windows.h>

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
    void started() { pump(); }
    // What a button tells the dialog when clicked. (Not BM_CLICK: that also takes the focus,
    // which wine may wait on for a window that was never shown.)
    void click(int id) {
        SendMessageA(handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(id)));
        pump();
    }
    // A click on the upper or lower half of a step spin.
    void arrow(int id, bool up) {
        HWND spin = control(id);
        RECT r{};
        GetClientRect(spin, &r);
        const LPARAM at = MAKELPARAM(r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
        SendMessageA(spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(spin, WM_LBUTTONUP, 0, at);
        pump();
    }

    HWND handle() const { return static_cast<HWND>(dialog.handle()); }
    HWND control(int id) const {
        HWND found = GetDlgItem(handle(), id);
        if (!found) throw std::runtime_error("no control " + std::to_string(id));
        return found;
    }
    // The dialog's own messages, as its loop would.
    void pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (IsDialogMessageA(handle(), &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    MainDialog dialog;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32DialogOperator, WindowOperatorContract, Win32Subject);

}  // namespace
}  // namespace talvane
