#pragma once
// The window's log list following the station log, whatever the toolkit: the observer that
// any thread may call and that asks the window's thread for one refresh however many changes
// come meanwhile, and what each refresh must do to the list. The toolkit only wakes its thread
// and adds the lines.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "log/station_log.h"

namespace talvane {

class LogFollower {
public:
    explicit LogFollower(StationLog& log);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // How the observer asks the window's thread to refresh (a queued call, a posted message);
    // called under a lock that the window's end takes too. Empty: the window is gone.
    void setWake(std::function<void()> wake);

    // For StationLog::setObserver: callable on any thread, also after the window is gone
    // (then it does nothing). Calls that come before the refresh has run share one refresh.
    std::function<void()> observer();

    // What the list, now showing `shown` lines, must do to show the log: be emptied first
    // (`rebuild`), then get items[first..] and show the last one.
    struct Update {
        bool rebuild = false;
        std::size_t first = 0;
        std::vector<LogItem> items;
        bool adds() const { return first < items.size(); }
    };
    Update refresh(std::size_t shown);

private:
    // Lets the observer reach the window only while it lives.
    struct Link {
        std::mutex mutex;
        std::function<void()> wake;
        std::atomic<bool> pending{false};
    };

    StationLog& log_;
    std::shared_ptr<Link> link_;
    std::optional<std::uint64_t> shownFlushCount_;  // none: the list was never filled
};

}  // namespace talvane
