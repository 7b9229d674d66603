/*
 * Describes what each simulated board kind reports and gives the texts of the simulated library's
 * status codes. Each kind's figures sit in their own namespace of constants, and a builder copies
 * them field by field into a SimBoardModel. simBoardModel builds each model once and hands out
 * references to it. The two kinds differ in the features the inventory code looks at: differential
 * inputs, unipolar ranges, encoding, configurable or fixed ports, and the number and clock of
 * counter/timers.
 */
#include "sim/sim_board_models.h"

#include <cstdio>

namespace talvane {

namespace {

// DT-302: 16 single-ended (8 differential) 12-bit inputs, bipolar and unipolar ranges with
// programmable gain, 2 analog outputs, three configurable 8-bit ports, four 16-bit
// counter/timers on a 4 MHz clock.
namespace dt302 {
constexpr const char* kBoardName = "DT302(00)";
constexpr const char* kDriverName = "DT302";
constexpr const char* kDriverVersion = "DT302 WDM driver 6.7.2 (simulated)";
constexpr int kAnalogInChannels = 16;
constexpr int kAnalogOutChannels = 2;
constexpr int kPorts = 3;
constexpr int kFirstInputPort = 1;  // port 0 drives the station, ports 1 and 2 read it
constexpr int kInputLines = 15;
constexpr int kCounterTimers = 4;
constexpr double kCounterClockHz = 4000000.0;
}  // namespace dt302

// DT-9812: 8 single-ended 12-bit inputs in one bipolar range, two's complement only, 2
// analog outputs, one fixed input port and one fixed output port, one counter/timer.
namespace dt9812 {
constexpr const char* kBoardName = "DT9812(00)";
constexpr const char* kDriverName = "DT9812";
constexpr const char* kDriverVersion = "DT9812 USB driver 7.0.1 (simulated)";
constexpr int kAnalogInChannels = 8;
constexpr int kAnalogOutChannels = 2;
constexpr int kInputLines = 8;
constexpr int kCounterTimers = 1;
constexpr double kCounterClockHz = 12000000.0;
}  // namespace dt9812

SimBoardModel makeDt302() {
    SimBoardModel m;
    m.boardName = dt302::kBoardName;
    m.driverName = dt302::kDriverName;
    m.driverVersion = dt302::kDriverVersion;
    m.analogInputs = 1;
    m.analogIn.channels = dt302::kAnalogInChannels;
    // Pairing single-ended inputs halves the count: 16 / 2 = 8 differential channels.
    m.analogIn.differentialChannels = dt302::kAnalogInChannels / 2;
    // Ranges are (maximum, minimum) pairs in the order the board reports them; the second is a
    // unipolar 0 to 10 V range, which the other kind does not offer.
    m.analogIn.ranges = {{10.0, -10.0}, {10.0, 0.0}};
    m.analogIn.gains = {1.0, 2.0, 4.0, 8.0};
    m.analogIn.binaryEncoding = true;
    m.analogOutputs = 1;
    m.analogOut.channels = dt302::kAnalogOutChannels;
    m.analogOut.ranges = {{10.0, -10.0}};
    m.analogOut.gains = {1.0};
    m.analogOut.binaryEncoding = true;
    m.configurablePorts = true;
    // The same three ports are counted both as input and as output elements, element e being port
    // e in both lists.
    m.digitalInputs = dt302::kPorts;
    m.digitalOutputs = dt302::kPorts;
    m.firstInputElement = dt302::kFirstInputPort;
    m.inputLines = dt302::kInputLines;
    m.counterTimers = dt302::kCounterTimers;
    m.counterClockHz = dt302::kCounterClockHz;
    return m;
}

SimBoardModel makeDt9812() {
    SimBoardModel m;
    m.boardName = dt9812::kBoardName;
    m.driverName = dt9812::kDriverName;
    m.driverVersion = dt9812::kDriverVersion;
    m.analogInputs = 1;
    m.analogIn.channels = dt9812::kAnalogInChannels;
    // Zero differential channels: this kind's inputs are single-ended only.
    m.analogIn.differentialChannels = 0;
    m.analogIn.ranges = {{10.0, -10.0}};
    m.analogIn.gains = {1.0, 2.0, 4.0, 8.0};
    m.analogIn.binaryEncoding = false;
    m.analogOutputs = 1;
    m.analogOut.channels = dt9812::kAnalogOutChannels;
    m.analogOut.ranges = {{10.0, -10.0}};
    m.analogOut.gains = {1.0};
    m.analogOut.binaryEncoding = false;
    m.configurablePorts = false;
    // One fixed input port, element 0, holds all eight station input lines, so firstInputElement
    // stays 0.
    m.digitalInputs = 1;
    m.digitalOutputs = 1;
    m.firstInputElement = 0;
    m.inputLines = dt9812::kInputLines;
    m.counterTimers = dt9812::kCounterTimers;
    m.counterClockHz = dt9812::kCounterClockHz;
    return m;
}

}  // namespace

// Function-local statics are built on the first call only, so every caller gets a reference that
// stays valid for the rest of the program.
const SimBoardModel& simBoardModel(SimBoardKind kind) {
    static const SimBoardModel kDt302 = makeDt302();
    static const SimBoardModel kDt9812 = makeDt9812();
    static const SimBoardModel kNone{};
    switch (kind) {
        case SimBoardKind::DT302: return kDt302;
        case SimBoardKind::DT9812: return kDt9812;
        case SimBoardKind::None: break;
    }
    // Reached for None and for any value outside the enum; the empty model means no board is
    // installed.
    return kNone;
}

std::string simDaqErrorText(DaqStatus status) {
    switch (status) {
        case ol::kSuccess: return "No error";
        case simdaq::kNoBoard: return "No Data Translation board installed";
        case simdaq::kBadBoardName: return "Board name not found";
        case simdaq::kBadDevice: return "Invalid device handle";
        case simdaq::kBadSubsystem: return "Invalid subsystem handle";
        case simdaq::kNoSuchSubsystem: return "Subsystem type or element not on this board";
        case simdaq::kBadChannel: return "Channel out of range";
        case simdaq::kBadRange: return "Voltage range not supported";
        case simdaq::kBadGain: return "Gain not supported";
        case simdaq::kBadSetting: return "Setting not supported by this subsystem";
        case simdaq::kBadCapability: return "Unknown capability";
        case simdaq::kNotSupported: return "Operation not supported by this subsystem";
        case simdaq::kNotConfigured: return "Subsystem not configured";
        case simdaq::kPortIsInput: return "Digital port is configured as input";
        case simdaq::kDeviceError: return "Device error: the board did not respond";
        default: break;
    }
    // Any other status is formatted with its number, so 99 gives "Unknown error 99"; snprintf cuts
    // anything past 47 characters and keeps the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "Unknown error %d", status);
    return text;
}

}  // namespace talvane
