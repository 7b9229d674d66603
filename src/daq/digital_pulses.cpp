/*
 * Starts timed pulses on digital output lines and ends them later, either from a precise-timer
 * one-shot or from a window-less timer. SendPulse sends a level change straight to the line.
 * Otherwise it chooses the short or the long path by width. The long path, and the counter/timer
 * trains, record each pending end in the board's pulse timer table. EndPulse takes an entry back
 * out by timer id and decodes its info word to restore a line or stop a counter/timer. The shared
 * Lifetime record lets short-pulse ends that are still queued outlive this object harmlessly.
 */
#include "daq/digital_pulses.h"

#include "daq/daq_board.h"
#include "daq/digital_io.h"
#include "log/station_log.h"
#include "platform/precise_timer.h"

namespace talvane {

namespace {

// Example: a 45 ms pulse asks for 4 ms resolution; widths of 1 to 9 ms ask for 0.
constexpr int kResolutionDivisor = 10;  // a short pulse asks for width / 10 ms resolution
// Level passed to LevelOutBit to begin a pulse of type 0 or 1, and kStop to end it.
constexpr int kStart = 1;
constexpr int kStop = 0;

}  // namespace

DigitalPulses::DigitalPulses(DaqBoard& board, DigitalIo& io, WindowThread& window, PreciseTimerService& preciseTimer)
    : board_(board), io_(io), window_(window), preciseTimer_(preciseTimer) {}

// Clearing alive under the mutex waits for any endShortPulse already running; later one-shots then
// see false and skip.
DigitalPulses::~DigitalPulses() {
    {
        std::lock_guard lock(lifetime_->mutex);
        lifetime_->alive = false;
    }
    const PulseTimerTable& table = board_.pulseTimers();
    for (int i = 0; i < table.count(); ++i) {
        const PulseTimerEntry& entry = table.at(i);
        // Timer id 0 is a busy-wait train's entry, which has no timer to kill.
        if (entry.timerId == 0) continue;
        // The kill call must match how the timer was set: setTimer entries carry onWindow true,
        // window-less ones false.
        if (entry.onWindow)
            window_.killTimer(entry.timerId);
        else
            window_.killWindowlessTimer(entry.timerId);
    }
}

int DigitalPulses::SendPulse(int line, int pulseType, int width) {
    StationLog& log = board_.log();
    log.LogLine("Send pulse: bit=%d  pulseType=%d  pulseWidth=%d ms", line, pulseType, width);
    // For a level change, width is the level itself, not a duration.
    if (pulseType == kPulseLevel) {
        const int result = io_.LevelOutBit(line, kPulseLevel, width);
        if (result != 0) log.LogLine("Inconsistent conditions/error for level  error=%d", result);
        return result;
    }
    // Example: width 59 takes the short path; 60 and above take the long one.
    return width < kShortPulseLimitMs ? sendShortPulse(line, pulseType, width) : sendLongPulse(line, pulseType, width);
}

int DigitalPulses::sendShortPulse(int line, int pulseType, int width) {
    StationLog& log = board_.log();
    // No timer ends a pulse of no width: refused before the line moves.
    if (width < 1) {
        log.LogLine("Pulse width %d ms cannot be timed; pulse not sent", width);
        return kNotTimed;
    }
    const int resolution = width / kResolutionDivisor;
    const int answer = preciseTimer_.beginPeriod(static_cast<std::uint32_t>(resolution));
    // endPeriod is called only when beginPeriod answered 0, so each taken period is released
    // exactly once, on the error path or at the pulse's end.
    const bool periodTaken = answer == 0;
    log.LogLine("Start short pulse: bit=%d  pulseWidth=%d  result=%d", line, width, answer);
    const int started = io_.LevelOutBit(line, pulseType, kStart);
    if (started != 0) {
        log.LogLine("Inconsistent conditions/error for short pulse  error=%d", started);
        if (periodTaken) preciseTimer_.endPeriod(static_cast<std::uint32_t>(resolution));
        return started;
    }
    // The lambda holds its own copy of the shared_ptr, so the mutex outlives this object; `this`
    // is used only while alive is true under that mutex.
    const std::uint32_t id = preciseTimer_.startOneShot(
        width, static_cast<std::uint32_t>(resolution),
        [this, lifetime = lifetime_, line, pulseType, resolution, periodTaken] {
            std::lock_guard lock(lifetime->mutex);
            if (lifetime->alive) endShortPulse(line, pulseType, resolution, periodTaken);
        });
    // An id of 0 means no one-shot was scheduled.
    if (id == 0) {
        // Nothing would ever end it: end it now rather than leave the mechanism driven.
        const int ended = io_.LevelOutBit(line, pulseType, kStop);
        log.LogLine("Short pulse timer could not be set; pulse ended at once  error=%d", ended);
        if (periodTaken) preciseTimer_.endPeriod(static_cast<std::uint32_t>(resolution));
        return kNotTimed;
    }
    return kOk;
}

// On the precise timer's thread.
void DigitalPulses::endShortPulse(int line, int pulseType, int resolutionMs, bool periodTaken) {
    io_.LevelOutBit(line, pulseType, kStop);
    if (periodTaken) preciseTimer_.endPeriod(static_cast<std::uint32_t>(resolutionMs));
}

int DigitalPulses::sendLongPulse(int line, int pulseType, int width) {
    StationLog& log = board_.log();
    log.LogLine("Start long pulse: bit=%d  pulseWidth=%d", line, width);
    PulseTimerTable& table = board_.pulseTimers();
    // Checked before the start, so that a pulse nothing could end is never begun.
    if (table.full()) {
        log.LogLine("Max timers exceeded");
        log.LogLine("Long pulse not sent: bit=%d", line);
        return kTableFull;
    }
    const int started = io_.LevelOutBit(line, pulseType, kStart);
    if (started != 0) {
        log.LogLine("Inconsistent conditions/error for long pulse  error=%d", started);
        return started;
    }
    // Only a line the board took: a peer's line number times 16 could overflow.
    const std::int32_t info = pulseInfo(line, pulseType);
    const std::uint32_t id = window_.setWindowlessTimer(static_cast<std::uint32_t>(width),
                                                        [this](std::uint32_t timer) { EndPulse(false, timer); });
    if (id == 0) {
        const int ended = io_.LevelOutBit(line, pulseType, kStop);
        log.LogLine("Long pulse timer could not be set; pulse ended at once  error=%d", ended);
        return kNotTimed;
    }
    // The entry is added only after the timer exists, so every entry in the table has a pending
    // end.
    table.add(PulseTimerEntry{id, info, false});
    return kOk;
}

void DigitalPulses::EndPulse(bool window, std::uint32_t timerId) {
    StationLog& log = board_.log();
    // Window timers repeat; each of these fires once.
    if (timerId != 0) {
        if (window)
            window_.killTimer(timerId);
        else
            window_.killWindowlessTimer(timerId);
    }
    PulseTimerTable& table = board_.pulseTimers();
    // An entry is found only for a matching id and window flag; with none, nothing else is
    // touched.
    const auto taken = table.take(timerId, window);
    if (!taken) return;
    const std::int32_t info = taken->entry.info;
    // Example: with 16 digital bits, counter/timer 2 has info (16 + 2) × 16 = 288, so n is 18 and
    // c below is 2.
    const int n = infoNumber(info);
    if (timerId != 0)
        log.LogLine("Timer %d/%d expired  PulseInfo=%d  Bit=%d", taken->position, table.count(), info, n);
    else
        log.LogLine("High-res perf ctr %d/%d wait complete  PulseInfo=%d", taken->position, table.count(), info);

    // Numbers below the digital bit total are lines; those from the total upwards are
    // counter/timers.
    if (n < board_.digitalBitTotal()) {
        const int type = infoPulseType(info);
        const int result = io_.LevelOutBit(n, type, kStop);
        if (result != 0) log.LogLine("Inconsistent conditions/error for stop pulse  error=%d", result);
        log.LogLine("Stop pulse  Bit=%d  Type=%d", n, type);
        return;
    }
    const int c = n - board_.digitalBitTotal();
    if (c >= board_.counterTimerCount()) {
        log.LogLine("Stop CT %d: no such counter/timer", c);
        return;
    }
    const DaqStatus status = board_.library().stopCT(board_.counterTimerHandle(c));
    // Only trains started with the window announce their end, with the counter/timer number as
    // wParam.
    if (window) window_.post(kPulseTrainEndMessage, c, 0);
    log.LogLine("Stop CT %d  Result=%d", c, status);
}

}  // namespace talvane
