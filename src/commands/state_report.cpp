/*
 * Answers the State request by filling the received record with a snapshot of the station.
 * StateReportSettings::from copies the head type, the analog sensors and the station constants out
 * of ControlParameters once. State then reads the digital inputs, the pointing head, and the
 * temperature, pressure and auxiliary sensors. It stores the raw angles in PointingState, writes
 * the payload and paramCount, logs three lines and, when events are set, passes the readings on.
 * AttachStateReport registers State as the dispatcher's State operation.
 */
#include "commands/state_report.h"

#include <cstdio>
#include <string>
#include <vector>

#include "suite/version.h"
#include "commands/dispatcher.h"
#include "daq/analog_input.h"
#include "daq/digital_io.h"
#include "log/station_log.h"
#include "messaging/message.h"
#include "pointing/pulse_head.h"
#include "pointing/skyscan_head.h"
#include "station_ports/station_events.h"

namespace talvane {

namespace {

constexpr std::int32_t kPulseDrivenHead = 0;  // PHType
constexpr std::int32_t kSkyScanHead = 1;
constexpr std::uint32_t kInputBits = 0x3FFFFFFF;  // bits 0-29: the digital inputs
constexpr int kHeadTypeShift = 30;
constexpr std::uint32_t kHeadTypeBits = 3;
// What a SkyScan status word reads when the query never reported it: every bit, as in the
// motion check.
constexpr std::int32_t kNoStatus = -1;
constexpr unsigned kLowByte = 0xFF;

}  // namespace

namespace {

// The arguments go in the order channel, type, range, then a and b; callers pass the control
// file's members in that same order.
AnalogSensor sensor(std::int32_t channel, AnalogInputType type, double rangeMin, double rangeMax, double a, double b) {
    return AnalogSensor{.channel = channel, .type = type, .rangeMin = rangeMin, .rangeMax = rangeMax, .convA = a,
                        .convB = b};
}

}  // namespace

StateReportSettings StateReportSettings::from(const ControlParameters& p) {
    StateReportSettings s;
    s.headType = p.PHType;
    s.headAzimuth = sensor(p.AInChan_PHAz, p.AInType_PHAz, p.AInRangeMin_PHAz, p.AInRangeMax_PHAz, p.AInConvA_PHAz,
                           p.AInConvB_PHAz);
    s.headZenith = sensor(p.AInChan_PHZe, p.AInType_PHZe, p.AInRangeMin_PHZe, p.AInRangeMax_PHZe, p.AInConvA_PHZe,
                          p.AInConvB_PHZe);
    s.temperature = sensor(p.AInChan_Temp, p.AInType_Temp, p.AInRangeMin_Temp, p.AInRangeMax_Temp, p.AInConvA_Temp,
                           p.AInConvB_Temp);
    s.pressure = sensor(p.AInChan_Press, p.AInType_Press, p.AInRangeMin_Press, p.AInRangeMax_Press,
                        p.AInConvA_Press, p.AInConvB_Press);
    // Aux slot k takes the k-th element of each Aux array, so the report's slot order follows the
    // control file's element indices; State later skips any slot whose channel is negative.
    for (std::size_t slot = 0; slot < s.aux.size(); ++slot)
        s.aux[slot] = sensor(p.AInChan_Aux[slot], p.AInType_Aux[slot], p.AInRangeMin_Aux[slot],
                             p.AInRangeMax_Aux[slot], p.AInConvA_Aux[slot], p.AInConvB_Aux[slot]);
    s.dopplerShiftFSR = p.DopplerShiftFSR;
    s.latitude = p.stationLatitude;
    s.longitude = p.stationLongitude;
    s.height = p.stationHeight;
    s.stationNumber = p.stationNumber;
    s.zenithCorrection = p.ZeCorr;
    return s;
}

StateReport::StateReport(const StateReportSettings& settings, PointingState& pointing, DigitalIo& digital,
                         AnalogInput& analog, SkyScanHead& skyScan, StationLog& log)
    : settings_(settings), pointing_(pointing), digital_(digital), analog_(analog), skyScan_(skyScan), log_(log) {}

void StateReport::State(CMessage& record) {
    TALVANE_ASSERT_THREAD(thread_.onBoundThread(), "StateReport is main window thread only");
    namespace sp = state_payload;
    const StateReportSettings& p = settings_;
    auto word = static_cast<std::uint32_t>(digital_.GetDigitalInput(-1));

    // Every reading starts from 0 V: a request GetVoltage refuses writes no volts, and must
    // not report the sensor read before it.
    const auto reading = [this](const AnalogSensor& s) {
        double volts = 0.0;
        return VoltsToDegrees(analog_, s.channel, s.type, s.rangeMin, s.rangeMax, s.convA, s.convB, volts);
    };
    double azimuth = 0.0;
    double zenith = 0.0;
    char extra[64] = "";
    // Any other head type leaves both angles at 0, which are still stored in PointingState and
    // written to the payload, though no headMeasured event is raised.
    if (p.headType == kPulseDrivenHead) {
        azimuth = reading(p.headAzimuth);
        zenith = reading(p.headZenith);
    } else if (p.headType == kSkyScanHead) {
        float az = 0.0f;
        float ze = 0.0f;
        std::int32_t status1 = kNoStatus;
        std::int32_t status2 = kNoStatus;
        // A status the query never reported keeps -1, whose low byte prints as ff. The result r
        // goes only into the log line; the angles are taken whatever it is.
        const int r = skyScan_.QuerySkyScan(az, ze, status1, status2);
        azimuth = az;
        zenith = ze;
        std::snprintf(extra, sizeof extra, "  Err=%d Statuses=%02x %02x", r, static_cast<unsigned>(status1) & kLowByte,
                      static_cast<unsigned>(status2) & kLowByte);
        // Marks the SkyScan head in the reported word; the log line's head type reads it back from
        // bits 30-31.
        word |= sp::kSkyScanBit;
    }
    pointing_.lastAzimuth = azimuth;
    pointing_.lastZenith = zenith;

    const double temperature = reading(p.temperature);
    const double pressure = reading(p.pressure);

    std::string auxLine = "Aux=";
    std::vector<double> auxValues;
    std::int32_t n = 0;
    // n counts only slots in use, so values pack without gaps. With slots 2 and 5 in use, slot 2
    // goes to P+68 and slot 5 to P+72, paramCount becomes 13, and the Aux line shows " (2, 0, v)
    // (5, 1, v)".
    for (int i = 0; i < kAuxSensorCount; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        if (p.aux[slot].channel < 0) continue;
        const double value = reading(p.aux[slot]);
        record.setFloatAt(sp::kAuxValues + 4 * static_cast<std::size_t>(n), static_cast<float>(value));
        char entry[64];
        std::snprintf(entry, sizeof entry, " (%d, %d, %le)", i, n, value);
        auxLine += entry;
        auxValues.push_back(value);
        ++n;
    }

    // The logged angles are the raw instrument readings, before the offset, sign and zenith
    // correction applied to the payload.
    log_.LogLine("PH type=%d  Digital in=%06X  Instrument Az=%lf deg  Ze=%lf deg  T=%lf deg  p=%lf%s",
                 static_cast<int>((word >> kHeadTypeShift) & kHeadTypeBits), word & kInputBits, azimuth, zenith,
                 temperature, pressure, extra);

    const std::int32_t count = sp::kFixedUnits + n;
    record.setParamCount(count);
    record.setInt32At(sp::kVersion, VersionNumber());
    record.setInt32At(sp::kDigitalInputs, static_cast<std::int32_t>(word));
    record.setDoubleAt(sp::kDopplerShiftFSR, p.dopplerShiftFSR);
    // Example: azimuth 100 with offset 10 gives 90; zenith 30 with sign -1 and correction 0.5
    // gives -30.5.
    record.setDoubleAt(sp::kStationAzimuth, azimuth - pointing_.azimuthOffset);
    record.setDoubleAt(sp::kStationZenith, zenith * pointing_.zenithSign - p.zenithCorrection);
    record.setFloatAt(sp::kTemperature, static_cast<float>(temperature));
    record.setFloatAt(sp::kPressure, static_cast<float>(pressure));
    record.setDoubleAt(sp::kLatitude, p.latitude);
    record.setDoubleAt(sp::kLongitude, p.longitude);
    record.setDoubleAt(sp::kHeight, p.height);
    record.setInt32At(sp::kStationNumber, p.stationNumber);

    log_.LogLine("ParCount=%d Vn=%d DShFSR=%le Lat=%le Lon=%le Ht=%le Sta=%d", count, VersionNumber(),
                 p.dopplerShiftFSR, p.latitude, p.longitude, p.height, p.stationNumber);
    log_.LogLine("%s", auxLine.c_str());

    // stateMeasured fires for every head type; headMeasured repeats the payload's station angles,
    // and only for the two known heads.
    if (events_) {
        if (p.headType == kPulseDrivenHead || p.headType == kSkyScanHead)
            events_->headMeasured(azimuth - pointing_.azimuthOffset,
                                  zenith * pointing_.zenithSign - p.zenithCorrection);
        events_->stateMeasured(temperature, pressure, auxValues);
    }
}

// The lambda holds report by reference, so the report must outlive the dispatcher's use of this
// operation.
void AttachStateReport(CommandDispatcher& dispatcher, StateReport& report) {
    dispatcher.setOperation(MessageOp::State, [&report](CMessage& record) { report.State(record); });
}

}  // namespace talvane
