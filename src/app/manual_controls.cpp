/*
 * Drives the window's front panel for manual control of the board, colour wheel and pointing head.
 * BindManualOps wraps device getters and a pointing head as ManualOps function objects that look
 * the device up on each call and return an error code when there is none. ManualSettings copies
 * the head type, step sizes and filter lines from the control parameters. ManualControls reads the
 * panel's fields into values_ with takeValues, calls the bound operation from each On handler, and
 * writes values_ back with showValues where a result must appear. The colour wheel handler polls
 * on the window's thread until the wheel stops or about ten seconds pass.
 */
#include "app/manual_controls.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/window_view.h"
#include "commands/colour_wheel.h"
#include "config/control_parameters.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "platform/operator_prompt.h"
#include "platform/window_thread.h"
#include "pointing/pointing_head.h"

namespace talvane {
namespace {

// The wheel handler always addresses wheel 0 and polls every 100 ms against a 10000 ms budget, so
// at most 100 position reads follow a request.
constexpr int kWheel = 0;
constexpr int kWheelBudgetMs = 10000;
constexpr int kWheelPollMs = 100;

// These are the six C white-space characters, tested directly so the result does not depend on the
// locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Only white space may surround the number, as the window system's own field exchange demands.
bool onlySpaceFrom(const char* p) {
    while (*p != '\0' && isSpace(*p)) ++p;
    return *p == '\0';
}

// strtol skips leading white space, and whatever follows the number must be white space only. " 42
// " gives 42, while "42x", "" and "4.2" give nothing. A value outside 32 bits is refused both
// where strtol flags ERANGE (32-bit long) and where it returns the value whole (64-bit long).
std::optional<std::int32_t> parseInt(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(begin, &end, 10);
    if (end == begin || !onlySpaceFrom(end) || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Works like parseInt but for reals, with no range test beyond finiteness: "1e400" overflows to
// infinity and is refused, as are "nan" and "inf" typed in.
std::optional<double> parseReal(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin || !onlySpaceFrom(end) || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string formatInt(long v) { return std::to_string(v); }

// Shortest general form, as the value fields always showed reals.
std::string formatG(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// Each board and wheel lambda calls its getter at every use. An absent device gives 1, or 0 (no
// input bit set) for the digital read, instead of failing. The pointing head is held by reference
// and must outlive the ops. filterLinesSet is not set here.
ManualOps BindManualOps(std::function<DataAcquisition*()> daq, std::function<ColourWheel*()> wheel,
                        PointingHead& pointing) {
    ManualOps ops;
    ops.sendPulse = [daq](int line, int type, int width) {
        DataAcquisition* d = daq();
        return d ? d->pulses.SendPulse(line, type, width) : 1;
    };
    ops.sendPulseTrain = [daq](int ch, int type, double freq, int widthUs, int count, bool notify) {
        DataAcquisition* d = daq();
        return d ? d->trains.SendPulseTrain(ch, type, freq, widthUs, count, notify) : 1;
    };
    ops.getVoltage = [daq](int ch, int cfg, double lo, double hi, double cutoff, double& volts) {
        DataAcquisition* d = daq();
        return d ? d->analog.GetVoltage(ch, cfg, lo, hi, cutoff, volts) : 1;
    };
    ops.getDigitalInput = [daq](int line) {
        DataAcquisition* d = daq();
        return d ? d->digital.GetDigitalInput(line) : 0;
    };
    ops.levelOut = [daq](std::span<const int> lines, int value) {
        DataAcquisition* d = daq();
        return d ? d->digital.LevelOut(lines, value) : 1;
    };
    ops.wheelSetPosition = [wheel](int w, int position, int& remaining) {
        ColourWheel* c = wheel();
        return c ? c->FilterWheelSetPosition(w, position, remaining) : 1;
    };
    ops.wheelPositionGet = [wheel](int w, int& position, int& remaining) {
        ColourWheel* c = wheel();
        return c ? c->FilterWheelPositionGet(w, position, remaining) : 1;
    };
    ops.initSkyScan = [&pointing](const SkyScanSerialChoice& serial) { return pointing.InitSkyScan(serial); };
    ops.homeSkyScan = [&pointing](bool responseWanted) { return pointing.HomeSkyScan(responseWanted); };
    ops.moveManual = [&pointing](double az, double ze) { pointing.moveManual(az, ze); };
    return ops;
}

// Only the head type, the six step sizes and the two filter-choice output lines are kept; headType
// 1 is the only type for which the SkyScan handlers act.
ManualSettings ManualSettings::from(const ControlParameters& params) {
    ManualSettings settings;
    settings.headType = params.PHType;
    settings.azCoarse = params.azCoarse;
    settings.azMedium = params.azMedium;
    settings.azFine = params.azFine;
    settings.zeCoarse = params.zeCoarse;
    settings.zeMedium = params.zeMedium;
    settings.zeFine = params.zeFine;
    settings.filterChoice0 = params.DOut_FiltChoice0;
    settings.filterChoice1 = params.DOut_FiltChoice1;
    return settings;
}

ManualControls::ManualControls(WindowView& view, OperatorPrompt& prompt, StationLog& log, WindowThread& window,
                               const ManualSettings& settings, ManualOps ops)
    : view_(view), prompt_(prompt), log_(log), window_(window), settings_(settings), ops_(std::move(ops)) {}

// Returns false at the first field that is not a number, after one warning prompt; fields read
// before it are already stored in values_. The handlers do not test the result and go on with
// values_ as it stands.
bool ManualControls::takeValues() {
    // Stops at the first field that is not a number, so that it and the later ones keep
    // their contents.
    auto integer = [&](int id, std::int32_t& into) {
        auto v = parseInt(view_.fieldText(id));
        if (!v) {
            prompt_.show(kIntegerPrompt, kPromptCaption, PromptIcon::Warning);
            return false;
        }
        into = *v;
        return true;
    };
    auto real = [&](int id, double& into) {
        auto v = parseReal(view_.fieldText(id));
        if (!v) {
            prompt_.show(kNumberPrompt, kPromptCaption, PromptIcon::Warning);
            return false;
        }
        into = *v;
        return true;
    };
    // A radio group reads as the index of its checked button, -1 when none is.
    auto radio = [&](int firstId, int count, int& into) {
        into = -1;
        for (int i = 0; i < count; ++i)
            if (view_.isChecked(firstId + i)) {
                into = i;
                break;
            }
        return true;
    };
    // The drop-down's selection is the first item with the field's text; text that is no
    // item leaves the choice as it was.
    auto speed = [&](int& into) {
        const std::string text = view_.fieldText(ctl::kSerialSpeed);
        for (std::size_t i = 0; i < kSerialSpeedItems.size(); ++i)
            if (text == kSerialSpeedItems[i]) {
                into = static_cast<int>(i);
                break;
            }
        return true;
    };

    ManualValues& v = values_;
    // && reads the fields in this order and stops at the first failure. With "abc" in the pulse
    // width field, the bit number is taken and one prompt shows. Every value from the pulse width
    // on keeps its earlier content.
    return integer(ctl::kBitNumber, v.bitNumber) && integer(ctl::kPulseWidthMs, v.pulseWidthMs) &&
           radio(ctl::kLevelLo, 2, v.levelChoice) && radio(ctl::kPulsePositive, 2, v.pulsePolarity) &&
           integer(ctl::kCounterChannel, v.counterChannel) && integer(ctl::kTrainPulseCount, v.trainPulseCount) &&
           real(ctl::kTrainFrequency, v.trainFrequency) && radio(ctl::kTrainPositive, 2, v.trainPolarity) &&
           integer(ctl::kTrainWidthUs, v.trainWidthUs) && integer(ctl::kAnalogChannel, v.analogChannel) &&
           real(ctl::kCutoffFrequency, v.cutoffFrequency) && real(ctl::kRangeLow, v.rangeLow) &&
           real(ctl::kRangeHigh, v.rangeHigh) && real(ctl::kMeasuredVoltage, v.measuredVoltage) &&
           speed(v.serialSpeedChoice) && integer(ctl::kInterCharTimeout, v.interCharTimeout) &&
           integer(ctl::kAddlTimeout, v.addlTimeout) && integer(ctl::kPerCharTimeout, v.perCharTimeout) &&
           radio(ctl::kSingleEnded, 3, v.inputConfiguration) && integer(ctl::kFilterValue, v.filterValue);
}

// Writes every field from values_. A radio index of -1 unchecks the whole group, and a speed
// choice out of range leaves the speed field's text unchanged.
void ManualControls::showValues() {
    const ManualValues& v = values_;
    auto radio = [&](int firstId, int count, int index) {
        for (int i = 0; i < count; ++i) view_.setChecked(firstId + i, i == index);
    };
    view_.setFieldText(ctl::kBitNumber, formatInt(v.bitNumber));
    view_.setFieldText(ctl::kPulseWidthMs, formatInt(v.pulseWidthMs));
    radio(ctl::kLevelLo, 2, v.levelChoice);
    radio(ctl::kPulsePositive, 2, v.pulsePolarity);
    view_.setFieldText(ctl::kCounterChannel, formatInt(v.counterChannel));
    view_.setFieldText(ctl::kTrainPulseCount, formatInt(v.trainPulseCount));
    view_.setFieldText(ctl::kTrainFrequency, formatG(v.trainFrequency));
    radio(ctl::kTrainPositive, 2, v.trainPolarity);
    view_.setFieldText(ctl::kTrainWidthUs, formatInt(v.trainWidthUs));
    view_.setFieldText(ctl::kAnalogChannel, formatInt(v.analogChannel));
    view_.setFieldText(ctl::kCutoffFrequency, formatG(v.cutoffFrequency));
    view_.setFieldText(ctl::kRangeLow, formatG(v.rangeLow));
    view_.setFieldText(ctl::kRangeHigh, formatG(v.rangeHigh));
    view_.setFieldText(ctl::kMeasuredVoltage, formatG(v.measuredVoltage));
    if (v.serialSpeedChoice >= 0 && v.serialSpeedChoice < static_cast<int>(kSerialSpeedItems.size()))
        view_.setFieldText(ctl::kSerialSpeed, kSerialSpeedItems[v.serialSpeedChoice]);
    view_.setFieldText(ctl::kInterCharTimeout, formatInt(v.interCharTimeout));
    view_.setFieldText(ctl::kAddlTimeout, formatInt(v.addlTimeout));
    view_.setFieldText(ctl::kPerCharTimeout, formatInt(v.perCharTimeout));
    radio(ctl::kSingleEnded, 3, v.inputConfiguration);
    view_.setFieldText(ctl::kFilterValue, formatInt(v.filterValue));
}

void ManualControls::OnSendPulse() {
    takeValues();
    if (ops_.sendPulse) ops_.sendPulse(values_.bitNumber, values_.pulsePolarity, values_.pulseWidthMs);
}

// Uses the pulse call with type 2 and the level in the width slot; the bit comes from the bit
// number field.
void ManualControls::OnLevel(int level) {
    takeValues();
    if (ops_.sendPulse) ops_.sendPulse(values_.bitNumber, 2, level);
}

// The last argument, notify, is false for trains started from the panel.
void ManualControls::OnStartPulseTrain() {
    takeValues();
    if (ops_.sendPulseTrain)
        ops_.sendPulseTrain(values_.counterChannel, values_.trainPolarity, values_.trainFrequency,
                            values_.trainWidthUs, values_.trainPulseCount, false);
}

void ManualControls::OnSampleVoltage() {
    takeValues();
    // The result code is not used: a failed sample leaves the measured voltage as it was.
    if (ops_.getVoltage)
        ops_.getVoltage(values_.analogChannel, values_.inputConfiguration, values_.rangeLow, values_.rangeHigh,
                        values_.cutoffFrequency, values_.measuredVoltage);
    // Rewrites every field, so the new voltage appears and every other field shows its stored
    // value in %g or integer form.
    showValues();
}

void ManualControls::OnReadDigitalInputs() {
    // With -1 passed, the result is used as a bit mask: bits 0 to 14 set the 15 check boxes from
    // kDigitalInput0 on, so a mask of 5 checks inputs 0 and 2. Nothing is read from the fields
    // first.
    const int bits = ops_.getDigitalInput ? ops_.getDigitalInput(-1) : 0;
    for (int i = 0; i <= 14; ++i) view_.setChecked(ctl::kDigitalInput0 + i, ((bits >> i) & 1) != 0);
}

void ManualControls::OnFilter() {
    takeValues();
    // The log names choice1 before choice0, while the lines array holds choice0 first.
    // filterLinesSet runs only when levelOut returned 0, and is skipped when it is unset.
    log_.LogLine("Front panel: set bits %d %d to value %d", settings_.filterChoice1, settings_.filterChoice0,
                 values_.filterValue);
    const int lines[2] = {settings_.filterChoice0, settings_.filterChoice1};
    if (ops_.levelOut && ops_.levelOut(lines, values_.filterValue) == 0 && ops_.filterLinesSet)
        ops_.filterLinesSet(values_.filterValue);
}

void ManualControls::OnCopyLog() { log_.CopyLogToClipboard(kLogHeading); }

void ManualControls::OnTestLog() {
    for (int i = 1; i <= 100; ++i) log_.LogLine("Line %04d added to the log for debugging only", testLogCounter_ + i);
    testLogCounter_ += 100;
}

void ManualControls::OnStep(int spinId, int delta) {
    // Only the sign of delta counts: a delta of 3 steps as far as a delta of 1.
    if (delta == 0) return;
    double step = 0.0;
    int field = ctl::kDesiredAz;
    switch (spinId) {
        case ctl::kAzCoarse: step = settings_.azCoarse; break;
        case ctl::kAzMedium: step = settings_.azMedium; break;
        case ctl::kAzFine: step = settings_.azFine; break;
        case ctl::kZeCoarse: step = settings_.zeCoarse; field = ctl::kDesiredZe; break;
        case ctl::kZeMedium: step = settings_.zeMedium; field = ctl::kDesiredZe; break;
        case ctl::kZeFine: step = settings_.zeFine; field = ctl::kDesiredZe; break;
        default: return;
    }
    // The spin's arrows run opposite to the angle, so a negative change adds the step.
    const double next = std::atof(view_.fieldText(field).c_str()) + (delta < 0 ? step : -step);
    // A step that would leave the range -180 to 180 is dropped, and neither the field nor the head
    // changes.
    if (next < -180.0 || next > 180.0) return;
    view_.setFieldText(field, formatG(next));
    OnMovePointingHead();
}

void ManualControls::OnMovePointingHead() {
    // Text that is not a number moves to 0, as the window always did.
    const double az = std::atof(view_.fieldText(ctl::kDesiredAz).c_str());
    const double ze = std::atof(view_.fieldText(ctl::kDesiredZe).c_str());
    if (ops_.moveManual) ops_.moveManual(az, ze);
}

void ManualControls::OnCopyReference() {
    // Copies the text as it is, without moving the head; a move needs OnMovePointingHead or a
    // step.
    view_.setFieldText(ctl::kDesiredAz, view_.fieldText(ctl::kReferenceAz));
    view_.setFieldText(ctl::kDesiredZe, view_.fieldText(ctl::kReferenceZe));
}

void ManualControls::OnInitSkyScan() {
    if (settings_.headType != 1) return;
    takeValues();
    SkyScanSerialChoice serial;
    const int choice = values_.serialSpeedChoice;
    if (choice >= 0 && choice < static_cast<int>(kSerialSpeedItems.size()))
        serial.baudRate = std::atoi(kSerialSpeedItems[choice]);
    serial.nInputCharDelay = values_.interCharTimeout;
    serial.inputPerCharTimeout = values_.perCharTimeout;
    serial.inputAddlTimeout = values_.addlTimeout;
    // When no operation is bound, 1 stands in as the result and is logged like any other.
    const int result = ops_.initSkyScan ? ops_.initSkyScan(serial) : 1;
    log_.LogLine("SkyScan manual initialization result=%d", result);
}

void ManualControls::OnHomeSkyScan() {
    if (settings_.headType != 1) return;
    log_.LogLine("SkyScan manual home");
    const int result = ops_.homeSkyScan ? ops_.homeSkyScan(true) : 1;
    log_.LogLine("SkyScan home response=%d", result);
}

void ManualControls::OnColourWheelRequest() {
    // Ignores the change notices caused by showWheel's own writes, and ignores an emptied field.
    // Text that is not a number requests position 0 through atoi.
    if (wheelGuard_) return;
    const std::string text = view_.fieldText(ctl::kWheelRequested);
    if (text.empty()) return;
    const int requested = std::atoi(text.c_str());

    int remaining = -1;
    int error = ops_.wheelSetPosition ? ops_.wheelSetPosition(kWheel, requested, remaining) : 1;
    // A failed request shows err and stops before any polling.
    if (error != 0) {
        showWheel(error, requested, -1, -1);
        return;
    }
    // The loop blocks this handler, pausing through window_.sleepFor between reads. It ends when
    // remaining reaches 0, a read fails or the budget is spent. Each read is shown, so the panel
    // follows the wheel's progress.
    int budget = kWheelBudgetMs;
    do {
        int current = -1;
        remaining = -1;
        error = ops_.wheelPositionGet ? ops_.wheelPositionGet(kWheel, current, remaining) : 1;
        showWheel(error, requested, current, remaining);
        if (error != 0) return;
        window_.sleepFor(std::chrono::milliseconds(kWheelPollMs));
        budget -= kWheelPollMs;
    } while (remaining != 0 && budget > 0);
}

void ManualControls::showWheel(int error, int requested, int current, int remaining) {
    // Writing 1126 fires its own change handler; the guard makes that a no-op.
    wheelGuard_ = true;
    view_.setFieldText(ctl::kWheelRequested, formatInt(requested));
    // On error the current field reads err and the remaining field is emptied, so the -1 values
    // passed after a failed request are never shown.
    if (error != 0) {
        view_.setFieldText(ctl::kWheelCurrent, "err");
        view_.setFieldText(ctl::kWheelRemaining, "");
    } else {
        view_.setFieldText(ctl::kWheelCurrent, formatInt(current));
        view_.setFieldText(ctl::kWheelRemaining, formatInt(remaining));
    }
    wheelGuard_ = false;
}

}  // namespace talvane
