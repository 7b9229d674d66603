/*
 * Holds the constant table of control-file keywords. Each entry ties a keyword's exact text to the
 * ControlParameters member it fills, the kind of value it takes, a mask of apparatus bits that
 * make it required, a default text and a description. Compile-time checks reject empty, over-long
 * or repeated names and two entries sharing one member. keywordTable hands out the table, and
 * keywordIndex and findKeyword look names up exactly through a hash map built on first use.
 * kindName gives each kind's display word, and nearestKeywords proposes the keywords closest to an
 * unknown word by a case-blind edit distance.
 */
#include "config/keyword_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvane {

namespace {

using P = ControlParameters;

// One maker per kind, so that an entry's kind always matches the type of its member.
constexpr KeywordEntry entry(std::string_view name, ValueKind kind, Destination destination, std::uint8_t mask,
                             bool isArray, std::string_view defaultText, std::string_view description) {
    // The one general maker, which only the typed makers below call. Each maker fixes the kind and
    // isArray for the member type it accepts, so no table line can state them by hand.
    return KeywordEntry{name, kind, destination, mask, isArray, defaultText, description};
}
// Accepts only ParameterMember<std::int32_t>, so an Integer entry cannot be pointed at a double,
// text or Polarity member without failing to build.
constexpr KeywordEntry integer(std::string_view n, ParameterMember<std::int32_t> m, std::uint8_t mask,
                               std::string_view d, std::string_view about) {
    return entry(n, ValueKind::Integer, m, mask, false, d, about);
}
// Same Integer kind as integer; only isArray tells the two apart. That flag is what makes the
// reader take the Keyword[i] form with an index 0-11 into the 12-element array.
constexpr KeywordEntry integerArray(std::string_view n, ParameterMember<AuxIntArray> m, std::uint8_t mask,
                                    std::string_view d, std::string_view about) {
    return entry(n, ValueKind::Integer, m, mask, true, d, about);
}
// Real kind for double members. integer and real stay separate makers so that a whole-number
// keyword is never filled from a double member's entry.
constexpr KeywordEntry real(std::string_view n, ParameterMember<double> m, std::uint8_t mask, std::string_view d,
                            std::string_view about) {
    return entry(n, ValueKind::Real, m, mask, false, d, about);
}
// Real kind over the 12-element double arrays of the auxiliary sensors, with isArray set.
constexpr KeywordEntry realArray(std::string_view n, ParameterMember<AuxRealArray> m, std::uint8_t mask,
                                 std::string_view d, std::string_view about) {
    return entry(n, ValueKind::Real, m, mask, true, d, about);
}
// Flag kind for bool members; the control file writes T for true.
constexpr KeywordEntry flag(std::string_view n, ParameterMember<bool> m, std::uint8_t mask, std::string_view d,
                            std::string_view about) {
    return entry(n, ValueKind::Flag, m, mask, false, d, about);
}
// Text kind for std::string members; the reader takes what lies between the first two double
// quotes of the line.
constexpr KeywordEntry text(std::string_view n, ParameterMember<std::string> m, std::uint8_t mask,
                            std::string_view d, std::string_view about) {
    return entry(n, ValueKind::Text, m, mask, false, d, about);
}
// AnalogInputType kind for one channel's input configuration, stored as the enum whose fixed
// numbers go to the board library.
constexpr KeywordEntry analogInputType(std::string_view n, ParameterMember<AnalogInputType> m, std::uint8_t mask,
                                       std::string_view d, std::string_view about) {
    return entry(n, ValueKind::AnalogInputType, m, mask, false, d, about);
}
// AnalogInputType kind with isArray set, for the 12 auxiliary channels' configurations.
constexpr KeywordEntry analogInputTypeArray(std::string_view n, ParameterMember<AuxInputTypeArray> m,
                                            std::uint8_t mask, std::string_view d, std::string_view about) {
    return entry(n, ValueKind::AnalogInputType, m, mask, true, d, about);
}
// Polarity kind for drive pulse polarity members, whose enum starts at Hi.
constexpr KeywordEntry polarity(std::string_view n, ParameterMember<Polarity> m, std::uint8_t mask,
                                std::string_view d, std::string_view about) {
    return entry(n, ValueKind::Polarity, m, mask, false, d, about);
}
// ApparatusType kind over a single byte. Its bits are compared with each entry's mask to decide
// which groups are required, which is why it has a kind of its own.
constexpr KeywordEntry apparatusType(std::string_view n, ParameterMember<std::uint8_t> m, std::uint8_t mask,
                                     std::string_view d, std::string_view about) {
    return entry(n, ValueKind::ApparatusType, m, mask, false, d, about);
}
// ShutterDefinition kind over the whole ShutterTable. Each ShutterName line (name, serial) adds
// one entry, up to kMaxShutters, rather than overwriting a single value.
constexpr KeywordEntry shutterDefinition(std::string_view n, ParameterMember<ShutterTable> m, std::uint8_t mask,
                                         std::string_view d, std::string_view about) {
    return entry(n, ValueKind::ShutterDefinition, m, mask, false, d, about);
}
// RelayDefinition kind over the RelayTable. Each RelayName line (name, serial, relay number) adds
// one entry, up to kMaxRelays.
constexpr KeywordEntry relayDefinition(std::string_view n, ParameterMember<RelayTable> m, std::uint8_t mask,
                                       std::string_view d, std::string_view about) {
    return entry(n, ValueKind::RelayDefinition, m, mask, false, d, about);
}

// The array size is kKeywordCount, so the entry count must match it. Too many initializers is an
// error. Elements left over would have empty names, which entriesAreDistinct rejects. Entries run
// in ControlParameters member order, and "-" stands where the table gives no default text.
constexpr std::array<KeywordEntry, kKeywordCount> kTable = {{
    apparatusType("apparatusType", &P::apparatusType, kAllApparatus, "63",
        "1 = Quenar, 2 = Nordal; its bits select which keyword groups are required"),
    integer("DisableHRPC", &P::DisableHRPC, kOptional, "0",
        "non-zero: the high-resolution performance counter is not used for pulse timing"),
    flag("DetailedLog", &P::DetailedLog, kOptional, "false",
        "detailed-log switch handed to the SkyScan head's initialisation; logged at start-up"),
    integer("LogWriteFreq", &P::LogWriteFreq, kOptional, "1800000",
        "period of the automatic log write, ms; values below 1000 are replaced by 300000"),
    real("DopplerShiftFSR", &P::DopplerShiftFSR, kAllApparatus, "-",
        "reported in the state reply"),
    real("stationLatitude", &P::stationLatitude, kAllApparatus, "-",
        "station latitude, degrees north"),
    real("stationLongitude", &P::stationLongitude, kAllApparatus, "-",
        "station longitude, degrees east"),
    real("stationHeight", &P::stationHeight, kAllApparatus, "-",
        "station height, metres"),
    integer("stationNumber", &P::stationNumber, kAllApparatus, "-",
        "station number"),
    real("AzCorr", &P::AzCorr, kAllApparatus, "-",
        "degrees added to every commanded azimuth"),
    real("ZeCorr", &P::ZeCorr, kAllApparatus, "-",
        "degrees added to every commanded zenith angle"),
    integer("azCountsPerRev", &P::azCountsPerRev, kOptional, "24000",
        "SkyScan azimuth motor counts per revolution"),
    integer("zeCountsPerRev", &P::zeCountsPerRev, kOptional, "24000",
        "SkyScan zenith motor counts per revolution"),
    integer("PHType", &P::PHType, kAllApparatus, "-",
        "pointing head: 0 Halden, 1 SkyScan, 2 none"),
    text("PHCommPort", &P::PHCommPort, kAllApparatus, "-",
        "serial port name of the SkyScan head, written in double quotes"),
    integer("Serial_baudRate", &P::Serial_baudRate, kAllApparatus, "-",
        "SkyScan serial speed, bits per second"),
    integer("Serial_nInputCharDelay", &P::Serial_nInputCharDelay, kAllApparatus, "-",
        "SkyScan serial inter-character time-out, ms"),
    integer("Serial_inputPerCharTimeout", &P::Serial_inputPerCharTimeout, kAllApparatus, "-",
        "SkyScan serial per-character time-out, ms"),
    integer("Serial_inputAddlTimeout", &P::Serial_inputAddlTimeout, kAllApparatus, "-",
        "SkyScan serial additional (constant) time-out, ms"),
    integer("SkyScan_model", &P::SkyScan_model, kAllApparatus, "-",
        "SkyScan model number"),
    integer("maxWait_SkyScan", &P::maxWait_SkyScan, kAllApparatus, "-",
        "longest SkyScan move, seconds"),
    integer("maxWaitHome_SkyScan", &P::maxWaitHome_SkyScan, kAllApparatus, "-",
        "longest SkyScan homing, seconds"),
    integer("maxWaitImmediate_SkyScan4", &P::maxWaitImmediate_SkyScan4, kOptional, "20",
        "SkyScan4 immediate-reply wait, ms"),
    integer("checkTime_SkyScan", &P::checkTime_SkyScan, kAllApparatus, "-",
        "period of the SkyScan motion check, ms"),
    real("azCoarse", &P::azCoarse, kAllApparatus, "-",
        "azimuth step of the coarse spin button, degrees"),
    real("azMedium", &P::azMedium, kAllApparatus, "-",
        "azimuth step of the medium spin button, degrees"),
    real("azFine", &P::azFine, kAllApparatus, "-",
        "azimuth step of the fine spin button, degrees"),
    real("zeCoarse", &P::zeCoarse, kAllApparatus, "-",
        "zenith step of the coarse spin button, degrees"),
    real("zeMedium", &P::zeMedium, kAllApparatus, "-",
        "zenith step of the medium spin button, degrees"),
    real("zeFine", &P::zeFine, kAllApparatus, "-",
        "zenith step of the fine spin button, degrees"),
    integer("AInChan_PHAz", &P::AInChan_PHAz, kAllApparatus, "-",
        "analog channel of the Halden head's azimuth feedback"),
    analogInputType("AInType_PHAz", &P::AInType_PHAz, kAllApparatus, "-",
        "input configuration of the azimuth feedback channel"),
    integer("AInChan_PHZe", &P::AInChan_PHZe, kAllApparatus, "-",
        "analog channel of the Halden head's zenith feedback"),
    analogInputType("AInType_PHZe", &P::AInType_PHZe, kAllApparatus, "-",
        "input configuration of the zenith feedback channel"),
    real("AInConvA_PHAz", &P::AInConvA_PHAz, kAllApparatus, "-",
        "azimuth feedback scale, degrees per volt"),
    real("AInConvB_PHAz", &P::AInConvB_PHAz, kAllApparatus, "-",
        "azimuth feedback offset, degrees"),
    real("AInConvA_PHZe", &P::AInConvA_PHZe, kAllApparatus, "-",
        "zenith feedback scale, degrees per volt"),
    real("AInConvB_PHZe", &P::AInConvB_PHZe, kAllApparatus, "-",
        "zenith feedback offset, degrees"),
    integer("StepsDeg_PHAz", &P::StepsDeg_PHAz, kAllApparatus, "-",
        "azimuth drive pulses per degree"),
    integer("StepsDeg_PHZe", &P::StepsDeg_PHZe, kAllApparatus, "-",
        "zenith drive pulses per degree"),
    integer("ExtClkFreq_PHAz+", &P::ExtClkFreq_PHAzPlus, kOptional, "0",
        "external clock frequency of counter/timer CTPlus_PHAz, Hz; 0 none"),
    integer("ExtClkFreq_PHAz-", &P::ExtClkFreq_PHAzMinus, kOptional, "0",
        "external clock frequency of counter/timer CTMinus_PHAz, Hz; 0 none"),
    integer("ExtClkFreq_PHZe+", &P::ExtClkFreq_PHZePlus, kOptional, "0",
        "external clock frequency of counter/timer CTPlus_PHZe, Hz; 0 none"),
    integer("ExtClkFreq_PHZe-", &P::ExtClkFreq_PHZeMinus, kOptional, "0",
        "external clock frequency of counter/timer CTMinus_PHZe, Hz; 0 none"),
    integer("PRate_PHAz", &P::PRate_PHAz, kAllApparatus, "-",
        "azimuth drive pulse rate, Hz"),
    integer("PRateMax_PHAz", &P::PRateMax_PHAz, kAllApparatus, "-",
        "highest azimuth pulse rate; stored, not used"),
    integer("PRate_PHZe", &P::PRate_PHZe, kAllApparatus, "-",
        "zenith drive pulse rate, Hz"),
    integer("PRateMax_PHZe", &P::PRateMax_PHZe, kAllApparatus, "-",
        "highest zenith pulse rate; stored, not used"),
    integer("PWidth_PHAz", &P::PWidth_PHAz, kAllApparatus, "-",
        "azimuth drive pulse width, microseconds"),
    integer("PWidth_PHZe", &P::PWidth_PHZe, kAllApparatus, "-",
        "zenith drive pulse width, microseconds"),
    polarity("PPol_PHAz", &P::PPol_PHAz, kAllApparatus, "-",
        "azimuth drive pulse polarity"),
    polarity("PPol_PHZe", &P::PPol_PHZe, kAllApparatus, "-",
        "zenith drive pulse polarity"),
    integer("maxIterations_PHAz", &P::maxIterations_PHAz, kAllApparatus, "-",
        "largest number of correction steps for an azimuth move"),
    integer("maxIterations_PHZe", &P::maxIterations_PHZe, kAllApparatus, "-",
        "largest number of correction steps for a zenith move"),
    real("AInRangeMin_PHAz", &P::AInRangeMin_PHAz, kAllApparatus, "-",
        "azimuth feedback voltage range, low end"),
    real("AInRangeMax_PHAz", &P::AInRangeMax_PHAz, kAllApparatus, "-",
        "azimuth feedback voltage range, high end"),
    real("AInRangeMin_PHZe", &P::AInRangeMin_PHZe, kAllApparatus, "-",
        "zenith feedback voltage range, low end"),
    real("AInRangeMax_PHZe", &P::AInRangeMax_PHZe, kAllApparatus, "-",
        "zenith feedback voltage range, high end"),
    real("AInTolerance_PHAz", &P::AInTolerance_PHAz, kAllApparatus, "-",
        "azimuth position tolerance, degrees"),
    real("AInTolerance_PHZe", &P::AInTolerance_PHZe, kAllApparatus, "-",
        "zenith position tolerance, degrees"),
    integer("CTPlus_PHAz", &P::CTPlus_PHAz, kAllApparatus, "-",
        "counter/timer channel (0-3) driving azimuth in the + direction"),
    integer("CTMinus_PHAz", &P::CTMinus_PHAz, kAllApparatus, "-",
        "counter/timer channel driving azimuth in the - direction"),
    integer("CTPlus_PHZe", &P::CTPlus_PHZe, kAllApparatus, "-",
        "counter/timer channel driving zenith in the + direction"),
    integer("CTMinus_PHZe", &P::CTMinus_PHZe, kAllApparatus, "-",
        "counter/timer channel driving zenith in the - direction"),
    integer("DOut_Filt630", &P::DOut_Filt630, kQuenar, "-",
        "two-position filter changer: output that moves to 630 nm"),
    polarity("PPol_Filt630", &P::PPol_Filt630, kQuenar, "-",
        "pulse polarity of DOut_Filt630"),
    integer("PWidth_Filt630", &P::PWidth_Filt630, kQuenar, "-",
        "pulse width of DOut_Filt630, ms (0 or less: set level 1)"),
    integer("DIn_Filt630", &P::DIn_Filt630, kQuenar, "-",
        "input that shows 630 nm in place (both filter changers)"),
    integer("DIn_Filt630_Value", &P::DIn_Filt630_Value, kQuenar, "-",
        "in-place level of DIn_Filt630 (both filter changers)"),
    integer("MaxWait_Filt630", &P::MaxWait_Filt630, kQuenar, "-",
        "630 nm transition limit, s (both filter changers)"),
    integer("DOut_Filt732", &P::DOut_Filt732, kQuenar, "-",
        "two-position filter changer: output that moves to 732 nm"),
    polarity("PPol_Filt732", &P::PPol_Filt732, kQuenar, "-",
        "pulse polarity of DOut_Filt732"),
    integer("PWidth_Filt732", &P::PWidth_Filt732, kQuenar, "-",
        "pulse width of DOut_Filt732, ms (0 or less: set level 1)"),
    integer("DIn_Filt732", &P::DIn_Filt732, kQuenar, "-",
        "input that shows 732 nm in place"),
    integer("DIn_Filt732_Value", &P::DIn_Filt732_Value, kQuenar, "-",
        "in-place level of DIn_Filt732"),
    integer("MaxWait_Filt732", &P::MaxWait_Filt732, kQuenar, "-",
        "732 nm transition limit, s"),
    integer("FilterType", &P::FilterType, kAllApparatus, "-",
        "2 two-position changer (630/732), 3 three-position changer (557/630/open), 4 colour filter wheel"),
    integer("DOut_FiltChoice0", &P::DOut_FiltChoice0, kFilterChanger3, "-",
        "first output selecting the three-position changer's position"),
    integer("DOut_FiltChoice1", &P::DOut_FiltChoice1, kFilterChanger3, "-",
        "second output selecting the three-position changer's position"),
    integer("DIn_FiltMount", &P::DIn_FiltMount, kFilterChanger3, "-",
        "input of the three-position changer's mount sensor"),
    integer("DVal_Filt557", &P::DVal_Filt557, kFilterChanger3, "-",
        "output pattern for 557 nm, in binary digits (10 = 2)"),
    integer("DIn_Filt557", &P::DIn_Filt557, kFilterChanger3, "-",
        "input that shows 557 nm in place"),
    integer("MaxWait_Filt557", &P::MaxWait_Filt557, kFilterChanger3, "-",
        "557 nm transition limit, s"),
    integer("DIn_Filt557_Value", &P::DIn_Filt557_Value, kFilterChanger3, "-",
        "in-place level of DIn_Filt557"),
    integer("DVal_Filt630", &P::DVal_Filt630, kFilterChanger3, "-",
        "output pattern for 630 nm, in binary digits"),
    integer("DVal_Filt0", &P::DVal_Filt0, kFilterChanger3, "-",
        "output pattern for the open position, in binary digits"),
    integer("DIn_Filt0", &P::DIn_Filt0, kFilterChanger3, "-",
        "input that shows the open position in place"),
    integer("MaxWait_Filt0", &P::MaxWait_Filt0, kFilterChanger3, "-",
        "open-position transition limit, s"),
    integer("DIn_Filt0_Value", &P::DIn_Filt0_Value, kFilterChanger3, "-",
        "in-place level of DIn_Filt0"),
    integer("FiltSlots", &P::FiltSlots, kColourWheel, "-",
        "number of slots of the colour filter wheel"),
    integer("MaxWait_Filt", &P::MaxWait_Filt, kColourWheel, "-",
        "colour filter wheel transition limit, s"),
    integer("DOut_OPX", &P::DOut_OPX, kQuenar, "-",
        "optical extender drive output"),
    polarity("PPol_OPX", &P::PPol_OPX, kQuenar, "-",
        "pulse polarity of DOut_OPX"),
    integer("PWidth_OPX", &P::PWidth_OPX, kQuenar, "-",
        "pulse width of DOut_OPX, ms (0 or less: set a level)"),
    integer("DIn_OPXin", &P::DIn_OPXin, kQuenar, "-",
        "input that shows the extender in (visible)"),
    integer("DIn_OPXin_Value", &P::DIn_OPXin_Value, kQuenar, "-",
        "in-place level of DIn_OPXin"),
    integer("MaxWait_OPXin", &P::MaxWait_OPXin, kQuenar, "-",
        "extender-in transition limit, s"),
    integer("Level_OPXin", &P::Level_OPXin, kQuenar, "-",
        "drive output level that moves the extender in"),
    integer("DIn_OPXout", &P::DIn_OPXout, kQuenar, "-",
        "input that shows the extender out (infrared)"),
    integer("DIn_OPXout_Value", &P::DIn_OPXout_Value, kQuenar, "-",
        "in-place level of DIn_OPXout"),
    integer("MaxWait_OPXout", &P::MaxWait_OPXout, kQuenar, "-",
        "extender-out transition limit, s"),
    integer("Level_OPXout", &P::Level_OPXout, kQuenar, "-",
        "drive output level that moves the extender out"),
    integer("DOut_PHHtr", &P::DOut_PHHtr, kQuenar, "-",
        "pointing-head heater output; reserved in the channel check"),
    polarity("PPol_PHHtr", &P::PPol_PHHtr, kAllApparatus, "-",
        "pointing-head heater pulse polarity; stored, not used"),
    integer("PWidth_PHHtr", &P::PWidth_PHHtr, kAllApparatus, "-",
        "pointing-head heater pulse width; stored, not used"),
    integer("DOut_FPIShutter", &P::DOut_FPIShutter, kAllApparatus, "-",
        "output of the interferometer shutter"),
    polarity("PPol_FPIShutter", &P::PPol_FPIShutter, kAllApparatus, "-",
        "pulse polarity of DOut_FPIShutter"),
    integer("PWidth_FPIShutter", &P::PWidth_FPIShutter, kAllApparatus, "-",
        "pulse width of DOut_FPIShutter, ms (0 or less: set a level)"),
    integer("Level_FPIShutterOpen", &P::Level_FPIShutterOpen, kAllApparatus, "-",
        "output level that opens the interferometer shutter"),
    integer("Level_FPIShutterClose", &P::Level_FPIShutterClose, kAllApparatus, "-",
        "output level that closes the interferometer shutter"),
    shutterDefinition("ShutterName", &P::ShutterName, kOptional, "no shutters",
        "one USB shutter per line: name (1-7 characters), serial number"),
    relayDefinition("RelayName", &P::RelayName, kOptional, "no relays",
        "one USB relay per line: name (1-7 characters), serial number, relay number 0-3"),
    integer("DOut_ScLaser", &P::DOut_ScLaser, kQuenar, "-",
        "scene selector: output that selects the laser"),
    polarity("PPol_ScLaser", &P::PPol_ScLaser, kQuenar, "-",
        "pulse polarity of DOut_ScLaser"),
    integer("PWidth_ScLaser", &P::PWidth_ScLaser, kQuenar, "-",
        "pulse width of DOut_ScLaser, ms (0 or less: set level 1)"),
    integer("DIn_ScLaser", &P::DIn_ScLaser, kQuenar, "-",
        "input that shows the laser selected"),
    integer("DIn_ScLaser_Value", &P::DIn_ScLaser_Value, kQuenar, "-",
        "in-place level of DIn_ScLaser"),
    integer("MaxWait_ScLaser", &P::MaxWait_ScLaser, kQuenar, "-",
        "laser-select transition limit, s"),
    integer("DOut_ScSky", &P::DOut_ScSky, kQuenar, "-",
        "scene selector: output that selects the sky"),
    polarity("PPol_ScSky", &P::PPol_ScSky, kQuenar, "-",
        "pulse polarity of DOut_ScSky"),
    integer("PWidth_ScSky", &P::PWidth_ScSky, kQuenar, "-",
        "pulse width of DOut_ScSky, ms (0 or less: set level 1)"),
    integer("DIn_ScSky", &P::DIn_ScSky, kQuenar, "-",
        "input that shows the sky selected"),
    integer("DIn_ScSky_Value", &P::DIn_ScSky_Value, kQuenar, "-",
        "in-place level of DIn_ScSky"),
    integer("MaxWait_ScSky", &P::MaxWait_ScSky, kQuenar, "-",
        "sky-select transition limit, s"),
    integer("AInChan_Press", &P::AInChan_Press, kAllApparatus, "-",
        "analog channel of the pressure sensor"),
    analogInputType("AInType_Press", &P::AInType_Press, kAllApparatus, "-",
        "input configuration of the pressure channel"),
    real("AInConvA_Press", &P::AInConvA_Press, kAllApparatus, "-",
        "pressure scale per volt"),
    real("AInConvB_Press", &P::AInConvB_Press, kAllApparatus, "-",
        "pressure offset"),
    real("AInRangeMin_Press", &P::AInRangeMin_Press, kAllApparatus, "-",
        "pressure channel voltage range, low end"),
    real("AInRangeMax_Press", &P::AInRangeMax_Press, kAllApparatus, "-",
        "pressure channel voltage range, high end"),
    integer("AInChan_Temp", &P::AInChan_Temp, kAllApparatus, "-",
        "analog channel of the temperature sensor"),
    analogInputType("AInType_Temp", &P::AInType_Temp, kAllApparatus, "-",
        "input configuration of the temperature channel"),
    real("AInConvA_Temp", &P::AInConvA_Temp, kAllApparatus, "-",
        "temperature scale per volt"),
    real("AInConvB_Temp", &P::AInConvB_Temp, kAllApparatus, "-",
        "temperature offset"),
    real("AInRangeMin_Temp", &P::AInRangeMin_Temp, kAllApparatus, "-",
        "temperature channel voltage range, low end"),
    real("AInRangeMax_Temp", &P::AInRangeMax_Temp, kAllApparatus, "-",
        "temperature channel voltage range, high end"),
    integerArray("AInChan_Aux", &P::AInChan_Aux, kOptional, "-1 in all 12",
        "analog channels of up to 12 auxiliary sensors; negative = not used"),
    analogInputTypeArray("AInType_Aux", &P::AInType_Aux, kOptional, "-",
        "input configurations of the auxiliary channels"),
    realArray("AInConvA_Aux", &P::AInConvA_Aux, kOptional, "-",
        "scales of the auxiliary sensors per volt"),
    realArray("AInConvB_Aux", &P::AInConvB_Aux, kOptional, "-",
        "offsets of the auxiliary sensors"),
    realArray("AInRangeMin_Aux", &P::AInRangeMin_Aux, kOptional, "-",
        "voltage ranges of the auxiliary channels, low ends"),
    realArray("AInRangeMax_Aux", &P::AInRangeMax_Aux, kOptional, "-",
        "voltage ranges of the auxiliary channels, high ends"),
}};

// The reader compares names exactly and keeps the first match, so names must be unique and
// at most 31 characters long; two entries that wrote one
// member would let a later keyword silently overwrite another.
// Compilers limit the steps of one constant evaluation, hence cheap tests first and the
// table checked in three parts.
constexpr bool entriesAreDistinct(std::size_t first, std::size_t last) {
    // Each i in [first, last) is compared with every later entry up to the table's end, not only
    // up to last. The three ranges asserted below therefore still cover every pair exactly once.
    for (std::size_t i = first; i < last; ++i) {
        const KeywordEntry& a = kTable[i];
        // A name must be 1 to 31 characters; the empty-name test also catches elements left
        // without an entry.
        if (a.name.empty() || a.name.size() > 31) return false;
        for (std::size_t j = i + 1; j < kTable.size(); ++j) {
            const KeywordEntry& b = kTable[j];
            // Sizes are compared first, as the cheap test, so most pairs never compare their
            // characters.
            if (a.name.size() == b.name.size() && a.name == b.name) return false;
            // The destination alternatives are compared by index() first. Entries whose members
            // differ in type are never the same member and skip the full comparison.
            if (a.destination.index() == b.destination.index() && a.destination == b.destination) return false;
        }
    }
    return true;
}
// Three ranges of i keep each constant evaluation under the compiler's step limit. Since every i
// still scans all later j, moving a boundary loses no pair.
static_assert(entriesAreDistinct(0, 30));
static_assert(entriesAreDistinct(30, 60));
static_assert(entriesAreDistinct(60, kTable.size()));

}  // namespace

