// The precise one-shot timer as the multimedia timer service: timeBeginPeriod/timeEndPeriod
// for the minimum period and timeSetEvent/timeKillEvent for one-shot events, whose callbacks
// run on the service's own thread. The service's answers are passed on as they are: a period
// it cannot give is refused with TIMERR_NOCANDO (97), an event it cannot set gives id 0.
//
// The manual timer of the tests is the same as on Linux (copied from precise_timer.cpp until
// it moves to a file of its own that both builds share).

#include "platform/precise_timer.h"

#include <windows.h>
#include <mmsystem.h>

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace talvane {

namespace {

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

thread_local bool tlsPreciseTimerThread = false;

class MultimediaPreciseTimer;

// A pending one-shot event. Events of every service are kept in one registry under one
// mutex, so that a callback can tell whether its event still exists before touching it.
struct Event {
    MultimediaPreciseTimer* service = nullptr;
    UINT id = 0;
    PreciseTimerService::Callback fn;
};

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<Event*, std::unique_ptr<Event>>& liveEvents() {
    static auto* events = new std::map<Event*, std::unique_ptr<Event>>;  // outlives static destructors
    return *events;
}

class MultimediaPreciseTimer : public PreciseTimerService {
public:
    ~MultimediaPreciseTimer() override {
        std::vector<UINT> ids;
        {
            std::lock_guard lock(registryMutex());
            for (const auto& [id, event] : byId_) ids.push_back(id);
        }
        // Synchronous kills: no callback of these events runs once they return.
        for (const UINT id : ids) ::timeKillEvent(id);
        std::lock_guard lock(registryMutex());
        for (const auto& [id, event] : byId_) liveEvents().erase(event);
        byId_.clear();
    }

    int beginPeriod(std::uint32_t resolutionMs) override { return static_cast<int>(::timeBeginPeriod(resolutionMs)); }
    int endPeriod(std::uint32_t resolutionMs) override { return static_cast<int>(::timeEndPeriod(resolutionMs)); }

    std::uint32_t startOneShot(std::int32_t delayMs, std::uint32_t resolutionMs, Callback fn) override {
        if (delayMs <= 0) return 0;
        auto event = std::make_unique<Event>();
        Event* const key = event.get();
        event->service = this;
        event->fn = std::move(fn);
        {
            std::lock_guard lock(registryMutex());
            liveEvents().emplace(key, std::move(event));
        }
        const UINT id = ::timeSetEvent(static_cast<UINT>(delayMs), resolutionMs, &fire,
                                       reinterpret_cast<DWORD_PTR>(key),
                                       TIME_ONESHOT | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
        std::lock_guard lock(registryMutex());
        const auto it = liveEvents().find(key);
        if (id == 0) {
            liveEvents().erase(it);
            return 0;
        }
        // It may have fired already; then there is nothing left to cancel.
        if (it != liveEvents().end()) {
            key->id = id;
            byId_.emplace(id, key);
        }
        return id;
    }

    bool cancel(std::uint32_t id) override {
        {
            std::lock_guard lock(registryMutex());
            if (byId_.find(id) == byId_.end()) return false;
        }
        // A one-shot event that has fired is gone from the service: the kill then fails.
        if (::timeKillEvent(id) != TIMERR_NOERROR) return false;
        std::lock_guard lock(registryMutex());
        const auto it = byId_.find(id);
        if (it == byId_.end()) return false;  // its callback ran meanwhile
        liveEvents().erase(it->second);
        byId_.erase(it);
        return true;
    }

private:
    static void CALLBACK fire(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        tlsPreciseTimerThread = true;
        auto* const key = reinterpret_cast<Event*>(user);
        Callback fn;
        {
            std::lock_guard lock(registryMutex());
            const auto it = liveEvents().find(key);
            if (it == liveEvents().end()) return;  // cancelled
            fn = std::move(key->fn);
            if (key->id != 0) key->service->byId_.erase(key->id);
            liveEvents().erase(it);
        }
        if (fn) fn();
    }

    std::unordered_map<UINT, Event*> byId_;  // under registryMutex()
};

}  // namespace

bool onPreciseTimerThread() { return tlsPreciseTimerThread; }
void markPreciseTimerThread() { tlsPreciseTimerThread = true; }

std::unique_ptr<PreciseTimerService> makeThreadedPreciseTimer() {
    return std::make_unique<MultimediaPreciseTimer>();
}

struct ManualPreciseTimer::Impl {
    explicit Impl(const Clock& c) : clock_(c) {}
    const Clock& clock_;
    mutable std::mutex mutex_;
    EventQueue events_;
    int periods_ = 0;
};

ManualPreciseTimer::ManualPreciseTimer(const Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

ManualPreciseTimer::~ManualPreciseTimer() = default;

int ManualPreciseTimer::beginPeriod(std::uint32_t) {
    std::lock_guard lock(impl_->mutex_);
    ++impl_->periods_;
    return 0;
}

int ManualPreciseTimer::endPeriod(std::uint32_t) {
    std::lock_guard lock(impl_->mutex_);
    --impl_->periods_;
    return 0;
}

std::uint32_t ManualPreciseTimer::startOneShot(std::int32_t delayMs, std::uint32_t, Callback fn) {
    if (delayMs <= 0) return 0;
    const nanoseconds deadline = impl_->clock_.monotonic() + std::chrono::milliseconds{delayMs};
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.add(deadline, std::move(fn));
}

bool ManualPreciseTimer::cancel(std::uint32_t id) {
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.remove(id);
}

int ManualPreciseTimer::fireDue() {
    int fired = 0;
    for (;;) {
        EventQueue::Due due;
        {
            std::lock_guard lock(impl_->mutex_);
            if (impl_->events_.empty() || impl_->events_.earliest() > impl_->clock_.monotonic()) break;
            due = impl_->events_.popEarliest();
        }
        // Unlocked, so that the callback may start or cancel events.
        if (due.fn) due.fn();
        ++fired;
    }
    return fired;
}

std::chrono::nanoseconds ManualPreciseTimer::nextDeadline() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.earliest();
}

int ManualPreciseTimer::pending() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.size();
}

int ManualPreciseTimer::periodsHeld() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->periods_;
}

}  // namespace talvane
