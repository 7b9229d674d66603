// The State operation through the dispatcher against the simulated station: the payload
// and its paramCount, the reply to the asker, the state, "ParCount=" and "Aux=" lines, the
// head position by head type, and the angles kept in PointingState.

#include "commands/state_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/station_ports.h"
#include "app/window_view.h"
#include "commands/dispatcher.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "message_area_fixture.h"
#include "messaging/message_text.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/precise_timer.h"
#include "pointing/pointing_head.h"
#include "sim/simulated_station.h"

namespace talvane {
namespace {

// Sensors on 0-10 V inputs: temperature (channel 3) 10 degrees C per volt from -40,
// pressure (2) 20 hPa per volt from 800; the Halden head's potentiometers on 0 and 1. Every
// voltage the simulation gives below is a whole converter code.
ControlParameters station(int phType) {
    ControlParameters p;
    p.apparatusType = 2;
    p.PHType = phType;
    p.DopplerShiftFSR = 0.125;
    p.stationLatitude = 62.25, p.stationLongitude = 25.75, p.stationHeight = 120.0, p.stationNumber = 7;
    p.AInChan_PHAz = 0, p.AInConvA_PHAz = 36.0, p.AInRangeMin_PHAz = 0.0, p.AInRangeMax_PHAz = 10.0;
    p.AInChan_PHZe = 1, p.AInConvA_PHZe = 18.0, p.AInConvB_PHZe = -90.0;
    p.AInRangeMin_PHZe = 0.0, p.AInRangeMax_PHZe = 10.0;
    p.StepsDeg_PHAz = p.StepsDeg_PHZe = 100;
    p.CTPlus_PHAz = 0, p.CTMinus_PHAz = 1, p.CTPlus_PHZe = 2, p.CTMinus_PHZe = 3;
    p.AInChan_Press = 2, p.AInConvA_Press = 20.0, p.AInConvB_Press = 800.0;
    p.AInRangeMin_Press = 0.0, p.AInRangeMax_Press = 10.0;
    p.AInChan_Temp = 3, p.AInConvA_Temp = 10.0, p.AInConvB_Temp = -40.0;
    p.AInRangeMin_Temp = 0.0, p.AInRangeMax_Temp = 10.0;
    return p;
}

constexpr const char* kSimLines =
    "head az start 90\n"
    "head ze start 0\n"
    "sensor temperature volts 2.5\n"
    "sensor pressure volts 5\n"
    "sensor noise 0\n"
    "fault input 7 stuck 1\n";

class StateReportTest : public test::MessageAreaFixture {
protected:
    void build(ControlParameters p, const std::string& extraSimLines = "") {
        // Rebuilt per case: what uses a part goes before it.
        report.reset();
        pointing.reset();
        daq.reset();
        sim.reset();
        params = std::move(p);
        SimulationSettings settings;
        std::vector<std::string> errors;
        parseSimulationText(std::string(kSimLines) + extraSimLines, settings, errors);
        ASSERT_TRUE(errors.empty()) << errors.front();
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
        sim = makeSimulatedStation(settings, params, clock);
        daq = std::make_unique<DataAcquisition>(sim->daq(), log, window, precise);
        daq->board.InitDaqBoard();
        pointing = std::make_unique<PointingHead>(window, log, completion, unwatched,
                                                   PointingHeadSettings::from(params));
        report = std::make_unique<StateReport>(StateReportSettings::from(params), pointing->state(), daq->digital,
                                               daq->analog, pointing->head(), log);
        AttachStateReport(dispatcher, *report);
        lines.clear();
    }

    // Sifra asks; the reply is taken from Sifra's queue.
    CMessage ask() {
        CMessage m = message(ProcessId::Sifra, ProcessId::Talvane, toInt(MessageOp::State));
        m.setExtra(5);
        m.setParamCount(0);
        m.setInt32At(120, 0x5A5A5A5A);  // past the payload: stays as sent
        EXPECT_EQ(area.Enqueue(m, true), 0);
        serial = m.serial();
        dispatcher.onWmUser();
        CMessage reply;
        EXPECT_TRUE(area.DequeueFirst(toInt(ProcessId::Sifra), reply));
        EXPECT_TRUE(drain(ProcessId::Dirvo).empty());
        return reply;
    }

