// The clocks' parts that need no system call, compiled by both builds beside clock.cpp or
// clock_win32.cpp (the calendar and the time zone).

#include "platform/clock.h"

namespace talvane {

namespace {

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::chrono::nanoseconds monotonic() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start)
    : wallNs_(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()) {}

std::chrono::system_clock::time_point ManualClock::now() const {
    return std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds{wallNs_.load()})};
}

std::chrono::nanoseconds ManualClock::monotonic() const { return std::chrono::nanoseconds{monoNs_.load()}; }

void ManualClock::advance(std::chrono::nanoseconds d) {
    wallNs_ += d.count();
    monoNs_ += d.count();
}

void ManualClock::setNow(std::chrono::system_clock::time_point t) {
    wallNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::uint32_t toUnixSeconds32(std::chrono::system_clock::time_point t) {
    // Floor, so that a time before 1970 is the second it falls in.
    return static_cast<std::uint32_t>(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

}  // namespace talvane
