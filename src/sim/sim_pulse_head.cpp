/*
 * Integrates the angles of a two-axis stepper head from counter/timer pulse trains. The
 * constructor wires each axis from the control parameters and simulation settings, deriving end
 * stops and a start angle. counterStarted and counterStopped record each counter/timer's run.
 * Every entry point except limits first calls advance, which credits each axis with the pulses
 * produced since the last update, clamped to the end stops. Because advance uses the run rates
 * stored before the call, starts and stops must advance before changing runs_, and times must not
 * go backwards: an earlier time is ignored.
 */
#include "sim/sim_pulse_head.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane {

namespace {

constexpr double kNanosPerSecond = 1e9;
// Pulses are due at whole multiples of the period; the margin keeps a pulse that lands
// exactly on a boundary from being lost to rounding of the rate.
constexpr double kPulseCountMargin = 1e-9;
// Infinite end stops mean that an axis without usable limits never clamps.
constexpr double kUnlimited = std::numeric_limits<double>::infinity();

}  // namespace

SimPulseHead::SimPulseHead(const ControlParameters& p, const SimulationSettings& s, Nanos now) : updated_(now) {
    const auto wire = [](Axis& a, int channel, double convA, double convB, int stepsDeg, int ctPlus, int ctMinus,
                         double rangeMin, double rangeMax, const SimHeadAxisSettings& settings) {
        a.channel = channel;
        a.convA = convA;
        a.convB = convB;
        a.stepsDeg = stepsDeg;
        a.ctPlus = ctPlus;
        a.ctMinus = ctMinus;
        a.maxRateHz = settings.maxRateHz;
        a.stalled = settings.stalled;
        if (settings.limits) {
            a.minDeg = settings.limits->first;
            a.maxDeg = settings.limits->second;
        } else if (convA != 0.0 && rangeMin < rangeMax) {
            // The end stops sit where the potentiometer leaves the input range.
            const double d1 = rangeMin * convA + convB;
            // Example: a range of 0 to 10 V with A = -36 and B = 360 gives 360 and 0 degrees. A
            // negative A reverses the ends, so min and max order them.
            const double d2 = rangeMax * convA + convB;
            a.minDeg = std::min(d1, d2);
            a.maxDeg = std::max(d1, d2);
        } else {
            a.minDeg = -kUnlimited;
            a.maxDeg = kUnlimited;
        }
        // With infinite stops, inf + -inf would be NaN, so an unlimited axis starts at 0 unless a
        // start is configured. A configured start outside the stops is clamped.
        const double middle = std::isfinite(a.minDeg) ? (a.minDeg + a.maxDeg) / 2.0 : 0.0;
        a.degrees = std::clamp(settings.startDegrees.value_or(middle), a.minDeg, a.maxDeg);
    };
    wire(axes_[0], p.AInChan_PHAz, p.AInConvA_PHAz, p.AInConvB_PHAz, p.StepsDeg_PHAz, p.CTPlus_PHAz, p.CTMinus_PHAz,
         p.AInRangeMin_PHAz, p.AInRangeMax_PHAz, s.az);
    wire(axes_[1], p.AInChan_PHZe, p.AInConvA_PHZe, p.AInConvB_PHZe, p.StepsDeg_PHZe, p.CTPlus_PHZe, p.CTMinus_PHZe,
         p.AInRangeMin_PHZe, p.AInRangeMax_PHZe, s.ze);
}

long long simPulseCount(double rateHz, std::chrono::nanoseconds elapsed) {
    const double seconds = static_cast<double>(elapsed.count()) / kNanosPerSecond;
    if (seconds <= 0.0 || rateHz <= 0.0) return 0;
    // A non-positive rate or elapsed time gives 0. Example: 1 s at 100 Hz may compute as
    // 99.9999999999; the margin keeps it from flooring to 99.
    return static_cast<long long>(std::floor(seconds * rateHz + kPulseCountMargin));
}

void SimPulseHead::advance(Nanos now) {
    if (now <= updated_) return;
    for (Axis& a : axes_) {
        // An axis with no steps per degree, or one set as stalled, never moves, whatever its
        // counter/timers do.
        if (a.stepsDeg <= 0 || a.stalled) continue;
        long long net = 0;
        for (int ct = 0; ct < kMaxCounterTimers; ++ct) {
            const Run& run = runs_[static_cast<std::size_t>(ct)];
            if (!run.running) continue;
            if (ct != a.ctPlus && ct != a.ctMinus) continue;
            // A stepper driven faster than it can follow stalls and loses every pulse.
            if (a.maxRateHz > 0.0 && run.rateHz > a.maxRateHz) continue;
            // The pulses in the interval are the difference of two cumulative counts from the
            // run's start, so none is lost or counted twice across advances. Example: a 10 Hz run
            // started at 0, advanced at 0.25 s and again at 0.55 s, has counts of 2 and then 5,
            // adding 3 pulses.
            const long long n =
                simPulseCount(run.rateHz, now - run.start) - simPulseCount(run.rateHz, updated_ - run.start);
            net += ct == a.ctPlus ? n : -n;
        }
        // Fractional steps are kept. The clamp applies at each advance, so pulses past an end stop
        // are lost rather than stored.
        a.degrees = std::clamp(a.degrees + static_cast<double>(net) / a.stepsDeg, a.minDeg, a.maxDeg);
    }
    updated_ = now;
}

void SimPulseHead::counterStarted(int ct, double rateHz, Nanos now) {
    if (ct < 0 || ct >= kMaxCounterTimers) return;
    // Advancing first credits the time before now at the old run's rate, not the new one.
    advance(now);
    // Restarting a running counter/timer replaces its start and rate.
    runs_[static_cast<std::size_t>(ct)] = Run{true, now, rateHz};
}

void SimPulseHead::counterStopped(int ct, Nanos now) {
    if (ct < 0 || ct >= kMaxCounterTimers) return;
    advance(now);
    runs_[static_cast<std::size_t>(ct)].running = false;
}

double SimPulseHead::angle(SimAxis axis, Nanos now) {
    advance(now);
    return axes_[axis == SimAxis::Az ? 0 : 1].degrees;
}

std::optional<double> SimPulseHead::potentiometerVolts(int channel, Nanos now) {
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        const Axis& a = axes_[i];
        if (a.channel != channel) continue;
        advance(now);
        // Advances only when the channel matches, and the first matching axis wins. A zero A gives
        // 0 V instead of dividing by zero.
        return a.convA != 0.0 ? (a.degrees - a.convB) / a.convA : 0.0;
    }
    return std::nullopt;
}

std::pair<double, double> SimPulseHead::limits(SimAxis axis) const {
    const Axis& a = axes_[axis == SimAxis::Az ? 0 : 1];
    return {a.minDeg, a.maxDeg};
}

}  // namespace talvane
