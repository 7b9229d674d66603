#pragma once
// The single thread on which all of the main window's work runs: posted and sent window
// messages, window timers, window-less timers. Implemented by the Qt GUI thread and by a
// headless loop (optionally on a manual clock).

#include <chrono>
#include <cstdint>
#include <functional>

namespace talvane {

class Clock;

constexpr unsigned WM_USER = 1280;

class WindowThread {
public:
    using MessageHandler = std::function<void(unsigned msg, std::intptr_t wParam, std::intptr_t lParam)>;
    using TimerProc = std::function<void(std::uint32_t id)>;

    virtual ~WindowThread() = default;

    // The window's handler of posted and sent messages (WM_USER, WM_USER + 1, ...).
    virtual void setMessageHandler(MessageHandler handler) = 0;
    // Queue a message for the window thread and return at once.
    virtual void post(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) = 0;
    // Hand a message to the window thread and wait until it has been handled. Called on the
    // window thread itself, the handler runs at once.
    virtual void send(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) = 0;
    // Run a function on the window thread, after what is already queued.
    virtual void invoke(std::function<void()> fn) = 0;

    // Periodic window timer; setting an id that runs already replaces it.
    virtual void setTimer(std::uint32_t id, std::uint32_t periodMs, TimerProc proc) = 0;
    virtual void killTimer(std::uint32_t id) = 0;
    // Periodic timer with a system-chosen id (never 0); returns 0 when none can be had.
    virtual std::uint32_t setWindowlessTimer(std::uint32_t periodMs, TimerProc proc) = 0;
    virtual void killWindowlessTimer(std::uint32_t id) = 0;

    // Block the window thread for a while (as a handler that waits on hardware does).
    // Timers and messages are not delivered meanwhile. On a manual clock this advances it.
    virtual void sleepFor(std::chrono::milliseconds d) = 0;

    virtual bool isWindowThread() const = 0;
    // End the window's loop with a result code.
    virtual void quit(int result) = 0;
    virtual const Clock& clock() const = 0;
};

// A window thread whose loop the caller runs on the thread that made it, until quit();
// run() returns the quit result.
class RunnableWindowThread : public WindowThread {
public:
    virtual int run() = 0;
};

}  // namespace talvane
