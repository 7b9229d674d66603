#include "gui_win32/win32_front_end.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/talvane_dlg.h"
#include "app/window_shell.h"
#include "gui_win32/axis_data_edit_dlg_win32.h"
#include "gui_win32/dialog_wiring.h"
#include "gui_win32/main_dialog.h"
#include "gui_win32/win32_prompt.h"
#include "platform/termination_signals.h"
#include "platform/win32_clipboard.h"
#include "platform/win32_window_thread.h"

// Windows headers last: their macros would clash with names of the core's headers.
#include <windows.h>

namespace talvane {

namespace {

constexpr const char* kRequestWindowClass = "TalvaneTerminationRequest";
constexpr UINT kRequestMessage = WM_APP + 1;  // a termination request was taken
constexpr UINT kCloseMessage = WM_APP + 2;    // close the window, now that the boxes have unwound

class Win32FrontEnd : public FrontEnd {
public:
    explicit Win32FrontEnd(AxisDataEditHook editAxisData) : editAxisData_(std::move(editAxisData)) {
        // Started from Explorer, the console that Windows made for this console program is
        // Talvane's alone, and closing it would end Talvane at once, without its last log
        // lines. The window needs no console, so it is let go. (A console shared with a
        // command prompt stays: its window belongs to the prompt.)
        DWORD processes[2];
        if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
        // Ctrl+C, Ctrl+Break and closing that prompt's console close the window as Cancel
        // does. The console's handler hands each request to the waiter, and the waiter to
        // this (the window's) thread through a window of its own, which every loop there
        // pumps, a message box's too.
        BlockTerminationSignals();
        requested_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        requestWindow_ = makeRequestWindow();
        waiter_ = std::thread([this] { waitRequests(); });
    }

    ~Win32FrontEnd() override {
        stop_ = true;
        waiter_.join();
        if (requestWindow_ != nullptr) DestroyWindow(requestWindow_);
        if (requested_ != nullptr) CloseHandle(requested_);
    }

    OperatorPrompt& prompt() override { return prompt_; }
    Clipboard& clipboard() override { return clipboard_; }

