#include "daq/analog_input.h"

#include <cstdint>

#include "daq/daq_board.h"
#include "log/station_log.h"

namespace talvane {

namespace {

constexpr double kCodeSteps = 4096.0;  // 12-bit converter
constexpr std::int32_t kLargestBinaryCode = 4095;
constexpr std::int32_t kTwosComplementSpan = 65536;
constexpr double kNoMargin = 999999.0;
constexpr int kFilterChannel = 0;  // the cutoff is set on channel 0 whatever is sampled
constexpr int kDifferential = 1;

char configurationLetter(int configuration) {
    switch (configuration) {
        case 0: return 'S';
        case 1: return 'D';
        case 2: return 'P';
        default: return '?';
    }
}

struct RangeChoice {
    VoltageRange range{-AnalogInput::kLimitVolts, AnalogInput::kLimitVolts};
    double gain = 1.0;
};

// The first (range, gain) pair, in the order reported, whose effective limits hold the
// request with the smallest margin below the requested minimum.
RangeChoice chooseRange(const AnalogSubsystemInfo& info, double minimum, double maximum) {
    RangeChoice choice;
    double best = kNoMargin;
    for (int r = 0; r < info.rangeCount; ++r) {
        const VoltageRange& range = info.ranges[static_cast<std::size_t>(r)];
        for (int g = 0; g < info.gainCount; ++g) {
            const double gain = info.gains[static_cast<std::size_t>(g)];
            const double low = range.minimum / gain;
            const double high = range.maximum / gain;
            if (!(low <= minimum && maximum <= high)) continue;
            const double margin = minimum - low;
            if (margin < best) {
                best = margin;
                choice = RangeChoice{range, gain};
            }
        }
    }
    return choice;
}

}  // namespace

AnalogInput::AnalogInput(DaqBoard& board) : board_(board) {}

// Library calls of an accepted request, in order, each status logged: setDataFlow(ad, 801),
// setChannelType(ad, 100 single-ended | 101 differential), setEncoding(ad, 200 binary | 201
// two's complement), setRange(ad, maximum, minimum), setFilterCutoff(ad, channel 0, Hz),
// config(ad), getRange(ad), getFilterCutoff(ad, channel 0), GetSingleValue(ad, channel,
// gain) -> status, code.
int AnalogInput::GetVoltage(int channel, int configuration, double minimum, double maximum, double cutoff,
                            double& volts) {
    StationLog& log = board_.log();
    DaqLibrary& library = board_.library();
    log.LogLine("GetVoltage: Channel=%d Type=%c Range=%le - %le Cutoff filter freq=%le", channel,
                configurationLetter(configuration), minimum, maximum, cutoff);
    if (channel < 0 || channel >= kChannels) return kBadChannel;
    if (minimum < -kLimitVolts || maximum > kLimitVolts) return kRangeOutside;
    if (!(maximum > minimum)) return kRangeEmpty;
    if (!(cutoff >= 0.0)) return kNegativeCutoff;
    if (configuration < 0 || configuration > 2) return kBadConfiguration;
    log.LogLine("Parameters OK");

    // Slot 0 holds handle 0 when the board has no analog input; the library then refuses
    // every step, which is logged.
    const AnalogSubsystemInfo& info = board_.analogInput(0);
    const RangeChoice choice = chooseRange(info, minimum, maximum);
    const VoltageRange& range = choice.range;
    log.LogLine("Calc range=%le - %le  Gain=%le", range.minimum, range.maximum, choice.gain);

    const DaqSubsystem ad = info.handle;
    log.LogLine("Set A/D data flow result=%d", library.setDataFlow(ad, ol::kDataFlowSingleValue));
    const int channelType = configuration == kDifferential ? ol::kChannelDifferential : ol::kChannelSingleEnded;
    log.LogLine("Set A/D channel type result=%d", library.setChannelType(ad, channelType));
    const bool binary = info.binaryEncoding;
    log.LogLine("Set A/D encoding result=%d",
                library.setEncoding(ad, binary ? ol::kEncodingBinary : ol::kEncodingTwosComplement));
    log.LogLine("Set A/D range %le - %le  result=%d", range.minimum, range.maximum,
                library.setRange(ad, range.maximum, range.minimum));
    log.LogLine("Set channel filter=%le  result=%d", cutoff, library.setFilterCutoff(ad, kFilterChannel, cutoff));
    log.LogLine("Config A/D  Result=%d", library.config(ad));
    double readMaximum = 0.0;
    double readMinimum = 0.0;
    DaqStatus status = library.getRange(ad, readMaximum, readMinimum);
    log.LogLine("Get A/D range: %le - %le  result=%d", readMinimum, readMaximum, status);
    double readCutoff = 0.0;
    status = library.getFilterCutoff(ad, kFilterChannel, readCutoff);
    log.LogLine("Get A/D filter: %le  result=%d", readCutoff, status);

    std::int32_t code = 0;
    status = library.getSingleValue(ad, channel, choice.gain, code);
    log.LogLine("Get A/D value=%d  result=%d", code, status);
    // The library leaves the code undefined when the read fails: 0 V rather than a made-up
    // voltage, and the failure is reported to the caller.
    if (status != ol::kSuccess) code = 0;

    double offset = 0.0;
    const char* label = "bin";
    if (binary) {
        offset = range.minimum;
    } else {
        if (code > kLargestBinaryCode) code -= kTwosComplementSpan;
        label = "2s' comp";
    }
    const double value =
        status != ol::kSuccess ? 0.0 : (code * (range.maximum - range.minimum) / kCodeSteps + offset) / choice.gain;
    log.LogLine("Get analog voltage Code=%d (%s)  Voltage=%le Result=%d", code, label, value, status);
    volts = value;
    return status == ol::kSuccess ? kOk : kReadFailed;
}

}  // namespace talvane
