#include "gui_win32/win32_prompt.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace talvane {

namespace {

// What EndDialog hands back from a box its time-out closed: no button has this id.
constexpr INT_PTR kTimedOutResult = 0x7FF0;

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

int answerOf(int result) {
    switch (result) {
        case IDOK: return kPromptOk;
        case IDCANCEL: return kPromptCancel;
        case IDYES: return kPromptYes;
        case IDNO: return kPromptNo;
        default: return kPromptTimedOut;
    }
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
    const int result = MessageBoxA(owner, text.c_str(), caption.c_str(), style);
    if (timer) KillTimer(nullptr, timer);
    t_timedBox = outer;
    return answerOf(result);
}

}  // namespace talvane
