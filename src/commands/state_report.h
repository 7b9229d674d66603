#pragma once
// The State operation (53): a snapshot of the station for the process that asks. The digital
// inputs, where the pointing head points (read from the pulse-driven head's potentiometers or
// queried from the SkyScan head), temperature, pressure, the auxiliary analog channels in use
// and the station's constants go into the request's record; the dispatcher then sends it
// back to the asker and logs it. The fresh instrument angles are kept in PointingState.
//
// Payload (paramCount 11 + n, n auxiliary channels in use):
//   P+0 int32 version 163      P+4 int32 digital inputs, bit 30 set for a SkyScan head
//   P+8 double DopplerShiftFSR P+16/P+24 double station azimuth / zenith angle
//   P+32/P+36 float temperature / pressure
//   P+40/P+48/P+56 double stationLatitude / stationLongitude / stationHeight
//   P+64 int32 stationNumber   P+68 + 4k float the k-th auxiliary value, in slot order
//
// Main window thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "config/control_parameters.h"
#include "platform/thread_check.h"
#include "pointing/pointing_state.h"

namespace talvane {

class AnalogInput;
class CMessage;
class CommandDispatcher;
class DigitalIo;
class SkyScanHead;
class StationLog;
class StationEvents;

namespace state_payload {
constexpr std::size_t kVersion = 0;
constexpr std::size_t kDigitalInputs = 4;
constexpr std::size_t kDopplerShiftFSR = 8;
constexpr std::size_t kStationAzimuth = 16;
constexpr std::size_t kStationZenith = 24;
constexpr std::size_t kTemperature = 32;
constexpr std::size_t kPressure = 36;
constexpr std::size_t kLatitude = 40;
constexpr std::size_t kLongitude = 48;
constexpr std::size_t kHeight = 56;
constexpr std::size_t kStationNumber = 64;
constexpr std::size_t kAuxValues = 68;
constexpr std::int32_t kFixedUnits = 11;
constexpr std::uint32_t kSkyScanBit = 1u << 30;
}  // namespace state_payload

// An analog input read as a value: channel (-1 for an auxiliary slot not in use), input
// type, range, and value = volts x a + b.
struct AnalogSensor {
    std::int32_t channel = 0;
    AnalogInputType type = AnalogInputType::SingleEnded;
    double rangeMin = 0.0, rangeMax = 0.0;
    double convA = 0.0, convB = 0.0;
};

// What the State operation reads and reports: the head type and the pulse-driven head's
// feedback inputs, the sensors, and the station's constants.
struct StateReportSettings {
    std::int32_t headType = 0;  // PHType
    AnalogSensor headAzimuth{};
    AnalogSensor headZenith{};
    AnalogSensor temperature{};
    AnalogSensor pressure{};
    std::array<AnalogSensor, kAuxSensorCount> aux{};
    double dopplerShiftFSR = 0.0;
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    std::int32_t stationNumber = 0;
    double zenithCorrection = 0.0;  // ZeCorr

    static StateReportSettings from(const ControlParameters& params);
};

class StateReport {
public:
    // Every reference must outlive this object; `skyScan` is queried only when PHType is 1.
    StateReport(const StateReportSettings& settings, PointingState& pointing, DigitalIo& digital,
                AnalogInput& analog, SkyScanHead& skyScan, StationLog& log);
    StateReport(const StateReport&) = delete;
    StateReport& operator=(const StateReport&) = delete;

    // Measures and fills the received record's payload and paramCount, writing the state,
    // "ParCount=" and "Aux=" lines. Addressing, error and queueing are the dispatcher's.
    void State(CMessage& record);
    // Where the readings are shown; null for nowhere.
    void setEvents(StationEvents* events) { events_ = events; }

private:
    StateReportSettings settings_;
    PointingState& pointing_;
    DigitalIo& digital_;
    AnalogInput& analog_;
    SkyScanHead& skyScan_;
    StationLog& log_;
    StationEvents* events_ = nullptr;
    ThreadAffinity thread_;
};

// Plugs the State operation into the dispatcher (which replies to the sender and logs it).
void AttachStateReport(CommandDispatcher& dispatcher, StateReport& report);

}  // namespace talvane
