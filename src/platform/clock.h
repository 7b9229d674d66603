#pragma once
// Wall and monotonic time behind one interface, so that timers, log stamps and file names
// can run on a manual clock under test.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace talvane {

// Broken-down date and time, the fields of the station's SYSTEMTIME-like records.
struct LocalTime {
    int year = 0;  // 0 means "not set": callers take the current local time instead
    int month = 0;  // 1-12
    int dayOfWeek = 0;  // 0 = Sunday
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Calendar time (UTC based), for log stamps and file names.
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic time since an arbitrary origin, for timers and elapsed intervals.
    virtual std::chrono::nanoseconds monotonic() const = 0;
};

// The process's real clock.
Clock& systemClock();

// A clock that moves only when told to; thread-safe.
class ManualClock : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start =
                             std::chrono::system_clock::time_point{std::chrono::seconds{1418031005}});
    std::chrono::system_clock::time_point now() const override;
    std::chrono::nanoseconds monotonic() const override;
    void advance(std::chrono::nanoseconds d);
    void setNow(std::chrono::system_clock::time_point t);

private:
    std::atomic<std::int64_t> wallNs_;
    std::atomic<std::int64_t> monoNs_{0};
};

// Seconds since 1970-01-01 UTC as the 32-bit count the log and the debug area store.
std::uint32_t toUnixSeconds32(std::chrono::system_clock::time_point t);

LocalTime toLocalTime(std::chrono::system_clock::time_point t);
LocalTime toUtcTime(std::chrono::system_clock::time_point t);
// Local date and time back to a time point, through the C library's zone rules.
std::chrono::system_clock::time_point fromLocalTime(const LocalTime& local);

// Zone name and difference in minutes, positive west of Greenwich (UTC = local + diff),
// in force at time t.
struct TimeZoneReport {
    std::string name;
    int differenceMinutes = 0;
};
TimeZoneReport timeZoneAt(std::chrono::system_clock::time_point t);

}  // namespace talvane
