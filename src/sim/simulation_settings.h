#pragma once
// SimulationSettings: what the simulated station is made of and which faults it carries,
// read from the simulation file (TalvaneSim.txt). The file is line-oriented: the first word
// of a line names what it sets (board, filter, scene, extender, head, sensor, fault, seed,
// shutter, relay, wheel); "#" or "//" starts a comment. A line that cannot be understood is
// reported with its number and changes nothing; the later of two lines setting the same thing
// wins.
//
// examples/TalvaneSim.txt documents every line kind.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/control_parameters.h"
#include "sim/sim_board_models.h"
#include "sim/sim_call_faults.h"

namespace talvane {

enum class SimMechanismId { Filter, Scene, Extender };
enum class SimAxis { Az, Ze };

// Defaults: short enough for every example station's MaxWait_ limits.
namespace simdefault {
constexpr double kFilterTravelSeconds = 3.0;
constexpr double kSceneTravelSeconds = 1.5;
constexpr double kExtenderTravelSeconds = 2.5;
constexpr double kSensorNoiseVolts = 0.002;
// Sensor voltages when the file gives none: mid-scale readings for the usual 0-10 V sensors.
constexpr double kTemperatureVolts = 5.0;
constexpr double kPressureVolts = 6.0;
constexpr double kAuxVolts = 2.5;
}  // namespace simdefault

struct SimMechanismSettings {
    double travelSeconds = 0.0;
    std::string start;         // a position name of the mechanism (positionNames)
    bool stuck = false;        // the drive is ignored; the mechanism stays where it is
    bool absent = false;       // not connected: drive ignored, confirming inputs unwired
    double slowFactor = 1.0;   // travel time multiplier
};

struct SimHeadAxisSettings {
    std::optional<double> startDegrees;                // default: middle of the limits
    std::optional<std::pair<double, double>> limits;   // (min, max) end stops, degrees; default:
                                                       // the potentiometer's span over the
                                                       // control file's input range
    double maxRateHz = 0.0;   // fastest pulse rate the motor follows; 0: any
    bool stalled = false;     // the motor turns no more
};

struct SimSensorSettings {
    std::optional<double> value;  // in the sensor's own units, through AInConvA_/AInConvB_
    std::optional<double> volts;  // at the channel
    std::optional<double> noiseVolts;
};

enum class SimInputFaultKind { StuckLow, StuckHigh, Garbled };

struct SimAnalogFault {
    bool garbled = false;  // random volts in -12..+12 V at each read
    double volts = 0.0;    // otherwise the channel reads this (may lie beyond the range)
};

// A USB shutter of the simulation ("shutter" lines), by serial number.
struct SimUsbShutterSettings {
    static constexpr double kDefaultMoveSeconds = 0.3;
    bool open = false;                        // where it stands at start-up
    double moveSeconds = kDefaultMoveSeconds;  // between open and closed; reads 2 meanwhile
    bool absent = false;       // not plugged in: connecting finds no device
    bool stuck = false;        // takes every command and never moves
    std::int32_t failStatus = 0;  // not 0: every state call returns it and does nothing
};

// A USB relay board of the simulation ("relay" lines), by serial number; relays 0-3.
struct SimUsbRelaySettings {
    static constexpr double kDefaultSwitchSeconds = 0.01;
    std::int32_t startWord = 0;  // bit n: relay n on at start-up
    double switchSeconds = kDefaultSwitchSeconds;  // until a written word reads back
    bool absent = false;
    bool stuck = false;
    std::int32_t failStatus = 0;
};

// A library call of the simulated colour wheel made to fail ("wheel fails" lines).
struct SimWheelCallFault {
    std::string call;          // the library call's name, e.g. "FLIGetFilterPos"
    std::int32_t status = -5;  // what it returns instead of working (the library's -EIO)
    int wheel = -1;            // only calls on this wheel (index in the list); -1 any
    int times = 0;             // only the first N matching calls; 0 every one
};

// The colour filter wheels of the simulation ("wheel" lines); every wheel listed is alike.
struct SimWheelSettings {
    static constexpr int kDefaultSlots = 5;
    int count = 1;               // wheels the library lists; 0: none plugged in
    std::optional<int> slots;    // filter positions; default FiltSlots of the control file
                                 // (kDefaultSlots when that is not above 0)
    double slotSeconds = 0.0;    // time to turn from one slot to the next
    int start = 0;               // where each wheel stands at start-up
    std::string model = "CFW-SIM";  // the model name the list gives
    bool stuck = false;          // takes every move (result 0) and never turns
    std::vector<SimWheelCallFault> callFaults;
};

struct SimulationSettings {
    SimBoardKind board = SimBoardKind::DT302;
    std::uint32_t seed = 1;  // noise and garbled readings repeat from run to run

    SimMechanismSettings filter{simdefault::kFilterTravelSeconds, "630"};
    SimMechanismSettings scene{simdefault::kSceneTravelSeconds, "sky"};
    SimMechanismSettings extender{simdefault::kExtenderTravelSeconds, "in"};
    bool filterMounted = true;  // the three-position changer's mount sensor

    SimHeadAxisSettings az;
    SimHeadAxisSettings ze;
    bool headAbsent = false;

    double noiseVolts = simdefault::kSensorNoiseVolts;  // sensors without their own noise
    SimSensorSettings temperature;
    SimSensorSettings pressure;
    std::array<SimSensorSettings, kAuxSensorCount> aux{};
    // Volts of a channel whatever the control file wires to it (sensor or head potentiometer);
    // meant for channels no sensor names.
    std::map<int, double> channelVolts;

    std::map<int, SimInputFaultKind> inputFaults;  // by station input line
    std::map<int, SimAnalogFault> analogFaults;    // by analog input channel
    std::vector<SimCallFault> callFaults;

    SimWheelSettings wheel;

    // USB devices that are plugged in, by serial number (none unless the file lists them).
    std::map<std::int32_t, SimUsbShutterSettings> usbShutters;
    std::map<std::int32_t, SimUsbRelaySettings> usbRelays;

    SimMechanismSettings& mechanism(SimMechanismId id);
    const SimMechanismSettings& mechanism(SimMechanismId id) const;
    SimHeadAxisSettings& axis(SimAxis a) { return a == SimAxis::Az ? az : ze; }
    const SimHeadAxisSettings& axis(SimAxis a) const { return a == SimAxis::Az ? az : ze; }
};

// Position names a mechanism accepts in "start", in the order the model numbers them.
const std::vector<std::string>& positionNames(SimMechanismId id);
std::string_view mechanismName(SimMechanismId id);

// Applies the lines of text to settings; each malformed or unknown line adds one message
// "line N: ..." to errors and leaves settings as they were.
void parseSimulationText(std::string_view text, SimulationSettings& settings, std::vector<std::string>& errors);

// The same for a file. False (with a message) when the file cannot be read; malformed lines
// do not make it false.
bool loadSimulationFile(const std::filesystem::path& path, SimulationSettings& settings,
                        std::vector<std::string>& errors);

}  // namespace talvane
