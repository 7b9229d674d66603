// The simulated board's single values, counter/timers and observation (the board and
// configuration calls are in simulated_daq_library.cpp).

#include <algorithm>
#include <cmath>

#include "sim/simulated_daq_library.h"

namespace talvane {

namespace {

// The converters of both boards have 12 bits.
constexpr int kConverterCodes = 4096;
// Keeps the low 16 bits, so a negative two's complement code leaves as its 16-bit pattern: -2048
// becomes 0xF800.
constexpr std::int32_t kTwosComplementMask = 0xFFFF;
constexpr std::int32_t kPortMask = 0xFF;
// Gains match when they differ by less than this, so a gain computed in floating point still
// equals the value the model lists.
constexpr double kGainTolerance = 1e-9;
constexpr double kMaxPulseWidthPercent = 100.0;

// Code of `volts` at the converter after the gain, saturating at the range's ends. Binary
// counts from the range minimum; two's complement counts from 0 V and comes as the 16-bit
// pattern, which the station sign-extends.
std::int32_t voltsToCode(double volts, double gain, double rangeMin, double rangeMax, bool binary) {
    // Volts per code over the applied range; for -10..10 V that is 20 / 4096, about 4.88 mV.
    const double step = (rangeMax - rangeMin) / kConverterCodes;
    const double x = volts * gain;
    if (binary) {
        // Binary, with gain 1 in a -10..10 V range: 0 V gives (0 + 10) / 0.00488 = 2048, and +10 V
        // gives 4096, which the clamp turns into 4095.
        const long long code = std::llround((x - rangeMin) / step);
        return static_cast<std::int32_t>(std::clamp<long long>(code, 0, kConverterCodes - 1));
    }
    // Two's complement bounds: for -10..10 V, lo = -2048 and hi = 2047, so -10 V reads -2048 and
    // +10 V saturates at 2047.
    const long long lo = std::llround(rangeMin / step);
    const long long hi = std::llround(rangeMax / step) - 1;
    const long long code = std::clamp<long long>(std::llround(x / step), lo, hi);
    return static_cast<std::int32_t>(code) & kTwosComplementMask;
}

// True when the gain is one the model lists, within kGainTolerance; a model with no gains rejects
// every gain.
bool hasGain(const SimAnalogModel& m, double gain) {
    return std::any_of(m.gains.begin(), m.gains.end(), [&](double g) { return std::fabs(g - gain) < kGainTolerance; });
}

}  // namespace

// ---- single values --------------------------------------------------------------------

DaqStatus SimulatedDaqLibrary::getSingleValue(DaqSubsystem subsystem, int channel, double gain, std::int32_t& value) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    // Injected faults are checked before the handle is validated, so a scripted failure takes
    // precedence over any status lookup would return.
    if (auto st = injected(SimDaqOp::GetSingleValue, s, channel)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogInput, ol::kDigitalInput}, s); st != ol::kSuccess)
        return st;
    // Single values are answered only after config(); before that this read fails with
    // kNotConfigured.
    if (!s->configured) return simdaq::kNotConfigured;
    if (s->type == ol::kDigitalInput) {
        // A digital input subsystem is one port read as a whole, so only channel 0 exists and the
        // value is the port byte from readInputs.
        if (channel != 0) return simdaq::kBadChannel;
        value = readInputs(*s);
        return ol::kSuccess;
    }
    const AnalogSettings& a = s->appliedAnalog;
    // The number of valid channels is the model's differential or single-ended count, whichever
    // the applied channel type selects.
    const int channels = a.channelType == ol::kChannelDifferential ? model_.analogIn.differentialChannels
                                                                   : model_.analogIn.channels;
    if (channel < 0 || channel >= channels) return simdaq::kBadChannel;
    if (!hasGain(model_.analogIn, gain)) return simdaq::kBadGain;
    // The voltage is computed by the apparatus for the current clock time, so the reading reflects
    // the apparatus at this instant.
    const double volts = apparatus_.analogVolts(channel, now());
    // The applied range and encoding decide the code, not the pending ones.
    value = voltsToCode(volts, gain, a.rangeMin, a.rangeMax, a.encoding == ol::kEncodingBinary);
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::putSingleValue(DaqSubsystem subsystem, int channel, double gain, std::int32_t value) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::PutSingleValue, s, channel)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kAnalogOutput, ol::kDigitalOutput}, s); st != ol::kSuccess)
        return st;
    if (!s->configured) return simdaq::kNotConfigured;
    const Nanos t = now();
    if (s->type == ol::kDigitalOutput) {
        if (channel != 0) return simdaq::kBadChannel;
        Port& port = portOf(*s);
        // On boards whose ports have a direction, writing a port set to input fails and leaves the
        // latch unchanged.
        if (model_.configurablePorts && !port.output) return simdaq::kPortIsInput;
        // Station outputs are sampled before and after the latch changes, so the apparatus
        // receives both words along with the time of the write.
        const std::uint32_t before = stationOutputs();
        // Only the low byte is latched: writing 0x1A5 leaves 0xA5.
        port.latch = static_cast<std::uint8_t>(value & kPortMask);
        apparatus_.outputsWritten(before, stationOutputs(), t);
        record({BoardEvent::Kind::PortWrite, t, s->element, 0, port.latch, 0.0});
        return ol::kSuccess;
    }
    // The valid analog output channels are the indices of outputCodes.
    if (channel < 0 || channel >= static_cast<int>(s->outputCodes.size())) return simdaq::kBadChannel;
    if (!hasGain(model_.analogOut, gain)) return simdaq::kBadGain;
    // Output codes must lie in 0..4095 whatever encoding is applied; a code outside that range
    // changes nothing and records no event.
    if (value < 0 || value >= kConverterCodes) return simdaq::kBadSetting;
    s->outputCodes[static_cast<std::size_t>(channel)] = value;
    record({BoardEvent::Kind::AnalogWrite, t, s->element, channel, value, 0.0});
    return ol::kSuccess;
}

// ---- counter/timers -------------------------------------------------------------------

template <class Apply>
DaqStatus SimulatedDaqLibrary::counterSetting(DaqSubsystem subsystem, SimDaqOp op, Apply apply) {
    // Shared path of the counter/timer setters: lock, injected fault, handle check, then the
    // setter's lambda edits pendingCounter only. Nothing reaches appliedCounter until
    // configCounter succeeds.
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(op, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kCounterTimer}, s); st != ol::kSuccess) return st;
    // The lambdas check before they assign, so a rejected value returns kBadSetting and leaves the
    // pending settings as they were.
    return apply(s->pendingCounter) ? ol::kSuccess : simdaq::kBadSetting;
}

DaqStatus SimulatedDaqLibrary::setCTMode(DaqSubsystem subsystem, int mode) {
    // Rate generation is the only mode the station uses and the only one simulated.
    return counterSetting(subsystem, SimDaqOp::SetCTMode, [&](CounterSettings& c) {
        if (mode != ol::kModeRateGeneration) return false;
        c.mode = mode;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::setClockSource(DaqSubsystem subsystem, int source) {
    return counterSetting(subsystem, SimDaqOp::SetClockSource, [&](CounterSettings& c) {
        if (source != ol::kClockInternal && source != ol::kClockExternal) return false;
        c.clockSource = source;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::setClockFrequency(DaqSubsystem subsystem, double hertz) {
    // The fastest rate is half the board's counter clock, because configCounter never divides by
    // less than 2; a 1 MHz clock allows up to 500 kHz.
    const double fastest = model_.counterClockHz / 2.0;
    return counterSetting(subsystem, SimDaqOp::SetClockFrequency, [&](CounterSettings& c) {
        // Written as a negated test so that NaN, which fails every comparison, is rejected too.
        if (!(hertz > 0.0 && hertz <= fastest)) return false;
        c.frequency = hertz;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::setExternalClockDivider(DaqSubsystem subsystem, int divider) {
    return counterSetting(subsystem, SimDaqOp::SetExternalClockDivider, [&](CounterSettings& c) {
        // External dividers below 2 are refused, matching the smallest internal divider.
        if (divider < 2) return false;
        c.divider = divider;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::setPulseType(DaqSubsystem subsystem, int type) {
    return counterSetting(subsystem, SimDaqOp::SetPulseType, [&](CounterSettings& c) {
        if (type != ol::kPulseHighToLow && type != ol::kPulseLowToHigh) return false;
        c.pulseType = type;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::setCascadeMode(DaqSubsystem subsystem, int mode) {
    return counterSetting(subsystem, SimDaqOp::SetCascadeMode, [&](CounterSettings& c) {
        if (mode != ol::kCascadeOn && mode != ol::kCascadeOff) return false;
        c.cascade = mode;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::setGateType(DaqSubsystem subsystem, int gate) {
    return counterSetting(subsystem, SimDaqOp::SetGateType, [&](CounterSettings& c) {
        // Only an ungated counter is accepted; any other gate type returns kBadSetting.
        if (gate != ol::kGateNone) return false;
        c.gate = gate;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::setPulseWidth(DaqSubsystem subsystem, double percent) {
    return counterSetting(subsystem, SimDaqOp::SetPulseWidth, [&](CounterSettings& c) {
        // The width must be above 0 and at most 100 %; 0 % and NaN are refused.
        if (!(percent > 0.0 && percent <= kMaxPulseWidthPercent)) return false;
        c.pulseWidthPercent = percent;
        return true;
    });
}

DaqStatus SimulatedDaqLibrary::configCounter(Subsystem& s) {
    // Works on a copy, so when it returns kBadSetting neither the pending nor the applied settings
    // change.
    CounterSettings c = s.pendingCounter;
    // One counter divides its clock by at most 2^bits; cascaded with its neighbour, by 2^32.
    const double maxDivider = std::ldexp(1.0, c.cascade == ol::kCascadeOn ? 32 : model_.counterBits);
    if (c.clockSource == ol::kClockInternal) {
        const double base = model_.counterClockHz;
        const double wanted = c.frequency > 0.0 ? c.frequency : base / 2.0;
        // Internal clock: the divider is the nearest whole ratio, at least 2. With a 1 MHz clock
        // and 3 kHz wanted, 1e6 / 3000 = 333.3 rounds to 333, giving about 3003 Hz. A frequency of
        // 0 asks for half the clock.
        const double divider = std::max(2.0, std::round(base / wanted));
        // With counterBits 16 the divider may reach 65536, so a 1 MHz clock cannot go below about
        // 15.3 Hz unless it is cascaded.
        if (divider > maxDivider) return simdaq::kBadSetting;
        c.outputRateHz = base / divider;
    } else {
        if (c.divider > maxDivider) return simdaq::kBadSetting;
        // External clock: the rate is the clock wired to this element divided by the divider; with
        // nothing wired (0 Hz) the rate is 0.
        c.outputRateHz = externalClockHz_[static_cast<std::size_t>(s.element)] / c.divider;
    }
    // A train that is running keeps its rate until it is started again.
    s.appliedCounter = c;
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::getClockFrequency(DaqSubsystem subsystem, double& hertz) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::GetClockFrequency, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kCounterTimer}, s); st != ol::kSuccess) return st;
    // The rate a configured internal clock produces; otherwise the board's clock.
    const bool rate = s->configured && s->appliedCounter.clockSource == ol::kClockInternal;
    hertz = rate ? s->appliedCounter.outputRateHz : model_.counterClockHz;
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::getPulseWidth(DaqSubsystem subsystem, double& percent) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::GetPulseWidth, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kCounterTimer}, s); st != ol::kSuccess) return st;
    // Reports the applied width, so before any configuration it is the default 50 % even if a
    // different width is pending.
    percent = s->appliedCounter.pulseWidthPercent;
    return ol::kSuccess;
}

// Ends the current train at the given time. The apparatus is told the same time, and the event
// carries the pulse count that simPulseCount derives from the train's rate and length.
void SimulatedDaqLibrary::stopCounter(Subsystem& s, Nanos at) {
    s.running = false;
    s.runStop = at;
    apparatus_.counterStopped(s.element, at);
    record({BoardEvent::Kind::CounterStop, at, s.element, 0, simPulseCount(s.runRateHz, at - s.runStart), 0.0});
}

DaqStatus SimulatedDaqLibrary::startCT(DaqSubsystem subsystem) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::StartCT, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kCounterTimer}, s); st != ol::kSuccess) return st;
    if (!s->configured) return simdaq::kNotConfigured;
    const Nanos t = now();
    if (s->running) stopCounter(*s, t);  // a second start begins a new train
    s->running = true;
    s->runStart = t;
    // The rate is copied at start, so a later config() changes the applied settings without
    // altering the train already running.
    s->runRateHz = s->appliedCounter.outputRateHz;
    apparatus_.counterStarted(s->element, s->runRateHz, t);
    record({BoardEvent::Kind::CounterStart, t, s->element, 0, 0, s->runRateHz});
    return ol::kSuccess;
}

DaqStatus SimulatedDaqLibrary::stopCT(DaqSubsystem subsystem) {
    std::lock_guard lock(mutex_);
    Subsystem* s = find(subsystem);
    if (auto st = injected(SimDaqOp::StopCT, s)) return *st;
    if (const DaqStatus st = lookup(subsystem, {ol::kCounterTimer}, s); st != ol::kSuccess) return st;
    // Stopping an idle counter succeeds and records nothing.
    if (s->running) stopCounter(*s, now());
    return ol::kSuccess;
}

// ---- observation ----------------------------------------------------------------------

std::vector<BoardEvent> SimulatedDaqLibrary::events() const {
    std::lock_guard lock(mutex_);
    // A copy is returned so that callers can walk it without holding the lock.
    return {events_.begin(), events_.end()};
}

void SimulatedDaqLibrary::clearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::string SimulatedDaqLibrary::mechanismPosition(SimMechanismId id) const {
    std::lock_guard lock(mutex_);
    // The position is derived from the clock at the moment of the call.
    return apparatus_.mechanismPosition(id, now());
}

std::optional<double> SimulatedDaqLibrary::headAngle(SimAxis axis) {
    std::lock_guard lock(mutex_);
    return apparatus_.headAngle(axis, now());
}

std::uint8_t SimulatedDaqLibrary::outputPort(int element) const {
    std::lock_guard lock(mutex_);
    const Port* port = outputPortOf(element);
    // Returns 0 when the element has no output port.
    return port ? port->latch : 0;
}

std::int64_t SimulatedDaqLibrary::counterPulses(int ct) const {
    std::lock_guard lock(mutex_);
    // The first counter/timer with this element answers, and none gives 0. A running train counts
    // up to now, a stopped one up to its stop time.
    for (const Subsystem& s : subsystems_) {
        if (s.type != ol::kCounterTimer || s.element != ct) continue;
        return simPulseCount(s.runRateHz, (s.running ? now() : s.runStop) - s.runStart);
    }
    return 0;
}

}  // namespace talvane
