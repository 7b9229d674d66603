#include "platform/win32_window_thread.h"

#include <algorithm>
#include <cstdio>
#include <deque>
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

// A suite's message as it travels to the main dialog.
struct SuiteMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const SuiteMessage&) const = default;
};

// The message a send() of this thread is handing over, for the carry that it calls (a
// function handed over by setWindowlessTimer has none).
thread_local const SuiteMessage* t_sending = nullptr;

// Where the main dialog keeps its window thread and its own window procedure.
constexpr const char* kThreadProperty = "TalvaneWindowThread";
constexpr const char* kDialogProcProperty = "TalvaneDialogProc";

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK mainDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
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
    HWND dialog = nullptr;  // under mutex (posts and sends of other threads read it)
    DWORD createError = 0;
    DWORD owner = GetCurrentThreadId();

    mutable std::mutex mutex;
    std::shared_ptr<const MessageHandler> handler;
    bool quit = false;
    int result = 0;
    // Calls from other threads, carried in the window's sent-message queue.
    SyncHandOff sends{[this] { return onOwner(); }, [this](SentToken call) { return carrySent(std::move(call)); }};
    // Sends on their way to the main dialog as the messages themselves (which carry nothing
    // else), oldest first; under mutex.
    struct DialogSend {
        SuiteMessage message;
        SentToken call;
    };
    std::deque<DialogSend> dialogSends;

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

    // Hands a call to the window thread for sends; its sender waits in SyncHandOff. A message
    // goes to the main dialog as itself when there is one, anything else to the hidden window.
    bool carrySent(SentToken call) {
        if (t_sending != nullptr && carryToDialog(*t_sending, call)) return true;
        return carryToHidden(std::move(call));
    }

    bool carryToHidden(SentToken call) {
        if (hwnd == nullptr) return false;
        auto* token = new SentToken(std::move(call));
        // Returns at once for a window of another thread: the wait is the sender's own.
        if (SendNotifyMessageA(hwnd, kSentMessage, 0, reinterpret_cast<LPARAM>(token))) return true;
        delete token;
        return false;
    }

    bool carryToDialog(const SuiteMessage& message, const SentToken& call) {
        HWND to = nullptr;
        {
            std::lock_guard lock(mutex);
            if (dialog == nullptr) return false;
            to = dialog;
            dialogSends.push_back({message, call});
        }
        // Into the sent-message queue too, so it is handled ahead of posted messages.
        if (SendNotifyMessageA(to, message.msg, message.wParam, message.lParam)) return true;
        std::lock_guard lock(mutex);
        const auto it = std::find_if(dialogSends.begin(), dialogSends.end(),
                                     [&](const DialogSend& s) { return s.call == call; });
        if (it != dialogSends.end()) dialogSends.erase(it);
        return false;
    }

    void handleSent(LPARAM lParam) {
        const std::unique_ptr<SentToken> token(reinterpret_cast<SentToken*>(lParam));
        // The window is going: what is still queued is freed, not run (its sender has left).
        if (!draining) (*token)->run();
    }

    // A suite's message that reached the main dialog: a send waiting for one like it is run
    // (or dropped when its sender has left), anything else is handled as a post. A message
    // that another program or the dialog manager sends with the same number and parameters
    // may so stand for a waiting send: either way the handler runs once after the sender
    // asked, which is all the sender waits for.
    void receiveAtDialog(UINT msg, WPARAM wParam, LPARAM lParam) {
        SentToken call;
        {
            std::lock_guard lock(mutex);
            const SuiteMessage message{msg, wParam, lParam};
            const auto it = std::find_if(dialogSends.begin(), dialogSends.end(),
                                         [&](const DialogSend& s) { return s.message == message; });
            if (it != dialogSends.end()) {
                call = std::move(it->call);
                dialogSends.erase(it);
            }
        }
        if (draining) return;
        if (call)
            call->run();
        else
            dispatch(msg, static_cast<std::intptr_t>(wParam), static_cast<std::intptr_t>(lParam));
    }

    // Owning thread. The dialog's own procedure is kept in a property of the dialog, so that it
    // is reached also after this object has let the dialog go.
    void adoptDialog(HWND next) {
        releaseDialog();
        if (next == nullptr) return;
        // Our procedure may still be in its chain from before (another wrapped it since).
        if (GetPropA(next, kDialogProcProperty) == nullptr) {
            SetPropA(next, kDialogProcProperty, reinterpret_cast<HANDLE>(GetWindowLongPtrA(next, GWLP_WNDPROC)));
            SetWindowLongPtrA(next, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&mainDialogProc));
        }
        SetPropA(next, kThreadProperty, this);
        std::lock_guard lock(mutex);
        dialog = next;
    }

    // Owning thread. Sends still on their way to the dialog go to the hidden window instead,
    // so that none waits for a message that nobody hands over any more.
    void releaseDialog() {
        HWND old = nullptr;
        std::deque<DialogSend> moving;
        {
            std::lock_guard lock(mutex);
            old = std::exchange(dialog, nullptr);
            moving.swap(dialogSends);
        }
        if (old == nullptr) return;
        RemovePropA(old, kThreadProperty);
        // Put back only while nobody has wrapped the procedure since; else it passes all on.
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(old, GWLP_WNDPROC)) == mainDialogProc) {
            SetWindowLongPtrA(old, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropA(old, kDialogProcProperty)));
            RemovePropA(old, kDialogProcProperty);
        }
        for (DialogSend& s : moving) carryToHidden(std::move(s.call));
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