// Display word of a value kind. The switch has no default, so a new enumerator left out draws a
// compiler warning; a value outside the enumerators yields "?".
const char* kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Integer: return "integer";
        case ValueKind::Real: return "real";
        case ValueKind::Flag: return "flag";
        case ValueKind::Text: return "text";
        case ValueKind::AnalogInputType: return "analog input type";
        case ValueKind::Polarity: return "polarity";
        case ValueKind::ApparatusType: return "apparatus type";
        case ValueKind::ShutterDefinition: return "shutter definition";
        case ValueKind::RelayDefinition: return "relay definition";
    }
    return "?";
}

// The table has static storage, so the returned reference and the string_views of its names stay
// valid for the whole program.
const std::array<KeywordEntry, kKeywordCount>& keywordTable() { return kTable; }

// Index of the entry named exactly as given, case included, or -1. The map is built once, on the
// first call, and the language makes that one-time construction thread-safe.
int keywordIndex(std::string_view name) {
    // A hash lookup keeps long files linear; names are unique, so it finds what a scan in
    // table order would.
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> map;
        // Keys are views of the table's own names, which live as long as the program, so the map
        // owns no copies. emplace keeps the first index for a key, though the checks above rule
        // out repeats.
        for (std::size_t i = 0; i < kTable.size(); ++i) map.emplace(kTable[i].name, static_cast<int>(i));
        return map;
    }();
    const auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

