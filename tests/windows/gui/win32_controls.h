#pragma once
// The dialog's controls pressed and read back as the tests do. After <windows.h> and
// <commctrl.h>.

#include <stdexcept>
#include <string>

namespace talvane::test {

inline HWND dialogControl(HWND dialog, int id) {
    HWND found = GetDlgItem(dialog, id);
    if (!found) throw std::runtime_error("no control " + std::to_string(id));
    return found;
}

// The thread's messages (the log list's refresh among them), as the dialog's loop would.
inline void pumpDialog(HWND dialog) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (IsDialogMessageA(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// What a button tells the dialog when clicked. (Not BM_CLICK: that also takes the focus, which
// wine may wait on for a window that was never shown.)
inline void clickButton(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(dialogControl(dialog, id)));
    pumpDialog(dialog);
}

// The text of a report-view list's item; empty for one that does not exist.
inline std::string listViewText(HWND list, int row, int column) {
    char buffer[512] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// The text of a combo box's entry.
inline std::string comboText(HWND combo, int index) {
    char buffer[64] = {};
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

}  // namespace talvane::test
