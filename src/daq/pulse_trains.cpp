#include "daq/pulse_trains.h"

#include <climits>
#include <cmath>

#include "config/control_parameters.h"
#include "daq/daq_board.h"
#include "daq/digital_io.h"
#include "daq/digital_pulses.h"
#include "log/station_log.h"
#include "platform/hires_counter.h"
#include "platform/window_thread.h"

namespace talvane {

namespace {

// One counter divides its clock by at most 65536; two cascaded ones by 2^32.
constexpr double kSingleCounterReach = 65536.0;
constexpr double kCascadeReach = 4294967296.0;
constexpr double kMicrosecond = 0.000001;
constexpr int kStrobeLine = 0;  // output line 0 is strobed before each start

}  // namespace

PulseTrains::PulseTrains(DaqBoard& board, DigitalIo& io, DigitalPulses& pulses, WindowThread& window)
    : board_(board), io_(io), pulses_(pulses), window_(window), readCounter_(hiresCounterNow) {
    if (const auto frequency = hiresCounterFrequency()) setHighResCounter(true, *frequency);
}

void PulseTrains::setHighResCounter(bool usable, std::int64_t frequency) {
    hiresUsable_ = usable;
    hiresFrequency_ = frequency;
}

void PulseTrains::setCounterReader(std::function<std::int64_t()> read) { readCounter_ = std::move(read); }

void PulseTrains::setExternalClock(int channel, std::int32_t hz) {
    if (channel < 0 || channel >= kChannels) return;
    externalClocks_[static_cast<std::size_t>(channel)] = hz;
}

std::int32_t PulseTrains::externalClock(int channel) const {
    if (channel < 0 || channel >= kChannels) return 0;
    return externalClocks_[static_cast<std::size_t>(channel)];
}

void PulseTrains::SetExternalClocks(const ControlParameters& p) {
    setExternalClock(p.CTPlus_PHAz, p.ExtClkFreq_PHAzPlus);
    setExternalClock(p.CTMinus_PHAz, p.ExtClkFreq_PHAzMinus);
    setExternalClock(p.CTPlus_PHZe, p.ExtClkFreq_PHZePlus);
    setExternalClock(p.CTMinus_PHZe, p.ExtClkFreq_PHZeMinus);
}

std::uint32_t PulseTrains::windowTimerId(int channel) const {
    const PulseTimerTable& table = board_.pulseTimers();
    auto id = kWindowTimerStep * static_cast<std::uint32_t>(table.count() + 1) + static_cast<std::uint32_t>(channel);
    // A train restarted on a channel whose earlier train is still pending would get that
    // train's id, replace its timer and leave one table entry that nothing ever removes.
    while (table.contains(id, true)) id += kWindowTimerStep;
    return id;
}

void PulseTrains::busyWait(double seconds) {
    const std::int64_t start = readCounter_();
    const auto end = start + static_cast<std::int64_t>(static_cast<double>(hiresFrequency_) * seconds);
    while (readCounter_() < end) {
    }
}

// Library calls of an accepted train, in order, each status only logged:
//   setCTMode(ct, 701 rate)
//   setClockSource(ct, 400 internal) + setClockFrequency(ct, Hz)
//     or setClockSource(ct, 401 external) + setExternalClockDivider(ct, external Hz / Hz)
//   setPulseType(ct, 600 high-to-low | 601 low-to-high), setCascadeMode(ct, 900 | 901),
//   setGateType(ct, 500 none), setPulseWidth(ct, percent of the period), config(ct),
//   getClockFrequency(ct), getPulseWidth(ct)
//   PutSingleValue strobe of output line 0 (high, then low), startCT(ct)
// and at its end (EndPulse) stopCT(ct).
int PulseTrains::SendPulseTrain(int channel, int pulseType, double frequency, int widthUs, int pulseCount,
                                bool notifyWindow) {
    StationLog& log = board_.log();
    DaqLibrary& library = board_.library();
    log.LogLine("SendPulseTrain: Channel=%d PulseType=%d Freq=%le PulseWidth=%d nPulses=%d", channel, pulseType,
                frequency, widthUs, pulseCount);
    if (channel < 0 || channel > board_.counterTimerCount() - 1) return kBadChannel;
    if (pulseType != 0 && pulseType != 1) return kBadPulseType;

    const std::int32_t external = externalClock(channel);
    const double clock = external != 0 ? external : board_.counterTimerClock(channel);
    log.LogLine("Ext clock freq=%d   ClockFrequency=%le", external, clock);

    // A frequency of no pulses at all (0, negative, not a number) is out of reach of any clock;
    // so is one whose external clock divider no int can hold.
    if (!(frequency > 0.0) || frequency > clock / 2) return kOutOfReach;
    bool cascade = false;
    if (frequency >= clock / kSingleCounterReach) {
        cascade = false;
    } else if (frequency >= clock / kCascadeReach) {
        cascade = true;
    } else {
        return kOutOfReach;
    }
    const double dividerExact = external != 0 ? external / frequency + 0.5 : 0.0;
    if (dividerExact >= static_cast<double>(INT_MAX)) return kOutOfReach;

    if (widthUs < 1) return kWidthTooShort;
    const double duty = frequency * widthUs * kMicrosecond;
    if (duty > 1.0) return kWidthTooLong;
    if (pulseCount < 1 || pulseCount > kMaxPulses) return kBadPulseCount;
    log.LogLine("Pulse train parameters OK");
    const double duration = pulseCount / frequency;

    PulseTimerTable& table = board_.pulseTimers();
    // Refused before the counter/timer is touched: a started train that no timer ends would
    // drive the head for ever.
    if (table.full()) {
        log.LogLine("Max timers exceeded");
        log.LogLine("Pulse train not started: channel %d", channel);
        return kNotTimed;
    }

    const DaqSubsystem ct = board_.counterTimerHandle(channel);
    log.LogLine("Set CT mode RATE  Result=%d", library.setCTMode(ct, ol::kModeRateGeneration));
    if (external == 0) {
        log.LogLine("Set CT clock INTERNAL  Result=%d", library.setClockSource(ct, ol::kClockInternal));
        log.LogLine("Set CT clock frequency=%le  Result=%d", frequency, library.setClockFrequency(ct, frequency));
    } else {
        const int divider = static_cast<int>(dividerExact);
        log.LogLine("Set CT clock EXTERNAL  Result=%d", library.setClockSource(ct, ol::kClockExternal));
        log.LogLine("Set CT clock divider=%d  Result=%d", divider, library.setExternalClockDivider(ct, divider));
    }
    const int typeCode = pulseType == 1 ? ol::kPulseHighToLow : ol::kPulseLowToHigh;
    log.LogLine("Set CT pulse type=%d  Result=%d", typeCode, library.setPulseType(ct, typeCode));
    log.LogLine("Set CT cascade mode to %s  Result=%d", cascade ? "enabled" : "disabled",
                library.setCascadeMode(ct, cascade ? ol::kCascadeOn : ol::kCascadeOff));
    log.LogLine("Set CT gate type NONE  Result=%d", library.setGateType(ct, ol::kGateNone));
    const double percent = duty * 100.0;
    log.LogLine("Set CT pulse width=%le  Result=%d", percent, library.setPulseWidth(ct, percent));
    log.LogLine("Config CT  Result=%d", library.config(ct));
    double readHz = 0.0;
    DaqStatus status = library.getClockFrequency(ct, readHz);
    log.LogLine("Get CT clock frequency=%le  Result=%d", readHz, status);
    double readPercent = 0.0;
    status = library.getPulseWidth(ct, readPercent);
    log.LogLine("Get CT pulse width=%le  Result=%d", readPercent, status);

    io_.LevelOutBit(kStrobeLine, kPulseLevel, 1);
    io_.LevelOutBit(kStrobeLine, kPulseLevel, 0);
    log.LogLine("Start CT  Result=%d", library.startCT(ct));

    const std::int32_t info = DigitalPulses::pulseInfo(board_.digitalBitTotal() + channel, 0);
    const double exactMs = std::floor(duration * 1000.0);
    const int ms = exactMs >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(exactMs);

    if (ms < kBusyWaitLimitMs && hiresUsable_) {
        table.add(PulseTimerEntry{0, info, notifyWindow});
        busyWait(duration);
        pulses_.EndPulse(notifyWindow, 0);
        return kOk;
    }

    std::uint32_t id = 0;
    if (notifyWindow) {
        id = windowTimerId(channel);
        window_.setTimer(id, static_cast<std::uint32_t>(ms), [this](std::uint32_t timer) {
            pulses_.EndPulse(true, timer);
        });
    } else {
        id = window_.setWindowlessTimer(static_cast<std::uint32_t>(ms),
                                        [this](std::uint32_t timer) { pulses_.EndPulse(false, timer); });
        if (id == 0) {
            log.LogLine("Pulse train timer could not be set; CT %d stopped  Result=%d", channel, library.stopCT(ct));
            return kNotTimed;
        }
    }
    table.add(PulseTimerEntry{id, info, notifyWindow});
    log.LogLine("Timer %d for CT set for %d msec  Result=%d  Channel=%d  TimerInfo=%d", table.count(), ms,
                static_cast<int>(id), channel, info);
    return kOk;
}

}  // namespace talvane
