/*
 * Runs the closed loop of the pulse-driven head, one step per window message. PulseHeadStep clears
 * the train flag of the axis whose counter/timer the message names and steps that axis through
 * stepAxis. It then asks endTest and moveEnded whether both axes have stopped stepping. Each
 * message builds an Axis afresh, holding copies of its settings and references into the shared
 * PointingState and this object's train flags, so every change made through it lands in that
 * state. endTest answers the waiting request once.
 */
#include "pointing/pulse_head.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "daq/analog_input.h"
#include "daq/pulse_trains.h"
#include "log/station_log.h"
#include "platform/thread_check.h"
#include "platform/window_thread.h"
#include "pointing/motion_supervision.h"
#include "station_ports/completion_port.h"
#include "station_ports/station_events.h"

namespace talvane {

namespace {

constexpr double kVoltsLimit = 10.0;
constexpr double kNoCutoff = 0.0;

// Pulses for the remaining angle, rounded to the nearest step. Values no int holds are
// pinned to its ends, where SendPulseTrain refuses them.
int pulsesFor(double remaining, std::int32_t stepsPerDegree) {
    // Example: 2.346 degrees left at 100 steps per degree gives 234.6 + 0.5, truncated to 235
    // pulses. The sign is dropped here because stepAxis picks the counter/timer from it.
    const double n = std::trunc(std::fabs(remaining) * stepsPerDegree + 0.5);
    // A NaN remaining angle gives no pulses.
    if (std::isnan(n)) return 0;
    if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (n <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(n);
}

}  // namespace

double VoltsToDegrees(AnalogInput& analog, int channel, AnalogInputType type, double rangeMin, double rangeMax,
                      double a, double b, double& volts, int* status) {
    const int result = analog.GetVoltage(channel, static_cast<int>(type), rangeMin, rangeMax, kNoCutoff, volts);
    if (status != nullptr) *status = result;
    // The clamp applies whether or not the reading succeeded, so the result stays bounded. For
    // example 12.5 V becomes 10 V, which with a = 36 and b = 0 is 360 degrees.
    volts = std::clamp(volts, -kVoltsLimit, kVoltsLimit);
    return volts * a + b;
}

// One axis: its control-file set and its part of the pointing state.
struct PulseHead::Axis {
    const char* lower;  // "az", "ze" in the log lines
    const char* upper;  // "Az", "Ze"
    int channel;
    AnalogInputType type;
    double rangeMin, rangeMax, convA, convB, tolerance;
    std::int32_t stepsDeg, ctPlus, ctMinus, rate, width, maxIterations;
    Polarity polarity;
    // A copy, taken each time the Axis is built, so it is the target current at that message.
    double target;
    // These four refer into PointingState and the head's own flags, so writing them through a
    // const Axis still changes the shared state.
    bool& done;
    std::int32_t& iterations;
    double& last;
    bool& trainOut;

