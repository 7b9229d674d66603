// The precise one-shot timer as the multimedia timer service: timeBeginPeriod/timeEndPeriod
// for the minimum period and timeSetEvent/timeKillEvent for one-shot events, whose callbacks
// run on the service's own thread. The service's answers are passed on as they are: a period
// it cannot give is refused with TIMERR_NOCANDO (97), an event it cannot set gives id 0.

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
        markPreciseTimerThread();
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

std::unique_ptr<PreciseTimerService> makeThreadedPreciseTimer() {
    return std::make_unique<MultimediaPreciseTimer>();
}

}  // namespace talvane
