#pragma once
// The data-acquisition board's library, as the station code uses it: single values and
// counter/timer set-up on a DT-302 or DT-9812. Every call returns a status, 0 for success and
// otherwise the library's error code, which callers log as a number and never translate.
// Backends: the simulated board (sim/) and the vendor's library loaded at run time
// (vendor/loaded_daq_library.h).

#include <cstdint>
#include <functional>
#include <string>

namespace talvane {

using DaqDevice = std::uint32_t;  // 0: none
using DaqSubsystem = std::uint32_t;  // 0: none
using DaqStatus = int;

namespace ol {
constexpr DaqStatus kSuccess = 0;

// Subsystem types.
constexpr int kAnalogInput = 0;
constexpr int kAnalogOutput = 1;
constexpr int kDigitalInput = 2;
constexpr int kDigitalOutput = 3;
constexpr int kSerialPort = 4;
constexpr int kCounterTimer = 5;

// Capabilities.
constexpr int kCapChannels = 7;
constexpr int kCapBinaryEncoding = 14;
constexpr int kCapRanges = 101;
constexpr int kCapGains = 102;

// Settings.
constexpr int kChannelSingleEnded = 100;
constexpr int kChannelDifferential = 101;
constexpr int kEncodingBinary = 200;
constexpr int kEncodingTwosComplement = 201;
constexpr int kClockInternal = 400;
constexpr int kClockExternal = 401;
constexpr int kGateNone = 500;
constexpr int kPulseHighToLow = 600;
constexpr int kPulseLowToHigh = 601;
constexpr int kModeRateGeneration = 701;
constexpr int kDataFlowSingleValue = 801;
constexpr int kCascadeOn = 900;
constexpr int kCascadeOff = 901;
}  // namespace ol

class DaqLibrary {
public:
    // Enumeration callbacks return true to go on.
    using BoardCallback = std::function<bool(const std::string& boardName, const std::string& driverName)>;
    using SubsystemCallback = std::function<bool(const std::string& boardName, int type, int element)>;
    // Ranges: (capability, maximum, minimum); gains: (capability, gain, unused).
    using CapCallback = std::function<bool(int capability, double first, double second)>;

    virtual ~DaqLibrary() = default;

    // Board.
    virtual DaqStatus enumBoards(const BoardCallback& callback) = 0;
    virtual DaqStatus initBoard(const std::string& boardName, DaqDevice& device) = 0;
    virtual DaqStatus terminateBoard(DaqDevice device) = 0;
    virtual DaqStatus getVersion(std::string& text) = 0;  // at most 100 characters
    virtual DaqStatus getDriverVersion(DaqDevice device, std::string& text) = 0;
    // The library's text for a status, at most 80 characters.
    virtual std::string errorText(DaqStatus status) = 0;

    // Subsystems and capabilities.
    virtual DaqStatus enumSubsystems(DaqDevice device, const SubsystemCallback& callback) = 0;
    virtual DaqStatus getDASS(DaqDevice device, int type, int element, DaqSubsystem& subsystem) = 0;
    virtual DaqStatus getSSCaps(DaqSubsystem subsystem, int capability, int& value) = 0;
    virtual DaqStatus enumSSCaps(DaqSubsystem subsystem, int capability, const CapCallback& callback) = 0;

    // Configuration; settings take effect at config().
    virtual DaqStatus setDataFlow(DaqSubsystem subsystem, int flow) = 0;
    virtual DaqStatus setChannelType(DaqSubsystem subsystem, int type) = 0;
    virtual DaqStatus setEncoding(DaqSubsystem subsystem, int encoding) = 0;
    virtual DaqStatus setRange(DaqSubsystem subsystem, double maximum, double minimum) = 0;
    virtual DaqStatus getRange(DaqSubsystem subsystem, double& maximum, double& minimum) = 0;
    virtual DaqStatus setFilterCutoff(DaqSubsystem subsystem, int channel, double hertz) = 0;
    virtual DaqStatus getFilterCutoff(DaqSubsystem subsystem, int channel, double& hertz) = 0;
    virtual DaqStatus config(DaqSubsystem subsystem) = 0;

    // Single values. A digital input port's bits come in the low 8 bits; an analog code is
    // 0..4095 in binary encoding and a sign-extended 16-bit value in two's complement.
    virtual DaqStatus getSingleValue(DaqSubsystem subsystem, int channel, double gain, std::int32_t& value) = 0;
    virtual DaqStatus putSingleValue(DaqSubsystem subsystem, int channel, double gain, std::int32_t value) = 0;

    // Counter/timers. A started counter/timer in rate mode pulses until it is stopped.
    virtual DaqStatus setCTMode(DaqSubsystem subsystem, int mode) = 0;
    virtual DaqStatus setClockSource(DaqSubsystem subsystem, int source) = 0;
    virtual DaqStatus setClockFrequency(DaqSubsystem subsystem, double hertz) = 0;
    virtual DaqStatus setExternalClockDivider(DaqSubsystem subsystem, int divider) = 0;
    virtual DaqStatus setPulseType(DaqSubsystem subsystem, int type) = 0;
    virtual DaqStatus setCascadeMode(DaqSubsystem subsystem, int mode) = 0;
    virtual DaqStatus setGateType(DaqSubsystem subsystem, int gate) = 0;
    virtual DaqStatus setPulseWidth(DaqSubsystem subsystem, double percent) = 0;
    virtual DaqStatus getClockFrequency(DaqSubsystem subsystem, double& hertz) = 0;
    virtual DaqStatus getPulseWidth(DaqSubsystem subsystem, double& percent) = 0;
    virtual DaqStatus startCT(DaqSubsystem subsystem) = 0;
    virtual DaqStatus stopCT(DaqSubsystem subsystem) = 0;
};

}  // namespace talvane
