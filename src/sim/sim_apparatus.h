#pragma once
// What is wired to the simulated board: the mechanisms on the digital lines, the pulse-driven
// head on the counter/timers and two analog channels, and the sensors on the other analog
// channels, with the faults of the simulation file. Lines and channels are numbered as the
// station numbers them (the control file's DIn_/DOut_/AInChan_ values); the board maps them
// to its ports. Not thread-safe: the board calls it under its own lock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/control_parameters.h"
#include "sim/sim_mechanisms.h"
#include "sim/sim_pulse_head.h"
#include "sim/simulation_settings.h"

namespace talvane {

class SimApparatus {
public:
    using Nanos = std::chrono::nanoseconds;

    // Input lines nothing drives read this level; channels nothing drives read 0 V.
    static constexpr int kUnwiredInputLevel = 0;
    static constexpr double kUnwiredVolts = 0.0;
    static constexpr double kGarbledVoltsSpan = 12.0;  // garbled channels read within +-12 V

    SimApparatus(const ControlParameters& p, const SimulationSettings& s, Nanos now);
    SimApparatus(const SimApparatus&) = delete;  // sensors_ points into settings_
    SimApparatus& operator=(const SimApparatus&) = delete;

    // All station output lines (bit n = line n) before and after one port write.
    void outputsWritten(std::uint32_t before, std::uint32_t after, Nanos now);
    int inputLevel(int line, Nanos now);
    double analogVolts(int channel, Nanos now);
    void counterStarted(int ct, double rateHz, Nanos now);
    void counterStopped(int ct, Nanos now);

    // Position name, or empty while travelling or when the station has no such mechanism.
    std::string mechanismPosition(SimMechanismId id, Nanos now) const;
    bool hasMechanism(SimMechanismId id) const;
    // Angle of a head axis, or nullopt without a pulse-driven head.
    std::optional<double> headAngle(SimAxis axis, Nanos now);

private:
    double sensorVolts(const SimSensorSettings& sensor, double convA, double convB, double defaultVolts);
    double noise(double amplitude);

    SimulationSettings settings_;
    std::vector<SimMechanism> mechanisms_;
    std::optional<SimPulseHead> head_;
    struct SensorChannel {
        int channel = 0;
        const SimSensorSettings* settings = nullptr;
        double convA = 0.0;
        double convB = 0.0;
        double defaultVolts = 0.0;
    };
    std::vector<SensorChannel> sensors_;
    std::mt19937 random_;
};

}  // namespace talvane
