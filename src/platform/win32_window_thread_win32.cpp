#include "platform/win32_window_thread.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/sync_hand_off.h"
#include "platform/win32_support.h"

namespace talvane {

namespace {

constexpr const char* kWindowClass = "TalvaneWindowThread";

// The suite's messages are WM_USER .. 0x7FFF; the window's own lie above them.
constexpr UINT kLastSuiteMessage = 0x7FFF;
constexpr UINT kInvokeMessage = WM_APP + 1;  // lParam: a heap std::function to run once
constexpr UINT kSentMessage = WM_APP + 2;    // lParam: a heap SentToken
constexpr UINT kWakeMessage = WM_APP + 3;    // lets GetMessage return to see a quit

// A message (or a function) handed over from another thread whose sender waits for it. The
// message holds one reference, the sender another: whichever lets go last frees it.
using SentToken = SyncHandOff::CallPtr;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void CALLBACK windowlessTimerProc(HWND, UINT, UINT_PTR id, DWORD);

bool registerWindowClass() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassA(&wc) != 0;
    }();
    return registered;
}

}  // namespace

struct Win32WindowThread::Impl {
    HWND hwnd = nullptr;
    HWND dialog = nullptr;  // owning thread only
    DWORD createError = 0;
    DWORD owner = GetCurrentThreadId();

    mutable std::mutex mutex;
    std::shared_ptr<const MessageHandler> handler;
    bool quit = false;
    int result = 0;
    // Calls from other threads, carried in the window's sent-message queue.
    SyncHandOff sends{[this] { return onOwner(); }, [this](SentToken call) { return carrySent(std::move(call)); }};

    // Owning thread only. Shared so that a proc may replace or kill its own timer.
    std::map<std::uint32_t, std::shared_ptr<const TimerProc>> windowTimers;
    std::map<std::uint32_t, std::shared_ptr<const TimerProc>> windowlessTimers;
    bool draining = false;  // the window is going: what is still queued is freed, not run

    bool onOwner() const { return GetCurrentThreadId() == owner; }
    bool quitRequested() const {
        std::lock_guard lock(mutex);
        return quit;
    }

    void dispatch(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
        std::shared_ptr<const MessageHandler> h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        if (h && *h) (*h)(msg, wParam, lParam);
    }

    // Hands a call to the window thread for sends; its sender waits in SyncHandOff.
    bool carrySent(SentToken call) {
        if (hwnd == nullptr) return false;
        auto* token = new SentToken(std::move(call));
        // Returns at once for a window of another thread: the wait is the sender's own.
        if (SendNotifyMessageA(hwnd, kSentMessage, 0, reinterpret_cast<LPARAM>(token))) return true;
        delete token;
        return false;
    }

    void handleSent(LPARAM lParam) {
        const std::unique_ptr<SentToken> token(reinterpret_cast<SentToken*>(lParam));
        // The window is going: what is still queued is freed, not run (its sender has left).
        if (!draining) (*token)->run();
    }

    // No timer fires after quit, as after the end of a modal loop.
    void fire(const std::map<std::uint32_t, std::shared_ptr<const TimerProc>>& timers, std::uint32_t id) {
        if (draining || quitRequested()) return;
        const auto it = timers.find(id);
        if (it == timers.end()) return;
        const std::shared_ptr<const TimerProc> proc = it->second;
        if (proc && *proc) (*proc)(id);
    }

