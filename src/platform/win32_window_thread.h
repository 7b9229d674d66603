#pragma once
// The window thread on Windows: a real, hidden window made on the thread that constructs
// this object, and that thread's message loop (run()). Posts are PostMessage (to the main
// dialog once one is set, else to the hidden window), window timers SetTimer on the hidden
// window, window-less timers SetTimer without one, sleeps Sleep.
//
// A message sent from another thread travels in the window's sent-message queue, as
// SendMessage's do (handled ahead of posted messages, by any loop that pumps, modal ones
// included), but its sender waits on a record of its own rather than inside SendMessage:
// so it can be let go when the loop quits, as on Linux, and the listener that is stopped
// after the loop has ended never hangs in its hand-off. A message already being handled is
// waited for to its end; one not yet taken is dropped, never handled after its sender left.

#include <memory>

#include "platform/window_thread.h"

namespace talvane {

class Win32WindowThread : public RunnableWindowThread {
public:
    // The calling thread owns the window: it must be the one that calls run() and destroys
    // this object.
    Win32WindowThread();
    ~Win32WindowThread() override;
    Win32WindowThread(const Win32WindowThread&) = delete;
    Win32WindowThread& operator=(const Win32WindowThread&) = delete;

    void setMessageHandler(MessageHandler handler) override;
    void post(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) override;
    void send(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) override;
    void invoke(std::function<void()> fn) override;
    void setTimer(std::uint32_t id, std::uint32_t periodMs, TimerProc proc) override;
    void killTimer(std::uint32_t id) override;
    std::uint32_t setWindowlessTimer(std::uint32_t periodMs, TimerProc proc) override;
    void killWindowlessTimer(std::uint32_t id) override;
    void sleepFor(std::chrono::milliseconds d) override;
    bool isWindowThread() const override;
    void quit(int result) override;
    const Clock& clock() const override;

    // The GetMessage loop, on the owning thread, until quit(); returns the quit result. A quit
    // that came before it ends it at once. With no window it says so on standard error and
    // returns kNoWindowResult at once.
    int run() override;
    static constexpr int kNoWindowResult = -1;

    // The main window: a dialog of the owning thread (an HWND), null for none. While it is
    // set, posts and sends reach it as the suite's messages (WM_USER, WM_USER + 1, ...), and it
    // hands them, as well as those other programs post to it, to the message handler; the
    // hidden window stays for calls of the window thread's own and for other programs that
    // post to it. run() hands the dialog's keyboard messages to the dialog manager (Tab, Enter
    // as its default button, Escape as Cancel).
    void setDialogWindow(void* dialog);

    // False when the window could not be made (every call then does nothing).
    bool valid() const;
    // The window's handle as a number (0 when none), for tests that post to it directly.
    std::intptr_t windowHandle() const;
    bool quitRequested() const;
    // Window timers and window-less timers that run (owning thread).
    int timerCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvane
