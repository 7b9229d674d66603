/*
 * Simulates what is wired to the board. The constructor builds the mechanisms from the control and
 * simulation settings, adds a pulse-driven head only when PHType is 0 and the head is not marked
 * absent, and lists the sensor channels. Output writes fan out to every mechanism, and input and
 * analog reads go through a fixed order: faults first, then fixed values, then the head or
 * mechanisms, then the unwired default. One mt19937 seeded from the settings supplies both the
 * garbled readings and the noise, so a given seed with the same order of calls repeats its
 * readings.
 */
#include "sim/sim_apparatus.h"

namespace talvane {

namespace {
constexpr int kPulseDrivenHead = 0;  // PHType
}  // namespace

SimApparatus::SimApparatus(const ControlParameters& p, const SimulationSettings& s, Nanos now)
    : settings_(s), mechanisms_(makeStationMechanisms(p, s)), random_(s.seed) {
    // Without a head, counter events are ignored and headAngle gives nullopt.
    if (p.PHType == kPulseDrivenHead && !s.headAbsent) head_.emplace(p, s, now);
    // Pointers into settings_, which lives as long as this object and is never resized.
    sensors_.push_back({p.AInChan_Temp, &settings_.temperature, p.AInConvA_Temp, p.AInConvB_Temp,
                        simdefault::kTemperatureVolts});
    sensors_.push_back({p.AInChan_Press, &settings_.pressure, p.AInConvA_Press, p.AInConvB_Press,
                        simdefault::kPressureVolts});
    for (std::size_t i = 0; i < settings_.aux.size(); ++i) {
        if (p.AInChan_Aux[i] < 0) continue;
        sensors_.push_back({p.AInChan_Aux[i], &settings_.aux[i], p.AInConvA_Aux[i], p.AInConvB_Aux[i],
                            simdefault::kAuxVolts});
    }
}

void SimApparatus::outputsWritten(std::uint32_t before, std::uint32_t after, Nanos now) {
    // Each mechanism receives both whole words and picks out its own lines from them.
    if (before == after) return;
    for (SimMechanism& m : mechanisms_) m.outputsChanged(before, after, now);
}

int SimApparatus::inputLevel(int line, Nanos now) {
    // A fault overrides everything else, and a garbled line draws a fresh random bit on every
    // read.
    if (const auto f = settings_.inputFaults.find(line); f != settings_.inputFaults.end()) {
        switch (f->second) {
            case SimInputFaultKind::StuckLow: return 0;
            case SimInputFaultKind::StuckHigh: return 1;
            case SimInputFaultKind::Garbled: return static_cast<int>(random_() & 1u);
        }
    }
    for (const SimMechanism& m : mechanisms_) {
        // The first mechanism that claims the line decides its level.
        if (const auto level = m.inputLevel(line, now)) return *level;
    }
    return kUnwiredInputLevel;
}

double SimApparatus::noise(double amplitude) {
    // A zero or negative amplitude draws no random number, so turning noise off leaves the rest of
    // the random sequence unchanged.
    if (amplitude <= 0.0) return 0.0;
    return std::uniform_real_distribution<double>(-amplitude, amplitude)(random_);
}

double SimApparatus::sensorVolts(const SimSensorSettings& sensor, double convA, double convB, double defaultVolts) {
    double volts = defaultVolts;
    if (sensor.volts) volts = *sensor.volts;
    else if (sensor.value && convA != 0.0) volts = (*sensor.value - convB) / convA;
    return volts + noise(sensor.noiseVolts.value_or(settings_.noiseVolts));
}

double SimApparatus::analogVolts(int channel, Nanos now) {
    if (const auto f = settings_.analogFaults.find(channel); f != settings_.analogFaults.end()) {
        // A fault ignores the configured noise: a garbled channel is uniform within +-12 V, and
        // any other fault gives its fixed volts.
        return f->second.garbled ? noise(kGarbledVoltsSpan) : f->second.volts;
    }
    if (const auto c = settings_.channelVolts.find(channel); c != settings_.channelVolts.end()) {
        return c->second + noise(settings_.noiseVolts);
    }
    if (head_) {
        // Head potentiometer volts are returned without added noise.
        if (const auto v = head_->potentiometerVolts(channel, now)) return *v;
    }
    for (const SensorChannel& s : sensors_) {
        if (s.channel == channel) return sensorVolts(*s.settings, s.convA, s.convB, s.defaultVolts);
    }
    return kUnwiredVolts;
}

void SimApparatus::counterStarted(int ct, double rateHz, Nanos now) {
    if (head_) head_->counterStarted(ct, rateHz, now);
}

void SimApparatus::counterStopped(int ct, Nanos now) {
    if (head_) head_->counterStopped(ct, now);
}

std::string SimApparatus::mechanismPosition(SimMechanismId id, Nanos now) const {
    for (const SimMechanism& m : mechanisms_) {
        // The first mechanism with a matching id answers.
        if (m.id() == id) return m.positionName(now);
    }
    return {};
}

bool SimApparatus::hasMechanism(SimMechanismId id) const {
    for (const SimMechanism& m : mechanisms_) {
        if (m.id() == id) return true;
    }
    return false;
}

std::optional<double> SimApparatus::headAngle(SimAxis axis, Nanos now) {
    if (!head_) return std::nullopt;
    return head_->angle(axis, now);
}

}  // namespace talvane
