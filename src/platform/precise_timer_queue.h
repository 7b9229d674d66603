#pragma once
// The pending one-shot events of a precise timer service, shared by the threaded services of
// both systems and the manual one of the tests. Not thread-safe: each owner holds its lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/precise_timer.h"

namespace talvane::precise_timer_detail {

using std::chrono::nanoseconds;

// Pending one-shot events ordered by deadline, ties in the order they were started.
class EventQueue {
public:
    struct Due {
        std::uint32_t id = 0;
        PreciseTimerService::Callback fn;
    };

    std::uint32_t add(nanoseconds deadline, PreciseTimerService::Callback fn) {
        std::uint32_t id = nextId_++;
        while (id == 0 || byId_.count(id)) id = nextId_++;
        const Key key{deadline, seq_++};
        events_.emplace(key, Due{id, std::move(fn)});
        byId_.emplace(id, key);
        return id;
    }

    bool remove(std::uint32_t id) {
        auto it = byId_.find(id);
        if (it == byId_.end()) return false;
        events_.erase(it->second);
        byId_.erase(it);
        return true;
    }

    bool empty() const { return events_.empty(); }
    int size() const { return static_cast<int>(events_.size()); }
    nanoseconds earliest() const {
        return events_.empty() ? nanoseconds::max() : events_.begin()->first.first;
    }

    // Removes and returns the earliest event.
    Due popEarliest() {
        auto it = events_.begin();
        Due due = std::move(it->second);
        events_.erase(it);
        byId_.erase(due.id);
        return due;
    }

private:
    using Key = std::pair<nanoseconds, std::uint64_t>;
    std::map<Key, Due> events_;
    std::unordered_map<std::uint32_t, Key> byId_;
    std::uint32_t nextId_ = 1;
    std::uint64_t seq_ = 0;
};

}  // namespace talvane::precise_timer_detail
