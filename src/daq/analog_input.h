#pragma once
// One sample of one analog input channel, in volts. Each request picks, from the ranges and
// gains the board reported, the pair that fits the requested range best, configures the
// first analog input subsystem for it from scratch, reads one 12-bit code and converts it.

namespace talvane {

class DaqBoard;

class AnalogInput {
public:
    // Results of GetVoltage; on 1-5 nothing is sampled and the volts are not written.
    static constexpr int kOk = 0;
    static constexpr int kBadChannel = 1;        // outside 0-15
    static constexpr int kRangeOutside = 2;      // outside -10..+10 V
    static constexpr int kRangeEmpty = 3;        // maximum not above minimum
    static constexpr int kNegativeCutoff = 4;
    static constexpr int kBadConfiguration = 5;  // other than 0, 1, 2
    static constexpr int kReadFailed = 6;        // the code could not be read: 0 V is written

    static constexpr int kChannels = 16;
    static constexpr double kLimitVolts = 10.0;

    explicit AnalogInput(DaqBoard& board);

    // configuration: 0 single-ended, 1 differential, 2 pseudo-differential (configured as
    // single-ended). cutoff: filter cutoff in Hz, applied to channel 0 of the subsystem.
    int GetVoltage(int channel, int configuration, double minimum, double maximum, double cutoff, double& volts);

private:
    DaqBoard& board_;
};

}  // namespace talvane