    // Either counter/timer identifies the axis: a train in either direction, or a step reposted
    // with ctPlus after a failed reading.
    bool names(std::intptr_t ct) const { return ct == ctPlus || ct == ctMinus; }
};

// Copies the _PHAz and _PHZe control parameters into the two axes, plus ZeCorr for the station
// zenith.
PulseHeadSettings PulseHeadSettings::from(const ControlParameters& p) {
    PulseHeadSettings settings;
    settings.azimuth = PulseAxisSettings{
        .channel = p.AInChan_PHAz, .type = p.AInType_PHAz,
        .rangeMin = p.AInRangeMin_PHAz, .rangeMax = p.AInRangeMax_PHAz,
        .convA = p.AInConvA_PHAz, .convB = p.AInConvB_PHAz, .tolerance = p.AInTolerance_PHAz,
        .stepsDeg = p.StepsDeg_PHAz, .ctPlus = p.CTPlus_PHAz, .ctMinus = p.CTMinus_PHAz,
        .rate = p.PRate_PHAz, .width = p.PWidth_PHAz, .maxIterations = p.maxIterations_PHAz,
        .polarity = p.PPol_PHAz};
    settings.zenith = PulseAxisSettings{
        .channel = p.AInChan_PHZe, .type = p.AInType_PHZe,
        .rangeMin = p.AInRangeMin_PHZe, .rangeMax = p.AInRangeMax_PHZe,
        .convA = p.AInConvA_PHZe, .convB = p.AInConvB_PHZe, .tolerance = p.AInTolerance_PHZe,
        .stepsDeg = p.StepsDeg_PHZe, .ctPlus = p.CTPlus_PHZe, .ctMinus = p.CTMinus_PHZe,
        .rate = p.PRate_PHZe, .width = p.PWidth_PHZe, .maxIterations = p.maxIterations_PHZe,
        .polarity = p.PPol_PHZe};
    settings.zenithCorrection = p.ZeCorr;
    return settings;
}

PulseHead::PulseHead(const PulseHeadSettings& settings, PointingState& state, AnalogInput& analog,
                     PulseTrains& trains, WindowThread& window, CompletionPort& completion,
                     StationEvents& events, StationLog& log)
    : settings_(settings), state_(state), analog_(analog), trains_(trains), window_(window), completion_(completion),
      events_(events), log_(log) {}

PulseHead::Axis PulseHead::azimuth() {
    const PulseAxisSettings& p = settings_.azimuth;
    return Axis{.lower = "az", .upper = "Az",
                .channel = p.channel, .type = p.type,
                .rangeMin = p.rangeMin, .rangeMax = p.rangeMax,
                .convA = p.convA, .convB = p.convB, .tolerance = p.tolerance,
                .stepsDeg = p.stepsDeg, .ctPlus = p.ctPlus, .ctMinus = p.ctMinus,
                .rate = p.rate, .width = p.width, .maxIterations = p.maxIterations,
                .polarity = p.polarity,
                .target = state_.targetAzimuth, .done = state_.azimuthDone,
                .iterations = state_.azimuthCounter, .last = state_.lastAzimuth,
                .trainOut = azimuthTrainOut_};
}

PulseHead::Axis PulseHead::zenith() {
    const PulseAxisSettings& p = settings_.zenith;
    return Axis{.lower = "ze", .upper = "Ze",
                .channel = p.channel, .type = p.type,
                .rangeMin = p.rangeMin, .rangeMax = p.rangeMax,
                .convA = p.convA, .convB = p.convB, .tolerance = p.tolerance,
                .stepsDeg = p.stepsDeg, .ctPlus = p.ctPlus, .ctMinus = p.ctMinus,
                .rate = p.rate, .width = p.width, .maxIterations = p.maxIterations,
                .polarity = p.polarity,
                .target = state_.targetZenith, .done = state_.zenithDone,
                .iterations = state_.zenithCounter, .last = state_.lastZenith,
                .trainOut = zenithTrainOut_};
}

int PulseHead::PulseHeadStep(std::intptr_t ct) {
    TALVANE_ASSERT_THREAD(window_.isWindowThread(), "PulseHeadStep is main window thread only");
    const Axis az = azimuth();
    const Axis ze = zenith();
    // A message naming an axis's counter/timer is the end of its train (or MovePH's start).
    if (az.names(ct)) az.trainOut = false;
    if (ze.names(ct)) ze.trainOut = false;
    // When one counter/timer names both axes, zenith is stepped only if azimuth did not start a
    // train. A done axis is not read again.
    const bool azTrain = az.names(ct) && !az.done && stepAxis(az);
    if (!azTrain && ze.names(ct) && !ze.done) stepAxis(ze);
    // Checked after every message, even one for an axis already done, so the reply goes out as
    // soon as the last axis stops.
    endTest();
    events_.headIterations(state_.azimuthCounter, state_.zenithCounter);
    if (moveEnded())
        events_.headMoveEnded(state_.azimuthDone && state_.zenithDone);  // else an axis ran out of iterations
    else
        events_.headMoving(true);
    return 0;
}

bool PulseHead::stepAxis(const Axis& axis) {
    double volts = 0.0;
    int status = 0;
    const double degrees = VoltsToDegrees(analog_, axis.channel, axis.type, axis.rangeMin, axis.rangeMax, axis.convA,
                                          axis.convB, volts, &status);
    // With a failed reading the iteration limit is checked before anything else. Otherwise the
    // step still counts as an iteration.
    if (status != 0) {
        // No reading to steer by: no pulses, and the last good angle stays.
        if (axis.iterations >= axis.maxIterations) {
            log_.LogLine("%s iterations %d - quitting", axis.upper, axis.iterations);
            return false;
        }
        log_.LogLine("%s position not read  Result=%d", axis.upper, status);
        ++axis.iterations;
        window_.post(kPulseHeadStepMessage, axis.ctPlus, 0);
        return false;
    }

    axis.last = degrees;
    // Publishes station angles from both axes' stored values, so the axis not being stepped shows
    // its previous reading.
    events_.headMeasured(state_.lastAzimuth - state_.azimuthOffset,
                         state_.zenithSign * state_.lastZenith - settings_.zenithCorrection);
    // Positive when the target lies at a larger angle; the sign picks ctPlus or ctMinus below.
    const double d = axis.target - degrees;
    log_.LogLine("Current volts/degrees instrument %s=%le/%le  Difference=%le", axis.lower, volts, degrees, d);
    // Within tolerance the axis is done, even if it has used up its iterations. For example,
    // target 45, reading 44.97 and tolerance 0.05 end it.
    if (std::fabs(d) < axis.tolerance) {
        axis.done = true;
        return false;
    }
    // Checked only after the fresh reading is stored, so when the last train ends the axis records
    // where it stopped before quitting.
    if (axis.iterations >= axis.maxIterations) {
        log_.LogLine("%s iterations %d - quitting", axis.upper, axis.iterations);
        return false;
    }
    const int n = pulsesFor(d, axis.stepsDeg);
    const std::int32_t ct = d > 0 ? axis.ctPlus : axis.ctMinus;
    log_.LogLine("Sending %d %s pulses to timer/counter %d", n, axis.lower, ct);
    const int result = trains_.SendPulseTrain(ct, static_cast<int>(axis.polarity), axis.rate, axis.width, n, true);
    // A refused train counts like a sent one, so repeated refusals reach maxIterations and end the
    // loop.
    ++axis.iterations;
    if (result != PulseTrains::kOk) {
        // No train, so no notice of its end: step the axis again as if it had ended at once.
        log_.LogLine("%s pulse train not sent  Result=%d", axis.upper, result);
        // Posted with the counter/timer just tried, which names this axis, so the next message
        // steps it again.
        window_.post(kPulseHeadStepMessage, ct, 0);
        return false;
    }
    axis.trainOut = true;
    return true;
}

bool PulseHead::moveEnded() const {
    const PointingState& s = state_;
    // An axis whose last train is still out is still moving: it has ended once that train's
    // end has been read, so the reply carries where the head came to rest.
    const bool azEnded =
        s.azimuthDone || (s.azimuthCounter >= settings_.azimuth.maxIterations && !azimuthTrainOut_);
    const bool zeEnded = s.zenithDone || (s.zenithCounter >= settings_.zenith.maxIterations && !zenithTrainOut_);
    return azEnded && zeEnded;
}

void PulseHead::endTest() {
    PointingState& s = state_;
    // With no request waiting, the move still ends but nothing is answered.
    if (!moveEnded() || s.replySerial == 0) return;

    // In the order of pulse_reply's offsets.
    completion_.finished(s.replySerial, 0,
                         {static_cast<double>(s.azimuthCounter), static_cast<double>(s.zenithCounter),
                          s.lastAzimuth - s.azimuthOffset, s.zenithSign * s.lastZenith - settings_.zenithCorrection});
    // Later messages of this move (a train of the other axis still ending) must not answer again.
    s.replySerial = 0;
}

}  // namespace talvane