    // The lines of the State operation itself, without the board's own.
    std::vector<std::string> reportLines() const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            for (const char* prefix : {"PH type=", "ParCount=", "Aux=", "Message to ", "Received message"})
                if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    ManualClock clock;
    HeadlessWindowThread window{clock};
    ManualPreciseTimer precise{clock};
    StationLog log{clock};
    HeadlessView view;
    AreaCompletionPort completion{area};
    UnwatchedStationEvents unwatched;
    CommandDispatcher dispatcher{area, log, clock};
    std::vector<std::string> lines;
    ControlParameters params;
    std::unique_ptr<SimulatedStation> sim;
    std::unique_ptr<DataAcquisition> daq;
    std::unique_ptr<PointingHead> pointing;
    std::unique_ptr<StateReport> report;
    std::int32_t serial = 0;
};

TEST_F(StateReportTest, PulseDrivenHeadWithAuxiliarySlotsTwoAndSeven) {
    ControlParameters p = station(0);
    p.ZeCorr = 0.75;
    // Slot 2: 2 per volt plus 1 on channel 4; slot 7: the temperature form on channel 5.
    p.AInChan_Aux[2] = 4, p.AInConvA_Aux[2] = 2.0, p.AInConvB_Aux[2] = 1.0;
    p.AInRangeMin_Aux[2] = 0.0, p.AInRangeMax_Aux[2] = 10.0;
    p.AInChan_Aux[7] = 5, p.AInConvA_Aux[7] = 10.0, p.AInConvB_Aux[7] = -40.0;
    p.AInRangeMin_Aux[7] = 0.0, p.AInRangeMax_Aux[7] = 10.0;
    build(p, "sensor aux 2 volts 1.25\nsensor aux 7 volts 2.5\n");
    pointing->state().azimuthOffset = 2.5;

    const CMessage r = ask();
    EXPECT_EQ(r.to(), toInt(ProcessId::Sifra));
    EXPECT_EQ(r.from(), toInt(ProcessId::Talvane));
    EXPECT_EQ(r.serial(), serial);
    EXPECT_EQ(r.op(), toInt(MessageOp::State));
    EXPECT_EQ(r.error(), 0);
    EXPECT_EQ(r.extra(), 5);
    EXPECT_EQ(r.paramCount(), 13);
    namespace sp = state_payload;
    EXPECT_EQ(r.int32At(sp::kVersion), 163);
    EXPECT_EQ(r.int32At(sp::kDigitalInputs), 0x80);
    EXPECT_DOUBLE_EQ(r.doubleAt(sp::kDopplerShiftFSR), 0.125);
    EXPECT_DOUBLE_EQ(r.doubleAt(sp::kStationAzimuth), 87.5);  // 90 - azimuth offset
    EXPECT_DOUBLE_EQ(r.doubleAt(sp::kStationZenith), -0.75);  // 0 x 1 - ZeCorr
    EXPECT_FLOAT_EQ(r.floatAt(sp::kTemperature), -15.0f);
    EXPECT_FLOAT_EQ(r.floatAt(sp::kPressure), 900.0f);
    EXPECT_DOUBLE_EQ(r.doubleAt(sp::kLatitude), 62.25);
    EXPECT_DOUBLE_EQ(r.doubleAt(sp::kLongitude), 25.75);
    EXPECT_DOUBLE_EQ(r.doubleAt(sp::kHeight), 120.0);
    EXPECT_EQ(r.int32At(sp::kStationNumber), 7);
    EXPECT_FLOAT_EQ(r.floatAt(68), 3.5f);
    EXPECT_FLOAT_EQ(r.floatAt(72), -15.0f);
    EXPECT_EQ(r.int32At(120), 0x5A5A5A5A);
    // As talvane-peer shows it.
    const std::string described = DescribeMessage(r);
    EXPECT_NE(described.find("  version=163 digitalIn=0x000080 skyscan=0 dopplerShiftFSR=0.125 azimuth=87.5 "
                             "zenith=-0.75\n"),
              std::string::npos)
        << described;
    EXPECT_NE(described.find("  aux: 3.5 -15\n"), std::string::npos) << described;

    const std::vector<std::string> expected = {
        "Received message from Sifra: op=State serial=" + std::to_string(serial),
        "PH type=0  Digital in=000080  Instrument Az=90.000000 deg  Ze=0.000000 deg  T=-15.000000 deg  p=900.000000",
        "ParCount=13 Vn=163 DShFSR=1.250000e-01 Lat=6.225000e+01 Lon=2.575000e+01 Ht=1.200000e+02 Sta=7",
        "Aux= (2, 0, 3.500000e+00) (7, 1, -1.500000e+01)",
        "Message to Sifra, serial " + std::to_string(serial) + " queued",
    };
    EXPECT_EQ(reportLines(), expected);
    // Instrument angles, as the pulse-driven head stores them.
    EXPECT_DOUBLE_EQ(pointing->state().lastAzimuth, 90.0);
    EXPECT_DOUBLE_EQ(pointing->state().lastZenith, 0.0);
}

// The status area gets the readings of the request, the time it was answered and the head's
// position in station angles.
TEST_F(StateReportTest, StatusShowsTheReadingsTheirTimeAndTheHead) {
    ControlParameters p = station(0);
    p.ZeCorr = 0.75;
    p.AInChan_Aux[2] = 4, p.AInConvA_Aux[2] = 2.0, p.AInConvB_Aux[2] = 1.0;
    p.AInRangeMin_Aux[2] = 0.0, p.AInRangeMax_Aux[2] = 10.0;
    build(p, "sensor aux 2 volts 1.25\n");
    StatusModel status(clock);
    status.setSink(&view);
    WindowStationEvents events(status, view);
    report->setEvents(&events);
    pointing->state().azimuthOffset = 2.5;
    EXPECT_FALSE(view.status().sensors.known);

    clock.advance(std::chrono::seconds{95});
    const auto askedAt = clock.now();
    ask();
    const SensorStatus& sensors = view.status().sensors;
    EXPECT_TRUE(sensors.known);
    EXPECT_EQ(sensors.time, askedAt);
    EXPECT_DOUBLE_EQ(sensors.temperature, -15.0);
    EXPECT_DOUBLE_EQ(sensors.pressure, 900.0);
    EXPECT_EQ(sensors.aux, std::vector<double>{3.5});
    const HeadStatus& head = view.status().head;
    EXPECT_TRUE(head.known);
    EXPECT_DOUBLE_EQ(head.azimuth, 87.5);
    EXPECT_DOUBLE_EQ(head.zenith, -0.75);
}

TEST_F(StateReportTest, HeadPositionAndHeadBitByHeadType) {
    struct Case {
        int phType;
        std::uint32_t word;        // in the reply
        const char* line;          // the state line up to the temperature
        double azimuth, zenith;    // station angles in the reply
    } cases[] = {
        // Pulse-driven head at instrument 90 / 0, read from its potentiometers.
        {0, 0x80, "PH type=0  Digital in=000080  Instrument Az=90.000000 deg  Ze=0.000000 deg  T=", 86.5, -1.25},
        // SkyScan head: bit 30 in the reply, not in the line's inputs; the query fails here
        // (no port), which only the extra text shows.
        {1, 0x40000080, "PH type=1  Digital in=000080  Instrument Az=0.000000 deg  Ze=0.000000 deg  T=", -3.5,
         -1.25},
        // No head: both angles 0, which give -(azimuth offset) and -ZeCorr.
        {2, 0x80, "PH type=0  Digital in=000080  Instrument Az=0.000000 deg  Ze=0.000000 deg  T=", -3.5, -1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phType);
        ControlParameters p = station(c.phType);
        p.ZeCorr = 1.25;
        build(p);
        pointing->state().azimuthOffset = 3.5;
        pointing->state().lastAzimuth = 33.0;  // replaced by what the report measures
        pointing->state().lastZenith = 33.0;

        const CMessage r = ask();
        EXPECT_EQ(r.paramCount(), 11);
        EXPECT_EQ(static_cast<std::uint32_t>(r.int32At(state_payload::kDigitalInputs)), c.word);
        EXPECT_DOUBLE_EQ(r.doubleAt(state_payload::kStationAzimuth), c.azimuth);
        EXPECT_DOUBLE_EQ(r.doubleAt(state_payload::kStationZenith), c.zenith);
        const std::vector<std::string> got = reportLines();
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[1].rfind(c.line, 0), 0u) << got[1];
        const bool skyScanText = got[1].find("  Err=") != std::string::npos;
        EXPECT_EQ(skyScanText, c.phType == 1) << got[1];
        EXPECT_EQ(got[3], "Aux=");
        EXPECT_DOUBLE_EQ(pointing->state().lastAzimuth, c.azimuth + 3.5);
        EXPECT_DOUBLE_EQ(pointing->state().lastZenith, c.zenith + 1.25);
    }
}

// A sensor whose channel GetVoltage refuses reads 0 V, never the sensor read before it: the
// reply and the state line carry its conversion of 0 V (its B constant), and the board's lines
// show the refused request (no "Parameters OK" after it).
TEST_F(StateReportTest, ARefusedChannelReportsItsConversionOfZeroVolts) {
    struct Case {
        const char* what;
        std::function<void(ControlParameters&)> change;
        const char* refused;  // the GetVoltage line of the refused request, up to "Type="
        float temperature, pressure;
        std::vector<float> aux;
    } cases[] = {
        {"pressure on channel -1, after the temperature",
         [](ControlParameters& p) { p.AInChan_Press = -1; }, "GetVoltage: Channel=-1 ", -15.0f, 800.0f, {}},
        {"temperature on channel 16, after the zenith angle",
         [](ControlParameters& p) { p.AInChan_Temp = 16; }, "GetVoltage: Channel=16 ", -40.0f, 900.0f, {}},
        {"an auxiliary slot on channel 16, after the pressure",
         [](ControlParameters& p) {
             p.AInChan_Aux[4] = 16, p.AInConvA_Aux[4] = 2.0, p.AInConvB_Aux[4] = 1.0;
             p.AInRangeMin_Aux[4] = 0.0, p.AInRangeMax_Aux[4] = 10.0;
         },
         "GetVoltage: Channel=16 ", -15.0f, 900.0f, {1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlParameters p = station(0);
        c.change(p);
        build(p);
        const CMessage r = ask();
        EXPECT_FLOAT_EQ(r.floatAt(state_payload::kTemperature), c.temperature);
        EXPECT_FLOAT_EQ(r.floatAt(state_payload::kPressure), c.pressure);
        for (std::size_t k = 0; k < c.aux.size(); ++k) EXPECT_FLOAT_EQ(r.floatAt(68 + 4 * k), c.aux[k]);

        char values[96];
        std::snprintf(values, sizeof values, "T=%lf deg  p=%lf", static_cast<double>(c.temperature),
                      static_cast<double>(c.pressure));
        const std::vector<std::string> got = reportLines();
        ASSERT_EQ(got.size(), 5u);
        EXPECT_NE(got[1].find(values), std::string::npos) << got[1];
        const auto refused = std::find_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(c.refused, 0) == 0; });
        ASSERT_NE(refused, lines.end());
        ASSERT_NE(refused + 1, lines.end());
        EXPECT_NE(refused[1], "Parameters OK");
    }
}

}  // namespace
}  // namespace talvane
