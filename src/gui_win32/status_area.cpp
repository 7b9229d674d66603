/*
 * Lays out and colours the station status controls of the main dialog. The constructor takes the
 * group box and line from the dialog and makes the brushes and the line's font. show() sets the
 * line, creates each field's row on first use through row(), places the rows by their index in
 * dialog units, and hides rows missing from the latest status. colours() answers WM_CTLCOLORSTATIC
 * from each row's stored phase, and value() looks a row up by key. show() asserts it runs on the
 * dialog's thread.
 */
#include "gui_win32/status_area.h"

#include <set>

#include "platform/thread_check.h"

namespace talvane {

namespace {

// Row geometry in dialog units, inside the group box.
constexpr int kRowTop = 12;
constexpr int kRowHeight = 11;
constexpr int kLabelLeft = 6;
constexpr int kLabelWidth = 50;
constexpr int kValueLeft = 62;
constexpr int kTextHeight = 9;

// Width and height become right and bottom before MapDialogRect, so the result is a pixel
// rectangle relative to the dialog's font.
RECT dialogUnits(HWND dialog, int x, int y, int w, int h) {
    RECT r{x, y, x + w, y + h};
    MapDialogRect(dialog, &r);
    return r;
}

}  // namespace

StatusArea::StatusArea(HWND dialog, int boxId, int lineId, int firstRowId)
    : dialog_(dialog),
      box_(GetDlgItem(dialog, boxId)),
      line_(GetDlgItem(dialog, lineId)),
      nextId_(firstRowId),
      transitionBrush_(CreateSolidBrush(kInTransitionColour)),
      failedBrush_(CreateSolidBrush(kFailedColour)),
      lineBrush_(CreateSolidBrush(kStatusLineColour)) {
    // The line stands out: the dialog's font, bold and larger.
    LOGFONTA font{};
    // If the dialog font can't be read, lineFont_ stays null and the line keeps its own font. The
    // negative character height scales with its sign, e.g. -11 * 7 / 5 = -15.
    if (GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)), sizeof font, &font)) {
        font.lfWeight = FW_BOLD;
        font.lfHeight = font.lfHeight * 7 / 5;
        lineFont_ = CreateFontIndirectA(&font);
        if (line_ && lineFont_) SendMessageA(line_, WM_SETFONT, reinterpret_cast<WPARAM>(lineFont_), FALSE);
    }
}

StatusArea::~StatusArea() {
    // Only the GDI objects are deleted here; the row controls are children of the dialog.
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(transitionBrush_), static_cast<HGDIOBJ>(failedBrush_),
                           static_cast<HGDIOBJ>(lineBrush_), static_cast<HGDIOBJ>(lineFont_)})
        if (object) DeleteObject(object);
}

StatusArea::Row& StatusArea::row(const StatusField& field) {
    // operator[] inserts an empty Row on first use, and a null value means its controls aren't
    // made yet. Each row takes two ids, label then value: from 2000, rows get 2000/2001, then
    // 2002/2003.
    Row& r = rows_[field.key];
    if (r.value) return r;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    const WPARAM font = static_cast<WPARAM>(SendMessageA(dialog_, WM_GETFONT, 0, 0));
    // Made with zero size and no WS_VISIBLE; show() places and shows them through SetWindowPos.
    r.label = CreateWindowExA(0, "STATIC", field.label.c_str(), WS_CHILD | SS_RIGHT | SS_NOPREFIX, 0, 0, 0, 0,
                              dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId_++)), instance, nullptr);
    r.value = CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0, 0,
                              0, dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId_++)), instance, nullptr);
    for (HWND control : {r.label, r.value}) SendMessageA(control, WM_SETFONT, font, FALSE);
    return r;
}

void StatusArea::show(const StationStatus& status) {
    TALVANE_ASSERT_THREAD(GetWindowThreadProcessId(dialog_, nullptr) == GetCurrentThreadId(),
                          "the status area is dialog thread only");
    const std::string line = StatusLine(status);
    if (line_) {
        SetWindowTextA(line_, line.c_str());
        ShowWindow(line_, line.empty() ? SW_HIDE : SW_SHOWNA);
    }

    RECT box{};
    GetWindowRect(box_, &box);
    // Turns the box's screen rectangle into dialog client coordinates, the origin for every row.
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&box), 2);
    const RECT unit = dialogUnits(dialog_, 0, 0, 4, 8);  // one average character

    std::set<std::string> shown;
    int index = 0;
    for (const StatusField& field : StatusFields(status)) {
        Row& r = row(field);
        r.phase = field.phase;
        SetWindowTextA(r.value, field.value.c_str());
        // Row 2 sits at 12 + 2 * 11 = 34 dialog units; the value's width comes from right, not
        // from this call.
        const int y = kRowTop + index * kRowHeight;
        const RECT label = dialogUnits(dialog_, kLabelLeft, y, kLabelWidth, kTextHeight);
        const RECT value = dialogUnits(dialog_, kValueLeft, y, 0, kTextHeight);
        // Relative to the box's left edge: a 300-pixel box with 7-pixel characters gives 293, so a
        // value starting at 93 is 200 wide.
        const int right = box.right - box.left - (unit.right - unit.left);  // a character from the box's edge
        // A row not shown keeps its place: the rows after it stay where they are.
        const UINT visibility = field.shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
        SetWindowPos(r.label, nullptr, box.left + label.left, box.top + label.top, label.right - label.left,
                     label.bottom - label.top, SWP_NOZORDER | SWP_NOACTIVATE | visibility);
        SetWindowPos(r.value, nullptr, box.left + value.left, box.top + value.top, right - value.left,
                     value.bottom - value.top, SWP_NOZORDER | SWP_NOACTIVATE | visibility);
        // Erasing repaints the background, so colours() applies the new phase.
        InvalidateRect(r.value, nullptr, TRUE);
        shown.insert(field.key);
        ++index;
    }
    // Rows of another head type or of wheels no longer listed.
    for (const auto& [key, r] : rows_) {
        // Rows missing from this status are hidden but kept, and a field that returns reuses its
        // controls and ids.
        if (shown.count(key)) continue;
        ShowWindow(r.label, SW_HIDE);
        ShowWindow(r.value, SW_HIDE);
    }
}

std::optional<INT_PTR> StatusArea::colours(HDC dc, HWND control) const {
    // The null check stops a null control from matching a missing line.
    if (control == line_ && line_) {
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, kStatusLineColour);
        return reinterpret_cast<INT_PTR>(lineBrush_);
    }
    for (const auto& [key, r] : rows_) {
        if (r.value != control) continue;
        if (r.phase == MechanismPhase::InTransition) {
            SetBkColor(dc, kInTransitionColour);
            return reinterpret_cast<INT_PTR>(transitionBrush_);
        }
        if (r.phase == MechanismPhase::Failed) {
            SetBkColor(dc, kFailedColour);
            return reinterpret_cast<INT_PTR>(failedBrush_);
        }
        // Other phases get the dialog's default colours.
        return std::nullopt;
    }
    return std::nullopt;
}

HWND StatusArea::value(const std::string& key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second.value;
}

}  // namespace talvane
