#pragma once
// The dialog's list controls read back, as the tests compare them. After <windows.h> and
// <commctrl.h>.

#include <string>

namespace talvane::test {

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
