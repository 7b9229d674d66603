#pragma once
// talvane-peer's burst step: floods one process with requests of one operation while keeping
// a bounded number of them unanswered, and checks that every reply comes back once, in the
// order sent, with its request's serial.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

namespace talvane {

class CMessageArea;

struct BurstRequest {
    std::int32_t self = 0;  // the process played: replies come to its queue
    std::int32_t to = 2;
    std::int32_t op = 0;
    long long count = 0;
    long long window = 64;              // requests sent and not yet answered, at most
    std::chrono::milliseconds stall{5000};  // fail when nothing moves this long
};

struct BurstResult {
    long long sent = 0;
    long long answered = 0;
    long long refused = 0;      // Enqueue found no room (or an unsound area) and was retried
    long long compactions = 0;  // compactions that this process ran and that moved messages
    long long moved = 0;        // messages those compactions moved
    std::int32_t firstSerial = 0;
    std::int32_t lastSerial = 0;
    std::chrono::milliseconds elapsed{0};
    std::string failure;  // empty on success

    // One line: "burst to=Talvane op=Identify sent=... answered=... ...".
    std::string summary(const BurstRequest& request) const;
};

// Runs the burst on `area` (attached). Uses the area's trace sink to count compactions and
// leaves it unset afterwards. Stops early when `interrupted` becomes nonzero.
BurstResult RunBurst(CMessageArea& area, const BurstRequest& request, const volatile std::sig_atomic_t& interrupted);

}  // namespace talvane
