#pragma once
// The window thread on the Qt GUI thread: posted and sent messages travel as queued calls,
// window timers are QTimers, and the window's loop is a QEventLoop that run() executes.
// Behaves as the headless loop does where it matters to the core: a sender from another
// thread is released when the loop quits, no timer fires after quit, and a quit that comes
// before the loop starts ends it at once.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/sync_hand_off.h"
#include "platform/window_thread.h"

class QEventLoop;
class QObject;
class QTimer;

namespace talvane {

class QtWindowThread : public WindowThread {
public:
    // Constructed on (or handed to) the GUI thread of the running QCoreApplication.
    QtWindowThread();
    ~QtWindowThread() override;
    QtWindowThread(const QtWindowThread&) = delete;
    QtWindowThread& operator=(const QtWindowThread&) = delete;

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

    // Runs the window's loop on the GUI thread until quit(); returns the quit result.
    int run();
    bool quitRequested() const;
    int quitResult() const;
    int timerCount() const;  // GUI thread

private:
    // Timers are keyed by (window-less, id): the two kinds have separate id spaces.
    using TimerKey = std::pair<bool, std::uint32_t>;
    struct Timer {
        QTimer* timer = nullptr;  // child of receiver_
        std::shared_ptr<const TimerProc> proc;  // shared so that a proc may replace or kill its own timer
    };

    void dispatch(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
    void startTimer(TimerKey key, std::uint32_t periodMs, TimerProc proc);
    void stopTimer(TimerKey key);
    void fire(TimerKey key);

    // Context of every queued call and parent of the timers; lives on the GUI thread.
    std::unique_ptr<QObject> receiver_;
    QEventLoop* loop_ = nullptr;  // while run() executes
    std::map<TimerKey, Timer> timers_;  // GUI thread only

    mutable std::mutex mutex_;
    std::shared_ptr<const MessageHandler> handler_;
    std::set<std::uint32_t> windowlessIds_;
    std::uint32_t nextWindowlessId_;
    bool quit_ = false;
    int result_ = 0;
    // Messages sent from other threads; carried as queued calls to receiver_.
    SyncHandOff sends_;
};

}  // namespace talvane