// The main dialog's procedure while a window thread has it: the suite's messages go to the
// thread's handler. The dialog manager asks its dialog for the default button with the number
// of the dispatcher's wake-up (DM_GETDEFID, WM_USER): the dialog still answers that one. The
// others are the suite's alone; as DM_SETDEFID, WM_USER + 1 would make a counter/timer's
// number the default button.
LRESULT CALLBACK mainDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const auto own = reinterpret_cast<WNDPROC>(GetPropA(hwnd, kDialogProcProperty));
    auto* impl = static_cast<Win32WindowThread::Impl*>(GetPropA(hwnd, kThreadProperty));
    if (impl != nullptr && msg >= WM_USER && msg <= kLastSuiteMessage) {
        impl->receiveAtDialog(msg, wParam, lParam);
        if (msg != DM_GETDEFID) return 0;
    }
    if (msg == WM_NCDESTROY) {
        if (impl != nullptr) impl->releaseDialog();
        RemovePropA(hwnd, kDialogProcProperty);
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    }
    return own ? CallWindowProcA(own, hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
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
    if (impl.onOwner()) impl.releaseDialog();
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
    HWND to = impl_->hwnd;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->dialog != nullptr) to = impl_->dialog;
    }
    PostMessageA(to, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

void Win32WindowThread::send(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    if (impl_->hwnd == nullptr) return;
    if (impl_->onOwner()) {
        HWND to = impl_->hwnd;
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->dialog != nullptr) to = impl_->dialog;
        }
        SendMessageA(to, msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
        return;
    }
    const SuiteMessage message{msg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)};
    t_sending = &message;
    impl_->sends.send([impl = impl_.get(), msg, wParam, lParam] { impl->dispatch(msg, wParam, lParam); });
    t_sending = nullptr;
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
        HWND dialog = nullptr;
        {
            std::lock_guard lock(impl_->mutex);
            dialog = impl_->dialog;
        }
        if (dialog != nullptr && IsDialogMessageA(dialog, &msg)) continue;
        TranslateMessage(&msg);  // typed characters for edit fields
        DispatchMessageA(&msg);
    }
    std::lock_guard lock(impl_->mutex);
    return impl_->result;
}

void Win32WindowThread::setDialogWindow(void* dialog) {
    impl_->adoptDialog(static_cast<HWND>(dialog));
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
