#pragma once
// ControlParameters: every value of the control file, one member per keyword, named by the
// keyword. Keywords that are not C++ names keep their exact text in the keyword table;
// their members end in Plus/Minus instead of '+'/'-' (ExtClkFreq_PHAzPlus is
// "ExtClkFreq_PHAz+").
//
// The initial values are the reader's documented defaults; keywords without a default start
// at zero, false, empty text, single-ended and polarity "hi", so that a keyword the active
// configuration does not require, left out of the file, has a predictable value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvane {

inline constexpr int kAuxSensorCount = 12;  // the [12] keywords, index 0-11
inline constexpr int kMaxShutters = 4;
inline constexpr int kMaxRelays = 4;
inline constexpr std::size_t kMaxDeviceNameLength = 7;  // shutter and relay names

// Values are written to the board library as they stand, so the numbers are fixed.
enum class AnalogInputType : std::int32_t { SingleEnded = 0, Differential = 1, PseudoDifferential = 2 };
enum class Polarity : std::int32_t { Hi = 0, Lo = 1 };

// A USB shutter named by a ShutterName line. What it is once connected is the shutters'
// own (commands/shutters_relays.h).
struct ShutterEntry {
    std::string name;
    std::int32_t serialNumber = 0;
};

struct ShutterTable {
    std::int32_t count = 0;
    std::array<ShutterEntry, kMaxShutters> entries{};
};

// A USB relay named by a RelayName line; several relays may share one board (serial number).
struct RelayEntry {
    std::string name;
    std::int32_t serialNumber = 0;
    std::int32_t relayNumber = 0;  // bit of the relay in its board's state word, 0-3
};

struct RelayTable {
    std::int32_t count = 0;
    std::array<RelayEntry, kMaxRelays> entries{};
};

using AuxIntArray = std::array<std::int32_t, kAuxSensorCount>;
using AuxRealArray = std::array<double, kAuxSensorCount>;
using AuxInputTypeArray = std::array<AnalogInputType, kAuxSensorCount>;

// -1 in every element: no auxiliary sensor is sampled until the file names its channel.
constexpr AuxIntArray auxChannelsUnused() {
    AuxIntArray channels{};
    channels.fill(-1);
    return channels;
}

// The mechanisms' keywords (filter changers, optical extender, scene selector), in groups of
// their own so that the mechanisms take them whole as their settings.
struct FilterChangerKeywords {
    // Two-position filter changer (630/732 nm); DIn_Filt630 and its value and limit also serve
    // the three-position changer
    std::int32_t DOut_Filt630 = 0;
    Polarity PPol_Filt630 = Polarity::Hi;
    std::int32_t PWidth_Filt630 = 0;
    std::int32_t DIn_Filt630 = 0;
    std::int32_t DIn_Filt630_Value = 0;
    std::int32_t MaxWait_Filt630 = 0;
    std::int32_t DOut_Filt732 = 0;
    Polarity PPol_Filt732 = Polarity::Hi;
    std::int32_t PWidth_Filt732 = 0;
    std::int32_t DIn_Filt732 = 0;
    std::int32_t DIn_Filt732_Value = 0;
    std::int32_t MaxWait_Filt732 = 0;

    // Filter changer type and the three-position changer (557/630/open)
    std::int32_t FilterType = 0;
    std::int32_t DOut_FiltChoice0 = 0;
    std::int32_t DOut_FiltChoice1 = 0;
    std::int32_t DIn_FiltMount = 0;
    std::int32_t DVal_Filt557 = 0;
    std::int32_t DIn_Filt557 = 0;
    std::int32_t MaxWait_Filt557 = 0;
    std::int32_t DIn_Filt557_Value = 0;
    std::int32_t DVal_Filt630 = 0;
    std::int32_t DVal_Filt0 = 0;
    std::int32_t DIn_Filt0 = 0;
    std::int32_t MaxWait_Filt0 = 0;
    std::int32_t DIn_Filt0_Value = 0;
};

struct ExtenderKeywords {
    // Optical extender
    std::int32_t DOut_OPX = 0;
    Polarity PPol_OPX = Polarity::Hi;
    std::int32_t PWidth_OPX = 0;
    std::int32_t DIn_OPXin = 0;
    std::int32_t DIn_OPXin_Value = 0;
    std::int32_t MaxWait_OPXin = 0;
    std::int32_t Level_OPXin = 0;
    std::int32_t DIn_OPXout = 0;
    std::int32_t DIn_OPXout_Value = 0;
    std::int32_t MaxWait_OPXout = 0;
    std::int32_t Level_OPXout = 0;
};

struct SceneSelectorKeywords {
    // Scene selector
    std::int32_t DOut_ScLaser = 0;
    Polarity PPol_ScLaser = Polarity::Hi;
    std::int32_t PWidth_ScLaser = 0;
    std::int32_t DIn_ScLaser = 0;
    std::int32_t DIn_ScLaser_Value = 0;
    std::int32_t MaxWait_ScLaser = 0;
    std::int32_t DOut_ScSky = 0;
    Polarity PPol_ScSky = Polarity::Hi;
    std::int32_t PWidth_ScSky = 0;
    std::int32_t DIn_ScSky = 0;
    std::int32_t DIn_ScSky_Value = 0;
    std::int32_t MaxWait_ScSky = 0;
};

