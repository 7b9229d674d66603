// Window posts as the real thing: PostMessage to the window handle, and for the receiving end
// a hidden window of our own whose handle the system picks.

#include "platform/window_posts.h"

#include <cstdio>

#include "platform/win32_support.h"

namespace talvane {

namespace {

constexpr const char* kPostWindowClass = "TalvaneWindowPosts";

HWND toWindow(std::int32_t window) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(window)); }

// Posts stay in the thread's queue for receive(); the window itself never handles one.
void registerPostWindowClass() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kPostWindowClass;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

std::string WindowQueueName(std::int32_t window) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(window));
    return text;
}

bool PostToWindow(std::int32_t window, const WindowPost& post) {
    if (window == 0) return false;
    return PostMessageA(toWindow(window), static_cast<UINT>(post.message), static_cast<WPARAM>(post.wParam),
                        static_cast<LPARAM>(post.lParam)) != 0;
}

bool WindowExists(std::int32_t window) { return window != 0 && IsWindow(toWindow(window)) != 0; }

// The handle asked for cannot be chosen on Windows: the window's own handle replaces it.
WindowPostQueue::WindowPostQueue(std::int32_t window, long) : window_(window) {
    registerPostWindowClass();
    // Not a message-only window: peers find a coordinator's window by its handle alone.
    const HWND hwnd = CreateWindowExA(0, kPostWindowClass, "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
    if (hwnd == nullptr) {
        error_ = win32::errnoFromWin32(GetLastError());
        return;
    }
    queue_ = reinterpret_cast<std::intptr_t>(hwnd);
    window_ = static_cast<std::int32_t>(queue_);
    name_ = WindowQueueName(window_);
}

WindowPostQueue::~WindowPostQueue() {
    if (valid()) DestroyWindow(reinterpret_cast<HWND>(queue_));
}

std::optional<WindowPost> WindowPostQueue::receive() {
    if (!valid()) return std::nullopt;
    MSG msg{};
    if (!PeekMessageA(&msg, reinterpret_cast<HWND>(queue_), 0, 0, PM_REMOVE)) return std::nullopt;
    return WindowPost{static_cast<std::int32_t>(msg.message), static_cast<std::int32_t>(msg.wParam),
                      static_cast<std::int32_t>(msg.lParam)};
}

}  // namespace talvane