// Pointer into the static table, or nullptr when the name is no keyword; a returned pointer never
// dangles.
const KeywordEntry* findKeyword(std::string_view name) {
    const int i = keywordIndex(name);
    return i < 0 ? nullptr : &kTable[static_cast<std::size_t>(i)];
}

namespace {

// The char goes through unsigned char before std::tolower, since a byte at or above 0x80 is
// negative as a signed char and undefined for tolower. Folding follows the current C locale.
char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits between two words, case ignored: a character put in, left out, changed, or two
// neighbours swapped each count one. Words are short (a keyword and one of its length give
// or take a few): the table lives on the stack, and longer words are simply far.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // 47 bounds both words so that the table fits on the stack (48 by 48 bytes) and every distance
    // fits in uint8_t. A longer word returns 48, above any allowance of nearestKeywords (at most
    // 3).
    constexpr std::size_t kLongest = 47;
    if (a.size() > kLongest || b.size() > kLongest) return kLongest + 1;
    std::array<char, kLongest> fa{}, fb{};
    for (std::size_t i = 0; i < a.size(); ++i) fa[i] = folded(a[i]);
    for (std::size_t j = 0; j < b.size(); ++j) fb[j] = folded(b[j]);
    // Left uninitialised on purpose: the first row and column are set next, and every other cell
    // is written before it is read.
    std::array<std::array<std::uint8_t, kLongest + 1>, kLongest + 1> d;
    // Turning a prefix of i characters into the empty word takes i deletions, and the same holds
    // for the first row.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<std::uint8_t>(i);
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<std::uint8_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int cost = fa[i - 1] == fb[j - 1] ? 0 : 1;
            // The minimum of deleting from a, inserting into a, or changing (or keeping) one
            // character. The uint8_t cells promote to int here, so the + 1 cannot wrap.
            int best = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours cost one edit, not two. Example: "stationHieght" against
            // "stationHeight" reaches the 'e' of "ie" facing the 'i' of "ei", takes d[i-2][j-2] +
            // 1, and ends at 1.
            if (i > 1 && j > 1 && fa[i - 1] == fb[j - 2] && fa[i - 2] == fb[j - 1]) best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = static_cast<std::uint8_t>(best);
        }
    }
    // Each cell depends only on cells above and to the left, so the bottom-right cell holds the
    // distance of the whole words.
    return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string_view> nearestKeywords(std::string_view word) {
    // "stationHeight=35" and "FilterType:" mean the keyword before the sign.
    word = word.substr(0, std::min(word.find('='), word.find(':')));
    // A word that was only a sign, such as "=5", is empty here and gets no suggestion; so does one
    // longer than any keyword can be.
    if (word.empty() || word.size() > kMaxKeywordLength) return {};
    // Short words are near to too much: the more letters, the more slips are still a likeness.
    const std::size_t allowed = word.size() <= 4 ? 1 : word.size() <= 10 ? 2 : 3;
    std::vector<std::string_view> nearest;
    // Starting one past the allowance lets the first keyword within reach set the best distance.
    std::size_t best = allowed + 1;
    for (const KeywordEntry& e : kTable) {
        // Every letter of difference in length is one edit at least: most keywords are ruled
        // out without the table of edits, which a file of many unknown lines would feel.
        const std::size_t length = std::string_view(e.name).size();
        // The bound tightens as best falls. Once a case-only difference such as "filtertype"
        // scores 0, only keywords of the same length are measured any further.
        if ((length > word.size() ? length - word.size() : word.size() - length) > std::min(allowed, best)) continue;
        const std::size_t d = editDistance(word, e.name);
        // A keyword farther than the best found so far is skipped, so the list only ever holds
        // keywords at the best distance.
        if (d > allowed || d > best) continue;
        // A strictly closer keyword drops the earlier, farther ones. Keywords that tie at the best
        // distance stay side by side in table order.
        if (d < best) nearest.clear();
        best = d;
        nearest.push_back(e.name);
    }
    // Beyond kMaxSuggestions, the earliest keywords in table order are kept.
    if (nearest.size() > kMaxSuggestions) nearest.resize(kMaxSuggestions);
    return nearest;
}

}  // namespace talvane
