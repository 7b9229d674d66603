#pragma once
// The pulse-driven (Halden) head: no controller of its own. Each axis is a stepper driven by
// two counter/timers (plus towards larger angles, minus towards smaller ones) and read back
// by a potentiometer on an analog input. A move is a closed loop run one step per window
// message WM_USER + 1 (1281): read the axis, and if it is not within tolerance send as many
// pulses as the remaining angle needs; the end of that train posts 1281 again with its
// counter/timer, which brings the axis's next step. MovePH (motion_supervision.h) starts a
// move by posting 1281 once per axis. The two axes run independently and interleave.
//
// When neither axis is stepping any more (within tolerance, or out of iterations with its
// last train ended and read) and a request waits, Dirvo gets a reply (op 2, the request's
// serial, error 0) carrying the iteration counts and the final station angles as four
// doubles; the counts and angles tell a settled move from one that gave up.
//
// A train that cannot be started, or a reading that fails, would leave its axis waiting for
// a notice that never comes (and the requester without a reply): such a step counts as an
// iteration and the axis is stepped again at once, so it settles or runs out of iterations.
//
// Main window thread only, as are MovePH and the pulse-train notices: no lock.

#include <cstdint>

#include "config/control_parameters.h"
#include "pointing/pointing_state.h"

namespace talvane {

class AnalogInput;
class CompletionPort;
class PulseTrains;
class StationEvents;
class StationLog;
class WindowThread;

// GetVoltage (channel, input type, range, cutoff 0), the volts clamped to -10..+10 and
// returned as volts x a + b. `volts` gets the clamped volts (whatever GetVoltage left there
// when the reading failed); `status`, when given, GetVoltage's result.
double VoltsToDegrees(AnalogInput& analog, int channel, AnalogInputType type, double rangeMin, double rangeMax,
                      double a, double b, double& volts, int* status = nullptr);

// The completion reply of a pulse-driven move: P+0 azimuth iterations, P+8 zenith
// iterations, P+16 station azimuth, P+24 station zenith (doubles).
namespace pulse_reply {
constexpr std::size_t kAzimuthIterations = 0;
constexpr std::size_t kZenithIterations = 8;
constexpr std::size_t kStationAzimuth = 16;
constexpr std::size_t kStationZenith = 24;
constexpr std::int32_t kParamCount = 4;
}  // namespace pulse_reply

// One axis of the head as the control file wires it: its feedback input and conversion, its
// two counter/timers and their trains, and when it counts as there.
struct PulseAxisSettings {
    int channel = 0;
    AnalogInputType type = AnalogInputType::SingleEnded;
    double rangeMin = 0.0, rangeMax = 0.0;
    double convA = 0.0, convB = 0.0;  // degrees = volts x a + b
    double tolerance = 0.0;
    std::int32_t stepsDeg = 0;
    std::int32_t ctPlus = 0, ctMinus = 0;
    std::int32_t rate = 0, width = 0;
    std::int32_t maxIterations = 0;
    Polarity polarity = Polarity::Hi;
};

struct PulseHeadSettings {
    PulseAxisSettings azimuth{};
    PulseAxisSettings zenith{};
    double zenithCorrection = 0.0;  // ZeCorr: station zenith = instrument zenith x sign - this

    static PulseHeadSettings from(const ControlParameters& params);
};

class PulseHead {
public:
    // `state` must outlive this object and is read at every step. The end of a move is
    // answered through `completion`; readings and motion are shown through `events`.
    PulseHead(const PulseHeadSettings& settings, PointingState& state, AnalogInput& analog, PulseTrains& trains,
              WindowThread& window, CompletionPort& completion, StationEvents& events, StationLog& log);
    PulseHead(const PulseHead&) = delete;
    PulseHead& operator=(const PulseHead&) = delete;

    // The main window's handler of WM_USER + 1; `ct` is the message's wParam, the counter/timer
    // whose train ended (or that MovePH named). Returns 0.
    int PulseHeadStep(std::intptr_t ct);

private:
    struct Axis;
    Axis azimuth();
    Axis zenith();
    // One step of one axis; true when a train was started.
    bool stepAxis(const Axis& axis);
    void endTest();
    // Neither axis steps any more.
    bool moveEnded() const;

    PulseHeadSettings settings_;
    PointingState& state_;
    AnalogInput& analog_;
    PulseTrains& trains_;
    WindowThread& window_;
    CompletionPort& completion_;
    StationEvents& events_;
    StationLog& log_;
    // A train of the axis is running: its end is still to come.
    bool azimuthTrainOut_ = false;
    bool zenithTrainOut_ = false;
};

}  // namespace talvane