// Members in the order of the keyword table (the mechanisms' in their groups).
struct ControlParameters : FilterChangerKeywords, ExtenderKeywords, SceneSelectorKeywords {
    // Station and program
    std::uint8_t apparatusType = 63;
    std::int32_t DisableHRPC = 0;
    bool DetailedLog = false;
    std::int32_t LogWriteFreq = 1800000;
    double DopplerShiftFSR = 0.0;
    double stationLatitude = 0.0;
    double stationLongitude = 0.0;
    double stationHeight = 0.0;
    std::int32_t stationNumber = 0;

    // Mounting corrections, degrees added to every commanded direction
    double AzCorr = 0.0;
    double ZeCorr = 0.0;

    // Pointing head: type, SkyScan link and motion limits
    std::int32_t azCountsPerRev = 24000;
    std::int32_t zeCountsPerRev = 24000;
    std::int32_t PHType = 0;
    std::string PHCommPort{};
    std::int32_t Serial_baudRate = 0;
    std::int32_t Serial_nInputCharDelay = 0;
    std::int32_t Serial_inputPerCharTimeout = 0;
    std::int32_t Serial_inputAddlTimeout = 0;
    std::int32_t SkyScan_model = 0;
    std::int32_t maxWait_SkyScan = 0;
    std::int32_t maxWaitHome_SkyScan = 0;
    std::int32_t maxWaitImmediate_SkyScan4 = 20;
    std::int32_t checkTime_SkyScan = 0;

    // Steps of the manual pointing spin buttons, degrees
    double azCoarse = 0.0;
    double azMedium = 0.0;
    double azFine = 0.0;
    double zeCoarse = 0.0;
    double zeMedium = 0.0;
    double zeFine = 0.0;

    // Halden head: feedback channels, drive pulse trains and counter/timers
    std::int32_t AInChan_PHAz = 0;
    AnalogInputType AInType_PHAz = AnalogInputType::SingleEnded;
    std::int32_t AInChan_PHZe = 0;
    AnalogInputType AInType_PHZe = AnalogInputType::SingleEnded;
    double AInConvA_PHAz = 0.0;
    double AInConvB_PHAz = 0.0;
    double AInConvA_PHZe = 0.0;
    double AInConvB_PHZe = 0.0;
    std::int32_t StepsDeg_PHAz = 0;
    std::int32_t StepsDeg_PHZe = 0;
    std::int32_t ExtClkFreq_PHAzPlus = 0;
    std::int32_t ExtClkFreq_PHAzMinus = 0;
    std::int32_t ExtClkFreq_PHZePlus = 0;
    std::int32_t ExtClkFreq_PHZeMinus = 0;
    std::int32_t PRate_PHAz = 0;
    std::int32_t PRateMax_PHAz = 0;
    std::int32_t PRate_PHZe = 0;
    std::int32_t PRateMax_PHZe = 0;
    std::int32_t PWidth_PHAz = 0;
    std::int32_t PWidth_PHZe = 0;
    Polarity PPol_PHAz = Polarity::Hi;
    Polarity PPol_PHZe = Polarity::Hi;
    std::int32_t maxIterations_PHAz = 0;
    std::int32_t maxIterations_PHZe = 0;
    double AInRangeMin_PHAz = 0.0;
    double AInRangeMax_PHAz = 0.0;
    double AInRangeMin_PHZe = 0.0;
    double AInRangeMax_PHZe = 0.0;
    double AInTolerance_PHAz = 0.0;
    double AInTolerance_PHZe = 0.0;
    std::int32_t CTPlus_PHAz = 0;
    std::int32_t CTMinus_PHAz = 0;
    std::int32_t CTPlus_PHZe = 0;
    std::int32_t CTMinus_PHZe = 0;

    // Colour filter wheel
    std::int32_t FiltSlots = 0;
    std::int32_t MaxWait_Filt = 0;

    // Pointing-head heater and interferometer shutter
    std::int32_t DOut_PHHtr = 0;
    Polarity PPol_PHHtr = Polarity::Hi;
    std::int32_t PWidth_PHHtr = 0;
    std::int32_t DOut_FPIShutter = 0;
    Polarity PPol_FPIShutter = Polarity::Hi;
    std::int32_t PWidth_FPIShutter = 0;
    std::int32_t Level_FPIShutterOpen = 0;
    std::int32_t Level_FPIShutterClose = 0;

    // USB shutters and relays
    ShutterTable ShutterName{};
    RelayTable RelayName{};

    // Pressure, temperature and auxiliary sensors
    std::int32_t AInChan_Press = 0;
    AnalogInputType AInType_Press = AnalogInputType::SingleEnded;
    double AInConvA_Press = 0.0;
    double AInConvB_Press = 0.0;
    double AInRangeMin_Press = 0.0;
    double AInRangeMax_Press = 0.0;
    std::int32_t AInChan_Temp = 0;
    AnalogInputType AInType_Temp = AnalogInputType::SingleEnded;
    double AInConvA_Temp = 0.0;
    double AInConvB_Temp = 0.0;
    double AInRangeMin_Temp = 0.0;
    double AInRangeMax_Temp = 0.0;
    AuxIntArray AInChan_Aux = auxChannelsUnused();
    AuxInputTypeArray AInType_Aux{};
    AuxRealArray AInConvA_Aux{};
    AuxRealArray AInConvB_Aux{};
    AuxRealArray AInRangeMin_Aux{};
    AuxRealArray AInRangeMax_Aux{};
};

}  // namespace talvane
