#pragma once
// The listener thread: waits on Talvane's event "EventTalvane" and hands every wake-up to the
// main window as a synchronous WM_USER, so that the dispatcher runs on the window thread and
// never overlaps another handler. After 10 minutes without a wake-up it writes a health line
// (and, when attached, the area's three status lines). It runs stand-alone as well: the
// events exist without the mapping. Talvane never attaches without its event (start-up names
// the object that is in the way), so an attached listener always hears.
//
// The thread never ends by itself; stop() (or the destructor) ends it for an orderly exit.
// stop() waits for a dispatch in progress, so call it off the window thread, or after the
// window loop has quit (which releases a pending send).

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace talvane {

class CMessageArea;
class StationLog;
class WindowThread;

class MessageListener {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{600000};

    // How the thread waits for the event: true when signalled, false on time-out. The default
    // waits on the area's EventTalvane; tests put their own in to reach the time-out at once.
    using Wait = std::function<bool(std::chrono::milliseconds timeout)>;

    MessageListener(CMessageArea& area, WindowThread& window, StationLog& log);
    ~MessageListener();
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    // Before start().
    void setWait(Wait wait) { wait_ = std::move(wait); }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    void start();
    // Asks the thread to end and joins it. A custom Wait should return soon once
    // stopRequested() is true.
    void stop();
    bool running() const { return thread_.joinable(); }
    bool stopRequested() const { return stop_.load(); }
    // Wake-ups handed to the window since the last health line.
    int wakeCount() const { return count_.load(); }

private:
    void run();
    bool waitForEvent(std::chrono::milliseconds timeout);

    CMessageArea& area_;
    WindowThread& window_;
    StationLog& log_;
    Wait wait_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace talvane
