/*
 * Drives a windowed burst of requests through a message area and checks the replies. Each pass of
 * RunBurst first enqueues until the window of unanswered serials is full or the area refuses, then
 * drains its own queue, matching each reply against the oldest unanswered serial. A pass in which
 * nothing moved ends the run on interruption or stall, or else sleeps a short slice on its own
 * event. Compactions are counted from trace lines caught by a temporary trace sink.
 */
#include "tools/peer_burst.h"

#include <cstdio>
#include <deque>

#include "messaging/message.h"
#include "messaging/message_area.h"

namespace talvane {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long to wait for a reply (or for room in a full area) before looking again: a full area
// does not wake anybody when room comes free.
constexpr milliseconds kRetrySlice{1};

std::string describeReply(const CMessage& m) {
    char text[160];
    std::snprintf(text, sizeof text, "from=%s op=%d serial=%d error=%d", ProcessName(m.from()).c_str(), m.op(),
                  m.serial(), m.error());
    return text;
}

}  // namespace

std::string BurstResult::summary(const BurstRequest& request) const {
    char text[320];
    std::snprintf(text, sizeof text,
                  "burst to=%s op=%s sent=%lld answered=%lld in order, serials %d..%d, compactions=%lld moved=%lld "
                  "refused=%lld, %lld ms",
                  ProcessName(request.to).c_str(), OpName(request.op), sent, answered, firstSerial, lastSerial,
                  compactions, moved, refused, static_cast<long long>(elapsed.count()));
    return text;
}

BurstResult RunBurst(CMessageArea& area, const BurstRequest& request, const volatile std::sig_atomic_t& interrupted) {
    BurstResult result;
    // Every Enqueue traces one "Qs before" line of its own, and one more for each message a
    // compaction inside it moves.
    long long traced = 0;
    area.setTraceSink([&traced](const std::string& line) {
        // Only lines that begin with a newline followed by "Qs before" are counted; other trace
        // output is ignored.
        if (line.rfind("\nQs before", 0) == 0) ++traced;
    });
    NamedEvent& event = area.event(static_cast<ProcessId>(request.self));
    std::deque<std::int32_t> unanswered;
    const SteadyClock::time_point start = SteadyClock::now();
    SteadyClock::time_point lastMove = start;

    while (result.answered < request.count && result.failure.empty()) {
        bool moved = false;
        // Sends until `window` requests are outstanding: with window 64 and 64 unanswered, nothing
        // more is sent until a reply pops one off the deque.
        while (result.sent < request.count && static_cast<long long>(unanswered.size()) < request.window) {
            CMessage m;
            m.setTo(request.to);
            m.setFrom(request.self);
            m.setOp(request.op);
            // Reset before each Enqueue so that the count below covers this call alone.
            traced = 0;
            const int r = area.Enqueue(m, true);
            // More than one traced line means a compaction ran inside this Enqueue: for example, 4
            // lines are the call's own line plus 3 moved messages.
            if (traced > 1) {
                ++result.compactions;
                result.moved += traced - 1;
            }
            if (r != 0) {
                ++result.refused;
                // A refused send is not counted as sent and stops filling for this pass; a fresh
                // request is tried on the next pass, after replies are drained or a slice is
                // waited.
                break;
            }
            if (result.sent++ == 0) result.firstSerial = m.serial();
            result.lastSerial = m.serial();
            unanswered.push_back(m.serial());
            moved = true;
        }
        CMessage reply;
        while (result.failure.empty() && area.DequeueFirst(request.self, reply)) {
            // Replies must come back in send order, from the target, with the same operation and
            // no error; anything else ends the run with a failure.
            if (unanswered.empty() || reply.serial() != unanswered.front() || reply.from() != request.to ||
                reply.op() != request.op || reply.error() != 0) {
                result.failure = "unexpected reply " + describeReply(reply) + " (waiting for serial " +
                                 (unanswered.empty() ? std::string("none") : std::to_string(unanswered.front())) +
                                 ")";
                break;
            }
            unanswered.pop_front();
            ++result.answered;
            moved = true;
        }
        const SteadyClock::time_point now = SteadyClock::now();
        if (moved) {
            lastMove = now;
        } else if (interrupted) {
            result.failure = "interrupted";
        } else if (now - lastMove > request.stall) {
            result.failure = "stalled: nothing answered for " + std::to_string(request.stall.count()) + " ms";
        } else {
            event.wait(kRetrySlice);
        }
    }
    area.setTraceSink({});
    result.elapsed = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
    return result;
}

}  // namespace talvane
