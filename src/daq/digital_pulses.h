#pragma once
// Timed pulses on one digital output line. A pulse starts at once; a short one (under 60 ms)
// is ended by a one-shot of the precise timer service, on that service's thread, a long one
// by a window-less window timer whose handler, EndPulse, also ends the counter/timer trains
// of pulse_trains.h. Long pulses and trains share the board's 4-entry pulse timer table.
//
// Pulse information word of a table entry: bits 0-1 the pulse type (0 for a counter/timer),
// bits 4-11 the line, or for counter/timer c the digital bit total + c.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/window_thread.h"

namespace talvane {

class DaqBoard;
class DigitalIo;
class PreciseTimerService;

// Posted to the main window when a counter/timer train ends, wParam the counter/timer.
constexpr unsigned kPulseTrainEndMessage = WM_USER + 1;

class DigitalPulses {
public:
    static constexpr int kShortPulseLimitMs = 60;  // below: ended by the precise timer

    // Results of SendPulse.
    static constexpr int kOk = 0;
    static constexpr int kWriteFailed = 1;  // also: a line the board does not have
    static constexpr int kWrongState = 2;
    static constexpr int kNotTimed = 5;     // no timer could be set: the line is left as it was
    static constexpr int kTableFull = 6;    // pulse timer table full: the pulse is not sent

    DigitalPulses(DaqBoard& board, DigitalIo& io, WindowThread& window, PreciseTimerService& preciseTimer);
    // Kills the pending window timers and waits for a short pulse's end that is running; ends
    // still pending on the precise timer then do nothing.
    ~DigitalPulses();
    DigitalPulses(const DigitalPulses&) = delete;
    DigitalPulses& operator=(const DigitalPulses&) = delete;

    // A pulse of `width` ms of type 0 or 1 on `line`; with pulse type 2, sets the line to the
    // level given in `width`.
    int SendPulse(int line, int pulseType, int width);
    // Ends the table entry of this timer: a pulse's line goes back to rest, a counter/timer is
    // stopped and, with `window`, WM_USER + 1 is posted with its number. Timer id 0 is the
    // entry of a busy-wait train. `window` says whether the timer was one of the main
    // window's (and so whether the end of a train is announced).
    void EndPulse(bool window, std::uint32_t timerId);

    static std::int32_t pulseInfo(int line, int pulseType) { return line * 16 + pulseType; }
    static int infoNumber(std::int32_t info) { return (info >> 4) & 0xFF; }
    static int infoPulseType(std::int32_t info) { return info & 3; }

private:
    int sendShortPulse(int line, int pulseType, int width);
    int sendLongPulse(int line, int pulseType, int width);
    void endShortPulse(int line, int pulseType, int resolutionMs, bool periodTaken);

    // Shared with every pending short-pulse end, which may fire after this object is gone.
    struct Lifetime {
        std::mutex mutex;
        bool alive = true;
    };

    DaqBoard& board_;
    DigitalIo& io_;
    WindowThread& window_;
    PreciseTimerService& preciseTimer_;
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
};

}  // namespace talvane
