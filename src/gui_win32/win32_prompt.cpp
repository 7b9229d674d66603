#include "gui_win32/win32_prompt.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace talvane {

namespace {

// What EndDialog hands back from a box its time-out closed, and from one closed because
// Talvane is closing: no button has these ids.
constexpr INT_PTR kTimedOutResult = 0x7FF0;
constexpr INT_PTR kClosedResult = 0x7FF1;

UINT iconStyle(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error: return MB_ICONERROR;
        case PromptIcon::Warning: return MB_ICONWARNING;
        case PromptIcon::Information: return MB_ICONINFORMATION;
        case PromptIcon::Question: return MB_ICONQUESTION;
    }
    return 0;
}

UINT buttonStyle(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::Ok: return MB_OK;
        case PromptButtons::OkCancel: return MB_OKCANCEL;
        case PromptButtons::YesNo: return MB_YESNO;
        case PromptButtons::YesNoCancel: return MB_YESNOCANCEL;
    }
    return MB_OK;
}

int answerOf(int result, PromptButtons buttons) {
    switch (result) {
        case IDOK: return kPromptOk;
        case IDCANCEL: return kPromptCancel;
        case IDYES: return kPromptYes;
        case IDNO: return kPromptNo;
        case kClosedResult: return closedPromptAnswer(buttons);
        default: return kPromptTimedOut;
    }
}

// The boxes open on this thread, innermost first; each learns its window as it is made (a
// message box gives its caller no handle).
struct OpenBox {
    HWND window = nullptr;
    OpenBox* outer = nullptr;
};
thread_local OpenBox* t_innermostBox = nullptr;

LRESULT CALLBACK noteBoxWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_innermostBox != nullptr && t_innermostBox->window == nullptr) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        char cls[16] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") == 0) t_innermostBox->window = window;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The box a time-out is for: the thread's message box with its caption that is not itself
// disabled (a box shown on top of it would disable it).
struct TimedBox {
    const std::string* caption;
    HWND found = nullptr;
};

BOOL CALLBACK findBox(HWND window, LPARAM lParam) {
    auto& box = *reinterpret_cast<TimedBox*>(lParam);
    char cls[16] = {};
    char caption[256] = {};
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, caption, sizeof caption);
    if (lstrcmpA(cls, "#32770") == 0 && *box.caption == caption && IsWindowEnabled(window)) {
        box.found = window;
        return FALSE;
    }
    return TRUE;
}

// The timed box on this thread; a window-less timer knows it only by its id.
thread_local TimedBox* t_timedBox = nullptr;

void CALLBACK closeTimedBox(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (t_timedBox == nullptr) return;
    EnumThreadWindows(GetCurrentThreadId(), findBox, reinterpret_cast<LPARAM>(t_timedBox));
    if (t_timedBox->found) EndDialog(t_timedBox->found, kTimedOutResult);
}

}  // namespace

int Win32Prompt::show(const std::string& text, const std::string& caption, PromptIcon icon, PromptButtons buttons,
                      std::optional<std::chrono::milliseconds> timeout) {
    if (closing_.load()) return closedPromptAnswer(buttons);
    HWND owner = static_cast<HWND>(owner_);
    if (owner && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) owner = nullptr;
    const UINT style = iconStyle(icon) | buttonStyle(buttons) | (owner ? MB_APPLMODAL : MB_TASKMODAL) |
                       (owner ? 0 : MB_SETFOREGROUND);

    TimedBox box{&caption};
    TimedBox* outer = t_timedBox;
    UINT_PTR timer = 0;
    if (timeout) {
        t_timedBox = &box;
        const auto ms = std::clamp<std::int64_t>(timeout->count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        timer = SetTimer(nullptr, 0, static_cast<UINT>(ms), closeTimedBox);
    }
    OpenBox open{nullptr, t_innermostBox};
    t_innermostBox = &open;
    const HHOOK hook = SetWindowsHookExA(WH_CBT, noteBoxWindow, nullptr, GetCurrentThreadId());
    const int result = MessageBoxA(owner, text.c_str(), caption.c_str(), style);
    if (hook) UnhookWindowsHookEx(hook);
    t_innermostBox = open.outer;
    if (timer) KillTimer(nullptr, timer);
    t_timedBox = outer;
    return answerOf(result, buttons);
}

// Each box's own loop ends once its turn comes back (EndDialog marks the box, the nested
// loops unwind innermost first).
void Win32Prompt::closeBoxes() {
    closing_ = true;
    for (OpenBox* box = t_innermostBox; box != nullptr; box = box->outer)
        if (box->window != nullptr) EndDialog(box->window, kClosedResult);
}

bool Win32Prompt::isOpenBox(const void* window) {
    for (const OpenBox* box = t_innermostBox; box != nullptr; box = box->outer)
        if (box->window == window) return true;
    return false;
}

}  // namespace talvane
