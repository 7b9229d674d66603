#pragma once
// The pulse-driven (Halden) head: each axis is a stepper turned by the pulses of two
// counter/timers, StepsDeg_ pulses per degree, the plus counter/timer towards larger angles,
// and read back by a potentiometer whose voltage AInConvA_/AInConvB_ turn into the angle
// (degrees = volts x A + B, so volts = (degrees - B) / A). Angles are integrated over the
// intervals between counter/timer starts and stops and reads; nothing runs in between.

#include <array>
#include <chrono>
#include <optional>

#include "config/control_parameters.h"
#include "sim/simulation_settings.h"

namespace talvane {

// Pulses a train at rateHz has produced after `elapsed`: one at the end of each period.
long long simPulseCount(double rateHz, std::chrono::nanoseconds elapsed);

class SimPulseHead {
public:
    using Nanos = std::chrono::nanoseconds;
    static constexpr int kMaxCounterTimers = 4;

    SimPulseHead(const ControlParameters& p, const SimulationSettings& s, Nanos now);

    // A counter/timer began or ended producing pulses at rateHz.
    void counterStarted(int ct, double rateHz, Nanos now);
    void counterStopped(int ct, Nanos now);

    double angle(SimAxis axis, Nanos now);
    // Volts on analog channel `channel` if it is one of the axes' potentiometers.
    std::optional<double> potentiometerVolts(int channel, Nanos now);

    // Lower and upper end stops of an axis, degrees.
    std::pair<double, double> limits(SimAxis axis) const;

private:
    struct Axis {
        int channel = 0;
        double convA = 0.0;
        double convB = 0.0;
        int stepsDeg = 0;
        int ctPlus = 0;
        int ctMinus = 0;
        double minDeg = 0.0;
        double maxDeg = 0.0;
        double maxRateHz = 0.0;
        bool stalled = false;
        double degrees = 0.0;
    };
    struct Run {
        bool running = false;
        Nanos start{0};
        double rateHz = 0.0;
    };

    void advance(Nanos now);

    std::array<Axis, 2> axes_{};
    std::array<Run, kMaxCounterTimers> runs_{};
    Nanos updated_{0};
};

}  // namespace talvane
