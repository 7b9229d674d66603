#pragma once
// What the simulated data-acquisition boards report: their subsystems, channel counts,
// ranges, gains and clocks, the library's status codes and texts. The figures follow the
// boards' data sheets closely enough that the inventory and layout code sees a real board.

#include <string>
#include <vector>

#include "vendor/daq_library.h"

namespace talvane {

// Status codes of the simulated board library. 0 is success; every failure has its own code
// so that a log line "Result=%d" tells which check refused the call.
namespace simdaq {
constexpr DaqStatus kNoBoard = 41;           // no board installed (enumeration, initialisation)
constexpr DaqStatus kBadBoardName = 42;      // initBoard with a name no board has
constexpr DaqStatus kBadDevice = 43;         // device handle not open
constexpr DaqStatus kBadSubsystem = 44;      // subsystem handle unknown or its board closed
constexpr DaqStatus kNoSuchSubsystem = 45;   // getDASS for a type or element the board lacks
constexpr DaqStatus kBadChannel = 46;        // channel beyond the subsystem's channels
constexpr DaqStatus kBadRange = 47;          // voltage range the subsystem does not offer
constexpr DaqStatus kBadGain = 48;           // gain the subsystem does not offer
constexpr DaqStatus kBadSetting = 49;        // setting value the subsystem does not accept
constexpr DaqStatus kBadCapability = 50;     // capability the library does not know
constexpr DaqStatus kNotSupported = 51;      // operation not offered by this subsystem type
constexpr DaqStatus kNotConfigured = 52;     // value or start before config()
constexpr DaqStatus kPortIsInput = 53;       // write to a configurable port set as input
constexpr DaqStatus kDeviceError = 60;       // the board did not answer (default injected fault)
}  // namespace simdaq

// The library's text for a status (at most 80 characters).
std::string simDaqErrorText(DaqStatus status);

enum class SimBoardKind { DT302, DT9812, None };

struct SimAnalogModel {
    int channels = 0;                 // single-ended; differential halves them
    int differentialChannels = 0;
    std::vector<std::pair<double, double>> ranges;  // (maximum, minimum), in reported order
    std::vector<double> gains;
    bool binaryEncoding = true;       // otherwise two's complement only
};

struct SimBoardModel {
    std::string boardName;
    std::string driverName;
    std::string driverVersion;
    SimAnalogModel analogIn;
    SimAnalogModel analogOut;
    int analogInputs = 0;   // subsystem elements
    int analogOutputs = 0;
    // Physical 8-bit ports. Configurable ports are listed both as a digital input and as a
    // digital output element (element e is port e) and take the direction of the last
    // config(); fixed boards have separate input and output ports.
    bool configurablePorts = false;
    int digitalInputs = 0;   // elements
    int digitalOutputs = 0;
    // Station wiring: input line n is bit n mod 8 of input element firstInputElement + n / 8;
    // output line n is bit n mod 8 of output element n / 8.
    int firstInputElement = 0;
    int inputLines = 0;
    int counterTimers = 0;
    double counterClockHz = 0.0;
    int counterBits = 16;  // a single counter divides its clock by at most 2^bits
};

// The model of a board kind; None gives an empty model (no board installed).
const SimBoardModel& simBoardModel(SimBoardKind kind);

}  // namespace talvane