    std::optional<LRESULT> handle(UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case WM_TIMER:
            fire(windowTimers, static_cast<std::uint32_t>(wParam));
            return 0;
        case kInvokeMessage: {
            const std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lParam));
            if (!draining && *fn) (*fn)();
            return 0;
        }
        case kSentMessage:
            handleSent(lParam);
            return 0;
        case kWakeMessage:
            return 0;
        case WM_CLOSE:
            // `taskkill /pid N` asks the program to end, as `kill PID` does on Linux. Not
            // DefWindowProc's DestroyWindow: the window lives as long as this object.
            win32::RequestEnd();
            return 0;
        default:
            break;
        }
        if (msg >= WM_USER && msg <= kLastSuiteMessage) {
            if (!draining) dispatch(msg, static_cast<std::intptr_t>(wParam), static_cast<std::intptr_t>(lParam));
            return 0;
        }
        return std::nullopt;
    }

    // Carries a call made on another thread to the window thread, without waiting.
    bool carry(std::function<void()> fn) {
        if (hwnd == nullptr) return false;
        auto* payload = new std::function<void()>(std::move(fn));
        if (PostMessageA(hwnd, kInvokeMessage, 0, reinterpret_cast<LPARAM>(payload))) return true;
        delete payload;
        return false;
    }

    void startWindowTimer(std::uint32_t id, std::uint32_t periodMs, TimerProc proc) {
        // SetTimer itself keeps the period within 10 ms .. 0x7FFFFFFF ms and restarts an id
        // that runs already.
        if (!SetTimer(hwnd, id, periodMs, nullptr)) return;
        windowTimers[id] = std::make_shared<const TimerProc>(std::move(proc));
    }

    void stopWindowTimer(std::uint32_t id) {
        if (windowTimers.erase(id) > 0) KillTimer(hwnd, id);
    }

    std::uint32_t startWindowlessTimer(std::uint32_t periodMs, TimerProc proc) {
        const UINT_PTR id = SetTimer(nullptr, 0, periodMs, windowlessTimerProc);
        if (id == 0) return 0;
        windowlessTimers[static_cast<std::uint32_t>(id)] = std::make_shared<const TimerProc>(std::move(proc));
        return static_cast<std::uint32_t>(id);
    }

    void stopWindowlessTimer(std::uint32_t id) {
        if (windowlessTimers.erase(id) > 0) KillTimer(nullptr, id);
    }
};

namespace {

// Window-less timers carry no window to find their owner by; each owner is the thread's.
thread_local Win32WindowThread::Impl* t_windowThread = nullptr;

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<Win32WindowThread::Impl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (impl != nullptr)
        if (const auto handled = impl->handle(msg, wParam, lParam)) return *handled;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void CALLBACK windowlessTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (t_windowThread != nullptr) t_windowThread->fire(t_windowThread->windowlessTimers, static_cast<std::uint32_t>(id));
}

}  // namespace

Win32WindowThread::Win32WindowThread() : impl_(std::make_unique<Impl>()) {
    if (!registerWindowClass()) return;
    // Hidden (no WS_VISIBLE) and never shown; a top-level window, as the suite's windows are,
    // so that a close sent to the program (taskkill) finds it. Wine with no display driver
    // refuses top-level windows; a message-only one then does all the rest.
    for (const HWND parent : {HWND{nullptr}, HWND_MESSAGE}) {
        impl_->hwnd = CreateWindowExA(0, kWindowClass, "Talvane", WS_OVERLAPPED, 0, 0, 0, 0, parent, nullptr,
                                      GetModuleHandleA(nullptr), impl_.get());
        if (impl_->hwnd != nullptr) break;
        impl_->createError = GetLastError();
    }
    t_windowThread = impl_.get();
}

