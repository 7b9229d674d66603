#pragma once
// Counter/timer pulse trains: the pulse-driven pointing head moves one step per pulse. A
// train is programmed in rate mode, started, and stopped after the time its pulses take:
// under 55 ms by busy-waiting on the high-resolution counter (the window thread is blocked
// meanwhile), otherwise by a window timer. Either way EndPulse (digital_pulses.h) stops the
// counter/timer and, for a train started with the window, posts WM_USER + 1 to it with the
// counter/timer's number.

#include <array>
#include <cstdint>
#include <functional>

namespace talvane {

class DaqBoard;
class DigitalIo;
class DigitalPulses;
class WindowThread;
struct ControlParameters;

class PulseTrains {
public:
    // Results of SendPulseTrain; on 1-7 nothing is left running.
    static constexpr int kOk = 0;
    static constexpr int kBadChannel = 1;
    static constexpr int kBadPulseType = 2;
    static constexpr int kOutOfReach = 3;     // frequency out of reach of the clock
    static constexpr int kWidthTooShort = 4;  // below 1 µs
    static constexpr int kWidthTooLong = 5;   // pulse longer than the period
    static constexpr int kBadPulseCount = 6;  // below 1 or above 10000000
    static constexpr int kNotTimed = 7;       // pulse timer table full: the train is not started

    static constexpr int kChannels = 4;  // external clock table entries
    static constexpr int kBusyWaitLimitMs = 55;
    static constexpr int kMaxPulses = 10000000;
    static constexpr std::uint32_t kWindowTimerStep = 256;  // window timer ids: 256 × k + channel

    PulseTrains(DaqBoard& board, DigitalIo& io, DigitalPulses& pulses, WindowThread& window);
    PulseTrains(const PulseTrains&) = delete;
    PulseTrains& operator=(const PulseTrains&) = delete;

    // The main window's high-resolution counter: usable (available and not disabled by
    // DisableHRPC) and its counts per second. By default the platform's counter.
    void setHighResCounter(bool usable, std::int64_t frequency);
    // What the busy-wait reads (the platform's counter by default).
    void setCounterReader(std::function<std::int64_t()> read);

    // External clock of a counter/timer channel in Hz, 0 for none; a channel outside 0-3
    // stores nothing (the start-up channel check reports it).
    void setExternalClock(int channel, std::int32_t hz);
    std::int32_t externalClock(int channel) const;
    // Start-up: the channels named by CTPlus_PHAz, CTMinus_PHAz, CTPlus_PHZe and CTMinus_PHZe
    // get ExtClkFreq_PHAz+, ExtClkFreq_PHAz-, ExtClkFreq_PHZe+ and ExtClkFreq_PHZe-.
    void SetExternalClocks(const ControlParameters& params);

    // A train of `pulseCount` pulses of `widthUs` µs at `frequency` Hz on counter/timer
    // `channel`; pulse type 0 low-to-high, 1 high-to-low. With `notifyWindow`, the train runs
    // on a main-window timer and its end is posted to the window.
    int SendPulseTrain(int channel, int pulseType, double frequency, int widthUs, int pulseCount, bool notifyWindow);

private:
    std::uint32_t windowTimerId(int channel) const;
    void busyWait(double seconds);

    DaqBoard& board_;
    DigitalIo& io_;
    DigitalPulses& pulses_;
    WindowThread& window_;
    std::array<std::int32_t, kChannels> externalClocks_{};
    bool hiresUsable_ = false;
    std::int64_t hiresFrequency_ = 0;
    std::function<std::int64_t()> readCounter_;
};

}  // namespace talvane
