/*
 * Carries out the Filter, Scene and Extender requests. A board mechanism's confirm input is read
 * first: already in place, the request is answered at once; otherwise the output is driven, the
 * request's serial is kept in that input channel's TransitionRecord and a window timer is started
 * whose id packs kind, key and time limit. Each tick of TransitionTimer checks arrival and counts
 * down the checks, and arrival or the last check ends the timer and answers through the completion
 * port. The colour wheel takes the same path, with ColourWheel reads as the arrival check and one
 * record per wheel. InputsRead and FilterLinesSet turn board reads and writes into what the window
 * shows.
 */
#include "commands/mechanisms.h"

#include <cstdlib>
#include <utility>

#include "commands/dispatcher.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "platform/window_thread.h"
#include "station_ports/completion_port.h"
#include "station_ports/station_events.h"

namespace talvane {

namespace {

// DecimalBitsToValue reads at most this many decimal digits, one bit each.
constexpr int kMaxPatternDigits = 16;
// e.g. wheel 0 at position 3 gives key 3, wheel 1 at position 3 gives 19.
constexpr int kKeyBitsPerWheel = 16;  // kind 5 key: wheel × 16 + position

// Filter codes of the request's P+4.
constexpr std::int32_t kTwoPosition630 = 1;
constexpr std::int32_t kTwoPosition732 = 2;
constexpr std::int32_t kThreePosition557 = 0;
constexpr std::int32_t kThreePosition630 = 1;
constexpr std::int32_t kThreePositionOpen = 3;

constexpr int kFilterTypeTwoPosition = 2;
constexpr int kFilterTypeThreePosition = 3;
constexpr int kFilterTypeColourWheel = 4;

constexpr int kNoError = 0;
constexpr int kNotArrived = 1;

constexpr std::size_t kFilterCodeAt = 4;
constexpr std::size_t kDirectionAt = 0;

}  // namespace

// Each decimal digit's parity becomes one bit, units digit in bit 0: 10 gives 2, 11 gives 3, 12
// gives 2. The sign is dropped, and widening to 64 bits first keeps llabs from overflowing on the
// most negative int32.
int DecimalBitsToValue(std::int32_t digits) {
    std::int64_t rest = std::llabs(static_cast<std::int64_t>(digits));
    int value = 0;
    for (int bit = 0; bit < kMaxPatternDigits && rest != 0; ++bit, rest /= 10)
        value |= static_cast<int>((rest % 10) & 1) << bit;
    return value;
}

// Used in log lines; any kind not listed prints "Unknown".
const char* transition::kindName(int kind) {
    switch (kind) {
        case kFilter: return "filter";
        case kScene: return "scene";
        case kExtender: return "extender";
        case kColourWheel: return "filter wheel";
        default: return "Unknown";
    }
}

FittedMechanisms FittedMechanisms::from(const ControlParameters& p) {
    constexpr std::uint8_t kSceneAndExtenderApparatus = 0x01;
    // Bit 0 of the apparatus type fits the scene selector and the extender together.
    const bool sceneAndExtender = (p.apparatusType & kSceneAndExtenderApparatus) != 0;
    // Filter type 2 or 3 fits the board changer, type 4 the colour wheel; any other type fits
    // neither.
    return {p.FilterType == kFilterTypeTwoPosition || p.FilterType == kFilterTypeThreePosition, sceneAndExtender,
            sceneAndExtender, p.FilterType == kFilterTypeColourWheel};
}

MechanismsSettings MechanismsSettings::from(const ControlParameters& p) {
    MechanismsSettings s;
    s.apparatusType = p.apparatusType;
    s.fitted = FittedMechanisms::from(p);
    // Copies each keyword group from the control parameters through its base.
    static_cast<FilterChangerKeywords&>(s) = p;
    static_cast<ExtenderKeywords&>(s) = p;
    static_cast<SceneSelectorKeywords&>(s) = p;
    return s;
}

Mechanisms::Mechanisms(const MechanismsSettings& settings, DataAcquisition& daq, WindowThread& window,
                       CompletionPort& completion, StationLog& log, ColourWheel& wheel)
    : settings_(settings), daq_(daq), window_(window), completion_(completion), log_(log), wheel_(wheel) {}

void Mechanisms::attachTo(CommandDispatcher& dispatcher) {
    // Each action keeps `this`, so these Mechanisms must outlive the dispatcher or the actions be
    // removed.
    dispatcher.setOperation(MessageOp::Filter, [this](CMessage& m) { Filter(m); });
    dispatcher.setOperation(MessageOp::Scene, [this](CMessage& m) { Scene(m); });
    dispatcher.setOperation(MessageOp::Extender, [this](CMessage& m) { Extender(m); });
}

void Mechanisms::Filter(CMessage& request) {
    const MechanismsSettings& p = settings_;
    const std::int32_t code = request.int32At(kFilterCodeAt);
    constexpr const char* kAlreadyThere = "Filter is already there-no pulse sent to hardware";

    switch (p.FilterType) {
        case kFilterTypeTwoPosition:
            // The two-position changer is pulsed, with level 1 used only when its width is 0 or
            // less.
            if (code == kTwoPosition630) {
                log_.LogLine("Filter change to 630");
                startBoardTransition(request, {transition::kFilter, p.DIn_Filt630, p.DIn_Filt630_Value,
                                               p.MaxWait_Filt630, kChangerChecks, kAlreadyThere, "630",
                                               pulseDrive(p.DOut_Filt630, p.PPol_Filt630, p.PWidth_Filt630, 1)});
            } else if (code == kTwoPosition732) {
                log_.LogLine("Filter change to 732");
                startBoardTransition(request, {transition::kFilter, p.DIn_Filt732, p.DIn_Filt732_Value,
                                               p.MaxWait_Filt732, kChangerChecks, kAlreadyThere, "732",
                                               pulseDrive(p.DOut_Filt732, p.PPol_Filt732, p.PWidth_Filt732, 1)});
            } else {
                // An unrecognized code starts nothing and sends no reply.
                log_.LogLine("Unrecognized 2-position filter %d", code);
            }
            return;
        case kFilterTypeThreePosition:
            if (code == kThreePosition557) {
                log_.LogLine("Filter change to 557");
                // The three-position changer is set by a two-line level pattern rather than a
                // pulse.
                startBoardTransition(request, {transition::kFilter, p.DIn_Filt557, p.DIn_Filt557_Value,
                                               p.MaxWait_Filt557, kThreePositionChecks, kAlreadyThere, "557",
                                               patternDrive(p.DVal_Filt557)});
            } else if (code == kThreePosition630) {
                log_.LogLine("Filter change to 630");
                startBoardTransition(request, {transition::kFilter, p.DIn_Filt630, p.DIn_Filt630_Value,
                                               p.MaxWait_Filt630, kThreePositionChecks, kAlreadyThere, "630",
                                               patternDrive(p.DVal_Filt630)});
            } else if (code == kThreePositionOpen) {
                log_.LogLine("Filter change to 0 (open)");
                startBoardTransition(request, {transition::kFilter, p.DIn_Filt0, p.DIn_Filt0_Value, p.MaxWait_Filt0,
                                               kThreePositionChecks, kAlreadyThere, "open", patternDrive(p.DVal_Filt0)});
            } else {
                log_.LogLine("Unrecognized 3-position filter %d", code);
            }
            return;
        case kFilterTypeColourWheel: startWheelTransition(request); return;
        default:
            // No changer of this type exists: nothing to drive and nothing to wait for.
            log_.LogLine("Filter change ignored: FilterType %d is not 2, 3 or 4", p.FilterType);
            return;
    }
}

void Mechanisms::Scene(CMessage& request) {
    const MechanismsSettings& p = settings_;
    constexpr const char* kAlreadyThere = "Scene select is already there-no pulse sent to hardware";
    // Direction 0 is laser; any other value is sky.
    const bool laser = request.int32At(kDirectionAt) == 0;
    log_.LogLine(laser ? "Scene select laser" : "Scene select sky");
    if (!p.fitted.scene) logNotFitted("scene selector");
    if (laser) {
        startBoardTransition(request, {transition::kScene, p.DIn_ScLaser, p.DIn_ScLaser_Value, p.MaxWait_ScLaser,
                                       kChangerChecks, kAlreadyThere, "laser",
                                       pulseDrive(p.DOut_ScLaser, p.PPol_ScLaser, p.PWidth_ScLaser, 1)});
    } else {
        startBoardTransition(request, {transition::kScene, p.DIn_ScSky, p.DIn_ScSky_Value, p.MaxWait_ScSky,
                                       kChangerChecks, kAlreadyThere, "sky",
                                       pulseDrive(p.DOut_ScSky, p.PPol_ScSky, p.PWidth_ScSky, 1)});
    }
}

void Mechanisms::Extender(CMessage& request) {
    const MechanismsSettings& p = settings_;
    constexpr const char* kAlreadyThere = "Optical extender is already there-no pulse sent to hardware";
    // Pulsed, one pulse serves both directions; driven by level, each direction has its own.
    const bool in = request.int32At(kDirectionAt) == 0;
    log_.LogLine(in ? "Optical extender in (vis)" : "Optical extender out (IR)");
    if (!p.fitted.extender) logNotFitted("optical extender");
    if (in) {
        // Each direction passes its own level, used only when PWidth_OPX is 0 or less.
        startBoardTransition(request, {transition::kExtender, p.DIn_OPXin, p.DIn_OPXin_Value, p.MaxWait_OPXin,
                                       kChangerChecks, kAlreadyThere, "in (vis)",
                                       pulseDrive(p.DOut_OPX, p.PPol_OPX, p.PWidth_OPX, p.Level_OPXin)});
    } else {
        startBoardTransition(request, {transition::kExtender, p.DIn_OPXout, p.DIn_OPXout_Value, p.MaxWait_OPXout,
                                       kChangerChecks, kAlreadyThere, "out (IR)",
                                       pulseDrive(p.DOut_OPX, p.PPol_OPX, p.PWidth_OPX, p.Level_OPXout)});
    }
}

// The request is still carried out on the keywords' values and answered as ever: its
// sender waits for the answer, which must not change.
void Mechanisms::logNotFitted(const char* mechanism) {
    log_.LogLine("This station has no %s (apparatus type %d)", mechanism, settings_.apparatusType);
}

// Empty for any type but 2 and 3, so there is nothing to confirm by input.
std::vector<Mechanisms::FilterPosition> Mechanisms::filterPositions() const {
    const MechanismsSettings& p = settings_;
    switch (p.FilterType) {
        case kFilterTypeTwoPosition:
            return {{"630", p.DIn_Filt630, p.DIn_Filt630_Value}, {"732", p.DIn_Filt732, p.DIn_Filt732_Value}};
        case kFilterTypeThreePosition:
            return {{"557", p.DIn_Filt557, p.DIn_Filt557_Value},
                    {"630", p.DIn_Filt630, p.DIn_Filt630_Value},
                    {"open", p.DIn_Filt0, p.DIn_Filt0_Value}};
        default: return {};
    }
}

void Mechanisms::InputsRead(int bits, int lines) {
    // Nothing is shown when the board changer is not fitted or no window is set.
    if (!settings_.fitted.filter || events_ == nullptr) return;
    const char* seen = nullptr;
    int inPlace = 0;
    for (const FilterPosition& f : filterPositions()) {
        // An input the read did not cover tells nothing either way.
        if (f.confirmInput < 0 || f.confirmInput >= lines || f.confirmInput >= kInputChannels) return;
        // Only the lowest bit of the in-place value counts.
        if (((bits >> f.confirmInput) & 1) == (f.inPlaceValue & 1)) {
            seen = f.name;
            ++inPlace;
        }
    }
    // Exactly one match names the position; none or several show an empty name.
    events_->mechanismSeen(Mechanism::Filter, inPlace == 1 ? seen : "");
}

void Mechanisms::FilterLinesSet(int value) {
    // Only the three-position changer writes these lines.
    if (settings_.FilterType != kFilterTypeThreePosition || events_ == nullptr) return;
    const MechanismsSettings& p = settings_;
    const std::pair<const char*, std::int32_t> patterns[] = {
        {"557", p.DVal_Filt557}, {"630", p.DVal_Filt630}, {"open", p.DVal_Filt0}};
    // The first pattern whose decoded value matches names the position the changer is moving to.
    for (const auto& [name, digits] : patterns) {
        if (DecimalBitsToValue(digits) == value) {
            events_->mechanismMoving(Mechanism::Filter, name);
            return;
        }
    }
    // A value matching no pattern is shown as unknown.
    events_->mechanismUnknown(Mechanism::Filter);
}

void Mechanisms::startBoardTransition(CMessage& request, const BoardTarget& target) {
    const char* name = transition::kindName(target.kind);
    // The input is an index into the records and part of the timer identifier.
    if (target.confirmInput < 0 || target.confirmInput >= kInputChannels) {
        // The request is still answered, as not arrived, so its sender is not left waiting.
        log_.LogLine("Input channel %d of the %s is outside 0-%d; transition not started", target.confirmInput, name,
                     kInputChannels - 1);
        showMoving(target.kind, target.position);
        showEnded(target.kind, false);
        replyCompletion(request.serial(), kNotArrived);
        return;
    }
    // e.g. an in-place value of 2 wants the input at 0.
    const int wanted = target.inPlaceValue & 1;
    // Read before driving, so a mechanism already in place gets no pulse and an immediate answer.
    if (daq_.digital.GetDigitalInput(target.confirmInput) == wanted) {
        log_.LogLine("%s", target.alreadyThere);
        showInPlace(target.kind, target.position);
        replyAlreadyThere(request);
        return;
    }
    // The limit is settled before the drive so that a bad MaxWait is logged ahead of the move.
    const int limit = limitFor(target.kind, target.maxWait);
    // The drive's result is not examined: arrival is judged by the checks alone.
    target.drive();
    showMoving(target.kind, target.position);
    TransitionRecord& record = channels_[static_cast<std::size_t>(target.confirmInput)];
    // Remaining and total both start at the number of checks; TransitionTimer counts remaining
    // down.
    record = {request.serial(), target.checks, target.checks};
    // e.g. channel 5 wanting 1 gives key 11, which TransitionTimer splits back into 11 / 2 = 5 and
    // 11 & 1 = 1.
    startTimer(target.kind, target.confirmInput * 2 + wanted, limit, target.checks);
}

void Mechanisms::startWheelTransition(CMessage& request) {
    const std::int32_t requested = request.int32At(kFilterCodeAt);
    log_.LogLine("Color wheel filter change from %d to %d", wheel_.lastKnownPosition(kDrivenWheel), requested);
    int position = wheel_.lastKnownPosition(kDrivenWheel);
    int remaining = 0;
    // A failed read never counts as already there, whatever the last known position is.
    if (wheel_.FilterWheelPositionGet(kDrivenWheel, position, remaining) == 0 && position == requested) {
        log_.LogLine("Filter is already there-color wheel unchanged");
        showInPlace(transition::kColourWheel, std::to_string(requested));
        replyAlreadyThere(request);
        return;
    }
    // The position is part of the timer identifier, in four bits.
    if (requested < 0 || requested > kMaxWheelPosition) {
        log_.LogLine("Color wheel position %d is outside 0-%d; transition not started", requested, kMaxWheelPosition);
        showMoving(transition::kColourWheel, std::to_string(requested));
        showEnded(transition::kColourWheel, false);
        replyCompletion(request.serial(), kNotArrived);
        return;
    }
    showMoving(transition::kColourWheel, std::to_string(requested));
    // The set's result is not examined: arrival is judged by the timer's reads.
    wheel_.FilterWheelSetPosition(kDrivenWheel, requested, remaining);
    wheels_[kDrivenWheel] = {request.serial(), kWheelChecks, kWheelChecks};
    startTimer(transition::kColourWheel, kDrivenWheel * kKeyBitsPerWheel + requested, kWheelLimitSeconds,
               kWheelChecks);
}

// e.g. a MaxWait of -5 gives 0 seconds and one above kMaxLimitSeconds gives kMaxLimitSeconds, each
// with a log line.
int Mechanisms::limitFor(int kind, std::int32_t maxWait) {
    if (maxWait >= 0 && maxWait <= kMaxLimitSeconds) return maxWait;
    const int used = maxWait < 0 ? 0 : kMaxLimitSeconds;
    log_.LogLine("MaxWait %d sec of the %s is outside 0-%d sec; %d sec used", maxWait, transition::kindName(kind),
                 kMaxLimitSeconds, used);
    return used;
}

void Mechanisms::startTimer(int kind, int key, int limit, int checks) {
    // Integer division; a period of 0 gives the window system's shortest one.
    const auto period = static_cast<std::uint32_t>(limit * 1000 / checks);
    // TransitionTimer reads the limit from bits 0-7 of this id, the key from bits 8-15 and the
    // kind from bits 16-23.
    window_.setTimer(transition::timerId(kind, key, limit), period, [this](std::uint32_t id) { TransitionTimer(id); });
}

void Mechanisms::TransitionTimer(std::uint32_t id) {
    const int limit = static_cast<int>(id & 0xFF);
    const int key = static_cast<int>((id >> 8) & 0xFF);
    const int kind = static_cast<int>((id >> 16) & 0xFF);
    const bool wheel = kind == transition::kColourWheel;
    // e.g. wheel key 19 is wheel 1 wanting position 3; board key 11 is channel 5 wanting 1.
    const int unit = wheel ? key / kKeyBitsPerWheel : key / 2;  // wheel or input channel
    const int wanted = wheel ? key % kKeyBitsPerWheel : key & 1;

    // An id whose fields fit no record is left alone, its timer not killed.
    const bool known = wheel ? unit < ColourWheel::kMaxWheels
                             : kind >= transition::kFilter && kind <= transition::kExtender && unit < kInputChannels;
    if (!known) return;  // not a transition timer: someone else's to handle
    TransitionRecord* record =
        wheel ? &wheels_[static_cast<std::size_t>(unit)] : &channels_[static_cast<std::size_t>(unit)];
    if (record->total <= 0) {
        window_.killTimer(id);  // no transition was started on this record
        return;
    }
    const int total = record->total;
    // e.g. limit 10 and 4 checks: the first check reports 2.50 sec, the fourth 10.00 sec.
    const int elapsedMs = (limit * 1000 / total) * (total - record->remaining + 1);
    log_.LogLine("Check after %.2f sec for %s  DIn/CWh=%d", elapsedMs / 1000.0, transition::kindName(kind), unit);

    bool arrived = false;
    if (wheel) {
        // Only a good read counts: a wheel that cannot be read has not been seen to arrive.
        int position = wheel_.lastKnownPosition(unit);
        int remaining = 0;
        arrived = wheel_.FilterWheelPositionGet(unit, position, remaining) == 0 && position == wanted;
    } else {
        // The board mechanism has arrived when its confirm input reads the wanted bit.
        arrived = daq_.digital.GetDigitalInput(unit) == wanted;
    }
    if (!arrived) {
        // Two timers may share one channel's record; whichever brings it to 0 or below ends.
        if (--record->remaining > 0) return;
    }
    // Arrival or the last check ends this timer and gives the one completion reply; the record
    // keeps its total.
    window_.killTimer(id);
    if (!arrived)
        log_.LogLine("Transition of %s not completed after %d sec", transition::kindName(kind), limit);
    showEnded(kind, arrived);
    // The serial is the record's, so it is the one of the request last started on this record.
    replyCompletion(record->serial, arrived ? kNoError : kNotArrived);
}

// A pulse of the PPol_'s type when PWidth_ is above 0, else the line set to `level`.
std::function<void()> Mechanisms::pulseDrive(int line, Polarity polarity, std::int32_t width, int level) {
    return [this, line, polarity, width, level] {
        if (width > 0) {
            daq_.pulses.SendPulse(line, static_cast<int>(polarity), width);
        } else {
            // A width of 0 or less makes the level argument stand in the width position.
            daq_.pulses.SendPulse(line, kPulseLevel, level);
        }
    };
}

// The three-position changer's 2-bit level; a changer that is not mounted gets it all the same.
std::function<void()> Mechanisms::patternDrive(std::int32_t digits) {
    return [this, digits] {
        const MechanismsSettings& p = settings_;
        // The mount check only logs; the pattern is written either way.
        if (daq_.digital.GetDigitalInput(p.DIn_FiltMount) != 1)
            log_.LogLine("Error: 3-position filter hardware not detected on input channel %d", p.DIn_FiltMount);
        const int lines[] = {p.DOut_FiltChoice0, p.DOut_FiltChoice1};
        // The decoded pattern, e.g. 10 to 2, is written to the two choice lines.
        daq_.digital.LevelOut(lines, DecimalBitsToValue(digits));
    };
}

void Mechanisms::replyAlreadyThere(CMessage& request) {
    // The request itself is answered at once, with error 0.
    request.setError(kNoError);
    completion_.answerNow(request);
}

void Mechanisms::replyCompletion(std::int32_t serial, int error) {
    // Passes the kept serial and 0 or 1 to the completion port, which owns the reply.
    completion_.finished(serial, error);
}

namespace {

// Kind filter and any unknown kind are shown as the filter changer.
Mechanism shownAs(int kind) {
    switch (kind) {
        case transition::kScene: return Mechanism::Scene;
        case transition::kExtender: return Mechanism::Extender;
        case transition::kColourWheel: return Mechanism::ColourWheel;
        default: return Mechanism::Filter;
    }
}

}  // namespace

void Mechanisms::showMoving(int kind, const std::string& target) {
    // Every show call does nothing while no window is set.
    if (events_) events_->mechanismMoving(shownAs(kind), target);
}

void Mechanisms::showInPlace(int kind, const std::string& position) {
    if (events_) events_->mechanismInPlace(shownAs(kind), position);
}

void Mechanisms::showEnded(int kind, bool arrived) {
    if (events_) events_->mechanismEnded(shownAs(kind), arrived);
}

Mechanisms::TransitionRecord Mechanisms::channelRecord(int channel) const {
    // An out-of-range channel gives an empty record rather than an index past the array.
    return channel >= 0 && channel < kInputChannels ? channels_[static_cast<std::size_t>(channel)]
                                                    : TransitionRecord{};
}

Mechanisms::TransitionRecord Mechanisms::wheelRecord(int wheel) const {
    // An out-of-range wheel gives an empty record, as for channels.
    return wheel >= 0 && wheel < ColourWheel::kMaxWheels ? wheels_[static_cast<std::size_t>(wheel)]
                                                         : TransitionRecord{};
}

}  // namespace talvane