    // As headless: a request during the delay (or a pause of --wait-for-suite) ends Talvane
    // there, before its window or its log exists.
    bool waitStartupDelay(std::chrono::milliseconds delay) override {
        if (requested_ == nullptr) return FrontEnd::waitStartupDelay(delay);
        const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, INFINITE - 1);
        if (WaitForSingleObject(requested_, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return true;
        std::fprintf(stderr, "talvane: %s during start-up; not started\n", requestName().c_str());
        return false;
    }

    int runMainWindow(const AppObjects& objects) override {
        // The dialog lives on the window thread, so that the listener's sends, the posts and
        // the timers all run between the operator's commands.
        Win32WindowThread window;
        MainDialog view(objects.log);
        if (view.handle() == nullptr) {
            std::fprintf(stderr, "talvane: the main window could not be made (Windows error %lu)\n",
                         static_cast<unsigned long>(GetLastError()));
            return kDialogFatal;
        }
        Shell shell(*this, window, view);
        return RunWindowShell(objects, window, view, prompt_, shell);
    }

private:
    struct Running {
        CTalvaneDlg& dlg;
        Win32WindowThread& window;
    };

    // The dialog's parts of the run: its notifications, the keyboard messages its loop hands
    // it, the termination request taken once the start-up is through.
    class Shell : public WindowLoopShell<Win32WindowThread, MainDialog> {
    public:
        Shell(Win32FrontEnd& frontEnd, Win32WindowThread& window, MainDialog& view)
            : WindowLoopShell(window, view), frontEnd_(frontEnd) {}

        void attach(CTalvaneDlg& dlg) override {
            wireMainDialog(view_, dlg, [this, &dlg] {
                const AxisDataEditHook& edit = frontEnd_.editAxisData_;
                (edit ? edit : runAxisDataEditor)(view_.handle(), dlg, frontEnd_.prompt_, window_.clock());
            });
            // Once closing, OK or Cancel (a close sent to the program among them) would end or
            // write the log a second time.
            for (std::function<void()>* handler : {&view_.onOk, &view_.onCancel})
                *handler = [this, run = std::move(*handler)] {
                    if (run && !window_.quitRequested()) run();
                };
            window_.setDialogWindow(view_.handle());
            frontEnd_.prompt_.setOwner(view_.handle());
            frontEnd_.mainDialog_ = static_cast<HWND>(view_.handle());
        }

        void started(CTalvaneDlg& dlg) override {
            frontEnd_.running_.emplace(Running{dlg, window_});
            // A request that came before or during start-up closes now that the log has begun,
            // as it would from the loop.
            if (frontEnd_.requestName().empty()) return;
            frontEnd_.closeDialogs();
            frontEnd_.close();
        }

        void detach() override {
            frontEnd_.running_.reset();
            frontEnd_.mainDialog_ = nullptr;
            frontEnd_.prompt_.setOwner(nullptr);
            window_.setDialogWindow(nullptr);
        }

    private:
        Win32FrontEnd& frontEnd_;
    };

    // The waiter's thread. The first request decides; later ones change nothing.
    void waitRequests() {
        while (!stop_.load()) {
            const auto signal = WaitTerminationSignal(std::chrono::milliseconds(100));
            // A close sent to the program (taskkill) reaches the dialog too, as its close box
            // (Cancel); the copy its hidden window hears (End) is left to that.
            if (!signal || signal->request != TerminationRequest::Close) continue;
            {
                std::lock_guard lock(mutex_);
                if (!request_.empty()) continue;
                request_ = signal->name;
            }
            SetEvent(requested_);
            if (requestWindow_ != nullptr) PostMessageA(requestWindow_, kRequestMessage, 0, 0);
        }
    }

    // The name of the request taken ("Interrupt", "Hangup"); empty: none yet.
    std::string requestName() {
        std::lock_guard lock(mutex_);
        return request_;
    }

    // Window thread, in whichever loop runs there: the boxes close, and the window once the
    // start-up is through (started() closes it otherwise).
    void onRequest() {
        closeDialogs();
        // Posted: the code under a box that just closed finishes first, its lines with the rest.
        if (running_) PostMessageA(requestWindow_, kCloseMessage, 0, 0);
    }

    // Each box or dialog open on this thread (each with a loop of its own) would hold the
    // close until someone answered it: each closes as Escape would, and no box opens later.
    void closeDialogs() {
        if (std::exchange(closing_, true)) return;
        prompt_.closeBoxes();
        EnumThreadWindows(GetCurrentThreadId(), cancelDialog, reinterpret_cast<LPARAM>(this));
    }

    // A dialog other than the main one and the boxes (the About box, the axis data editor):
    // its Cancel, as Escape gives it. Sent: one still in its initialisation then never shows.
    static BOOL CALLBACK cancelDialog(HWND window, LPARAM self) {
        char cls[16] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") == 0 && window != reinterpret_cast<Win32FrontEnd*>(self)->mainDialog_ &&
            !Win32Prompt::isOpenBox(window))
            SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
        return TRUE;
    }

    // As Cancel does: the pending lines written, the log not ended.
    void close() {
        if (!running_ || running_->window.quitRequested()) return;  // OK, Cancel or a fatal start-up came first
        running_->dlg.OnCancel();
    }

    HWND makeRequestWindow() {
        static const bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = requestWindowProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = kRequestWindowClass;
            return RegisterClassA(&wc) != 0;
        }();
        if (!registered) return nullptr;
        // Message-only: never shown, never among the windows a close to the program reaches.
        return CreateWindowExA(0, kRequestWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleA(nullptr), this);
    }

    static LRESULT CALLBACK requestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_NCCREATE)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<Win32FrontEnd*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self != nullptr && msg == kRequestMessage) {
            self->onRequest();
            return 0;
        }
        if (self != nullptr && msg == kCloseMessage) {
            self->close();
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    AxisDataEditHook editAxisData_;
    Win32Prompt prompt_;
    Win32Clipboard clipboard_;
    std::mutex mutex_;
    std::string request_;  // under mutex_
    HANDLE requested_ = nullptr;  // set once a request is taken (manual reset)
    HWND requestWindow_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread waiter_;
    // Window thread only.
    bool closing_ = false;
    HWND mainDialog_ = nullptr;
    std::optional<Running> running_;  // from the end of the window's start-up to the end of its loop
};

}  // namespace

void runAxisDataEditor(void* owner, CTalvaneDlg& dlg, OperatorPrompt& prompt, const Clock& clock) {
    runAxisDataEditDlgWin32(static_cast<HWND>(owner), dlg.station().pointing().link(), prompt, clock);
}

std::unique_ptr<FrontEnd> makeWin32FrontEnd(AxisDataEditHook editAxisData) {
    return std::make_unique<Win32FrontEnd>(std::move(editAxisData));
}

}  // namespace talvane