Win32WindowThread::~Win32WindowThread() {
    Impl& impl = *impl_;
    // Released senders still reach the window on their way out.
    impl.sends.close();
    impl.draining = true;
    for (const auto& [id, proc] : impl.windowlessTimers) KillTimer(nullptr, id);
    impl.windowlessTimers.clear();
    if (impl.hwnd != nullptr && impl.onOwner()) {
        for (const auto& [id, proc] : impl.windowTimers) KillTimer(impl.hwnd, id);
        impl.windowTimers.clear();
        // Sent calls still queued are handed to the window (and freed) by the peek; posted
        // ones are taken out here and freed unrun.
        MSG msg{};
        while (PeekMessageA(&msg, impl.hwnd, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        DestroyWindow(impl.hwnd);
    }
    if (t_windowThread == impl_.get()) t_windowThread = nullptr;
}

void Win32WindowThread::setMessageHandler(MessageHandler handler) {
    auto h = std::make_shared<const MessageHandler>(std::move(handler));
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(h);
}

void Win32WindowThread::post(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    if (impl_->hwnd == nullptr) return;
    PostMessageA(impl_->hwnd, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

void Win32WindowThread::send(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    if (impl_->hwnd == nullptr) return;
    if (impl_->onOwner()) {
        SendMessageA(impl_->hwnd, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
        return;
    }
    impl_->sends.send([impl = impl_.get(), msg, wParam, lParam] { impl->dispatch(msg, wParam, lParam); });
}

void Win32WindowThread::invoke(std::function<void()> fn) {
    impl_->carry(std::move(fn));
}

// Timers belong to the window's thread; a call from elsewhere is carried there.
void Win32WindowThread::setTimer(std::uint32_t id, std::uint32_t periodMs, TimerProc proc) {
    if (impl_->hwnd == nullptr) return;
    if (!impl_->onOwner()) {
        impl_->carry([impl = impl_.get(), id, periodMs, proc = std::move(proc)]() mutable {
            impl->startWindowTimer(id, periodMs, std::move(proc));
        });
        return;
    }
    impl_->startWindowTimer(id, periodMs, std::move(proc));
}

void Win32WindowThread::killTimer(std::uint32_t id) {
    if (impl_->hwnd == nullptr) return;
    if (!impl_->onOwner()) {
        impl_->carry([impl = impl_.get(), id] { impl->stopWindowTimer(id); });
        return;
    }
    impl_->stopWindowTimer(id);
}

// A window-less timer belongs to the thread that sets it, so another thread's call waits
// for the window thread to set it there (0 once the loop has quit).
std::uint32_t Win32WindowThread::setWindowlessTimer(std::uint32_t periodMs, TimerProc proc) {
    if (impl_->onOwner()) return impl_->startWindowlessTimer(periodMs, std::move(proc));
    std::uint32_t id = 0;
    impl_->sends.send([&, impl = impl_.get()] { id = impl->startWindowlessTimer(periodMs, std::move(proc)); });
    return id;
}

void Win32WindowThread::killWindowlessTimer(std::uint32_t id) {
    if (!impl_->onOwner()) {
        impl_->carry([impl = impl_.get(), id] { impl->stopWindowlessTimer(id); });
        return;
    }
    impl_->stopWindowlessTimer(id);
}

void Win32WindowThread::sleepFor(std::chrono::milliseconds d) {
    if (d.count() > 0) Sleep(static_cast<DWORD>(d.count()));
}

bool Win32WindowThread::isWindowThread() const {
    return impl_->onOwner();
}

void Win32WindowThread::quit(int result) {
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->quit) impl_->result = result;
        impl_->quit = true;
    }
    impl_->sends.release();
    // The loop looks at the flag after each message; from another thread it needs one.
    if (!impl_->onOwner() && impl_->hwnd != nullptr) PostMessageA(impl_->hwnd, kWakeMessage, 0, 0);
}

const Clock& Win32WindowThread::clock() const {
    return systemClock();
}

int Win32WindowThread::run() {
    if (impl_->hwnd == nullptr) {
        std::fprintf(stderr, "Window thread: no window could be made (Windows error %lu)\n", impl_->createError);
        return kNoWindowResult;
    }
    MSG msg{};
    while (!impl_->quitRequested() && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (impl_->dialog != nullptr && IsDialogMessageA(impl_->dialog, &msg)) continue;
        TranslateMessage(&msg);  // typed characters for edit fields
        DispatchMessageA(&msg);
    }
    std::lock_guard lock(impl_->mutex);
    return impl_->result;
}

void Win32WindowThread::setDialogWindow(void* dialog) {
    impl_->dialog = static_cast<HWND>(dialog);
}

bool Win32WindowThread::valid() const {
    return impl_->hwnd != nullptr;
}

std::intptr_t Win32WindowThread::windowHandle() const {
    return reinterpret_cast<std::intptr_t>(impl_->hwnd);
}

bool Win32WindowThread::quitRequested() const {
    return impl_->quitRequested();
}

int Win32WindowThread::timerCount() const {
    return static_cast<int>(impl_->windowTimers.size() + impl_->windowlessTimers.size());
}

}  // namespace talvane
