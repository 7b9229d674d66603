#pragma once
// One-shot timers with a precise deadline, called back on a thread of their own (the
// multimedia timer of the station's original platform, which ends short digital pulses).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace talvane {

class Clock;

class PreciseTimerService {
public:
    using Callback = std::function<void()>;
    virtual ~PreciseTimerService() = default;

    // Ask for a minimum timer resolution in ms; returns 0 when granted (the answer is logged
    // by callers). Paired with endPeriod.
    virtual int beginPeriod(std::uint32_t resolutionMs) = 0;
    virtual int endPeriod(std::uint32_t resolutionMs) = 0;
    // Calls fn once, delayMs from now, on the timer thread. Returns an id (never 0), or 0
    // when the event cannot be set (a delay of 0 or less is refused).
    virtual std::uint32_t startOneShot(std::int32_t delayMs, std::uint32_t resolutionMs, Callback fn) = 0;
    // Cancels a pending event; false when it has fired already or is unknown.
    virtual bool cancel(std::uint32_t id) = 0;
};

// Real service: one thread sleeping to an absolute monotonic deadline.
std::unique_ptr<PreciseTimerService> makeThreadedPreciseTimer();

// True on the thread of a real service: work timed to the microsecond runs there, so shared
// code keeps slow housekeeping off it. markPreciseTimerThread() makes the calling thread count
// as one (for tests and benchmarks that stand in for the service).
bool onPreciseTimerThread();
void markPreciseTimerThread();

// Test service on a manual clock: events fire, in deadline order, on the thread that calls
// fireDue() once the clock has reached them.
class ManualPreciseTimer : public PreciseTimerService {
public:
    explicit ManualPreciseTimer(const Clock& clock);
    ~ManualPreciseTimer() override;
    int beginPeriod(std::uint32_t resolutionMs) override;
    int endPeriod(std::uint32_t resolutionMs) override;
    std::uint32_t startOneShot(std::int32_t delayMs, std::uint32_t resolutionMs, Callback fn) override;
    bool cancel(std::uint32_t id) override;

    // Runs every event whose deadline is at or before the clock's monotonic time.
    int fireDue();
    // Deadline of the earliest pending event, or nanoseconds::max() when none.
    std::chrono::nanoseconds nextDeadline() const;
    int pending() const;
    int periodsHeld() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvane
