#pragma once
// The window thread without a window: a loop of its own for `talvane --headless`, and, on a
// manual clock, a loop that tests drive step by step so that a 10-minute time-out takes
// milliseconds.

#include <memory>

#include "platform/window_thread.h"

namespace talvane {

class ManualClock;

class HeadlessWindowThread : public RunnableWindowThread {
public:
    // Real time: run() waits for messages and timer deadlines on the system clock.
    HeadlessWindowThread();
    // Manual time: timers fire only as advance() moves the clock; sleepFor() advances it too.
    explicit HeadlessWindowThread(ManualClock& clock);
    ~HeadlessWindowThread() override;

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

    // The calling thread becomes the window thread (the constructing thread is by default).
    void bindToCurrentThread();
    // Runs the loop on the calling thread until quit(); returns the quit result.
    int run() override;
    // Handles everything queued and every timer due now; returns how many were handled.
    int processPending();
    // Manual clock only: moves the clock forward by d, firing each timer at its own
    // deadline in order and handling queued messages between them.
    void advance(std::chrono::milliseconds d);
    // Waits (real time, up to the time-out) until something is queued, then handles it.
    // For tests whose other threads send to the window thread.
    bool waitAndProcess(std::chrono::milliseconds timeout);
    bool quitRequested() const;
    int quitResult() const;
    int timerCount() const;
    // Messages and functions waiting in the queue (lets tests see that a sender has queued).
    int queuedCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvane
