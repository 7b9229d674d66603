/*
 * Builds one station per test for the board-driven mechanisms. A simulated station and filter
 * wheel are made from a ControlParameters set and simulation lines, with the data acquisition and
 * colour wheel over them and a Mechanisms object that answers through the fixture's message area.
 * Tests hand requests to Mechanisms with send or request and move time with advance. They then
 * read back the replies queued for Dirvo, the captured log lines, and the simulated board's port
 * writes, outputs and positions. Members are built in declaration order, so the clock, timers and
 * log exist before anything that is given them.
 */
#pragma once
// The mechanisms on the manual clock against the simulated station: its board (opened the way
// start-up opens it) and its colour wheel, a headless window thread whose timers tests move
// by hand, and the message area of the fixture, in whose Dirvo queue the answers arrive.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/log_assertions.h"
#include "app/station_ports.h"
#include "commands/colour_wheel.h"
#include "commands/mechanisms.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "message_area_fixture.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/precise_timer.h"
#include "sim/sim_filter_wheel.h"
#include "sim/simulated_station.h"

namespace talvane::test {

// A Quenar station: the two-position changer, the extender (driven by level) and the scene
// selector on outputs 1-5, confirmed on inputs 0-5.
inline ControlParameters quenarStation() {
    // The MaxWait_ limits, in seconds, set the check periods the tests expect: 10 s for the scene
    // gives checks every 500 ms, 15 s for the filter every 750 ms and 20 s for the extender every
    // second.
    ControlParameters p;
    p.apparatusType = 1;
    p.PHType = 2;
    p.FilterType = 2;
    p.DOut_Filt630 = 1, p.PPol_Filt630 = Polarity::Lo, p.PWidth_Filt630 = 200;
    p.DIn_Filt630 = 0, p.DIn_Filt630_Value = 1, p.MaxWait_Filt630 = 15;
    p.DOut_Filt732 = 2, p.PPol_Filt732 = Polarity::Lo, p.PWidth_Filt732 = 200;
    p.DIn_Filt732 = 1, p.DIn_Filt732_Value = 1, p.MaxWait_Filt732 = 15;
    // The extender is driven by level, so it has a pulse width of 0; Level_OPXin and Level_OPXout
    // give the state of output 3 for each target.
    p.DOut_OPX = 3, p.PWidth_OPX = 0, p.Level_OPXin = 1, p.Level_OPXout = 0;
    p.DIn_OPXin = 2, p.DIn_OPXin_Value = 1, p.MaxWait_OPXin = 20;
    p.DIn_OPXout = 3, p.DIn_OPXout_Value = 1, p.MaxWait_OPXout = 20;
    p.DOut_ScLaser = 4, p.PPol_ScLaser = Polarity::Lo, p.PWidth_ScLaser = 250;
    p.DIn_ScLaser = 4, p.DIn_ScLaser_Value = 1, p.MaxWait_ScLaser = 10;
    p.DOut_ScSky = 5, p.PPol_ScSky = Polarity::Lo, p.PWidth_ScSky = 250;
    p.DIn_ScSky = 5, p.DIn_ScSky_Value = 1, p.MaxWait_ScSky = 10;
    return p;
}

// The three-position changer of the nordal-three-position example.
inline ControlParameters threePositionStation() {
    ControlParameters p;
    // FilterType 3 selects the three-position changer. DVal_ values are decimal bit patterns read
    // by DecimalBitsToValue, so DVal_Filt0 10 becomes level 2 on choice outputs 1 and 2, and
    // DVal_Filt557 0 becomes level 0.
    p.apparatusType = 2;
    p.PHType = 2;
    p.FilterType = 3;
    // Input 3 is the one read for whether the changer is mounted: the "not detected on input
    // channel 3" line comes from it.
    p.DOut_FiltChoice0 = 1, p.DOut_FiltChoice1 = 2, p.DIn_FiltMount = 3;
    p.DVal_Filt557 = 0, p.DIn_Filt557 = 0, p.DIn_Filt557_Value = 1, p.MaxWait_Filt557 = 15;
    p.DVal_Filt630 = 1, p.DIn_Filt630 = 1, p.DIn_Filt630_Value = 1, p.MaxWait_Filt630 = 15;
    p.DVal_Filt0 = 10, p.DIn_Filt0 = 2, p.DIn_Filt0_Value = 1, p.MaxWait_Filt0 = 15;
    return p;
}

inline ControlParameters wheelStation(int slots = 5) {
    ControlParameters p;
    p.apparatusType = 2;
    p.PHType = 2;
    // FilterType 4 is the only type for which the constructor calls FilterWheelInit.
    p.FilterType = 4;
    p.FiltSlots = slots;
    p.MaxWait_Filt = 30;
    return p;
}

inline void applySimLines(SimulationSettings& s, const std::string& text) {
    std::vector<std::string> errors;
    parseSimulationText(text, s, errors);
    // ASSERT_TRUE returns only from this helper, not from the constructor that called it.
    // errors.front() is streamed only when the assertion fails, so it is never read from an empty
    // vector.
    ASSERT_TRUE(errors.empty()) << errors.front();
}

class MechanismStation {
public:
    MechanismStation(CMessageArea& area, ControlParameters params, const std::string& simLines = "")
        : area_(area), completion_(area), params_(std::move(params)) {
        // No random noise on the simulated readings, so the levels the checks read do not change
        // from run to run.
        settings_.noiseVolts = 0.0;
        // Applied before makeSimulatedStation, which is built from settings_.
        applySimLines(settings_, simLines);
        // The sink is set before the board and wheel are opened, so their start-up lines also land
        // in `lines`; tests use mark() to skip them.
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
        sim_ = makeSimulatedStation(settings_, params_, clock);
        daq = std::make_unique<DataAcquisition>(sim_->daq(), log, window, precise);
        // Opens the board as start-up does, before Mechanisms is given it.
        daq->board.InitDaqBoard();
        wheelLibrary_ = makeSimulatedFilterWheel(settings_, params_, clock);
        wheel = std::make_unique<ColourWheel>(*wheelLibrary_, log);
        if (params_.FilterType == 4) wheel->FilterWheelInit();
        mechanisms = std::make_unique<Mechanisms>(MechanismsSettings::from(params_), *daq, window, completion_, log,
                                                  *wheel);
        // Drains whatever start-up queued for Dirvo, so that replies() returns only answers to the
        // test's own requests.
        CMessage m;
        while (area_.DequeueFirst(toInt(ProcessId::Dirvo), m)) {
        }
    }

    // A request as the dispatcher hands it over, with a serial of its own.
    CMessage request(ProcessId from, MessageOp op, std::int32_t p0, std::int32_t p4 = 0) {
        // paramCount is 1, yet both words are written: p0 at byte 0, and p4 at byte 4 (the filter
        // code of a Filter request). Serials start at 501 and rise by one per request.
        CMessage m;
        m.setFrom(from);
        m.setTo(ProcessId::Talvane);
        m.setOp(op);
        m.setSerial(nextSerial_++);
        m.setParamCount(1);
        m.setInt32At(0, p0);
        m.setInt32At(4, p4);
        return m;
    }
    // Hands the request over and returns its serial.
    std::int32_t send(ProcessId from, MessageOp op, std::int32_t p0, std::int32_t p4 = 0) {
        CMessage m = request(from, op, p0, p4);
        const std::int32_t serial = m.serial();
        // Any op other than Filter or Scene goes to Extender.
        switch (op) {
            case MessageOp::Filter: mechanisms->Filter(m); break;
            case MessageOp::Scene: mechanisms->Scene(m); break;
            default: mechanisms->Extender(m); break;
        }
        return serial;
    }

    void advance(std::chrono::milliseconds d) {
        // Runs the window's timers first, then fires any precise timer due on the shared clock.
        window.advance(d);
        precise.fireDue();
    }

    // Everything queued for Dirvo since the last call, oldest first.
    std::vector<CMessage> replies() {
        std::vector<CMessage> out;
        CMessage m;
        while (area_.DequeueFirst(toInt(ProcessId::Dirvo), m)) out.push_back(m);
        return out;
    }
    bool othersGotNothing() {
        // Each queue is dequeued, so a message found here is consumed, and the loop stops at the
        // first one.
        CMessage m;
        for (ProcessId p : {ProcessId::Imvex, ProcessId::Talvane, ProcessId::Parlo, ProcessId::Sifra})
            if (area_.DequeueFirst(toInt(p), m)) return false;
        return true;
    }

    std::size_t mark() const { return lines.size(); }
    std::vector<std::string> linesSince(std::size_t from) const {
        // min turns a mark beyond the end into an empty result.
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end()};
    }
    bool logged(const std::string& line, std::size_t since = 0) const {
        const auto all = linesSince(since);
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Lines starting with `prefix` since `since`.
    std::vector<std::string> linesStarting(const std::string& prefix, std::size_t since = 0) const {
        std::vector<std::string> out;
        for (const std::string& l : linesSince(since))
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    std::size_t portWrites() const {
        // Counts every PortWrite on the simulated board. Tests compare a count taken before a
        // request with one taken after to tell whether anything was written.
        const auto events = sim_->board().events();
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const BoardEvent& e) {
            return e.kind == BoardEvent::Kind::PortWrite;
        }));
    }
    std::uint8_t outputs() const { return sim_->board().outputPort(0); }
    std::string position(SimMechanismId id) const { return sim_->board().mechanismPosition(id); }

    // In the order they depend on each other, so that each goes before what it uses.
    ManualClock clock;
    HeadlessWindowThread window{clock};
    ManualPreciseTimer precise{clock};
    // lines is declared before log, so the log, whose sink appends here, is destroyed first and
    // the sink never writes into a destroyed vector.
    std::vector<std::string> lines;
    StationLog log{clock};

private:
    CMessageArea& area_;
    // Built on the same area, so the completions Mechanisms sends through it are what replies()
    // dequeues.
    AreaCompletionPort completion_;
    ControlParameters params_;
    SimulationSettings settings_;
    std::unique_ptr<SimulatedStation> sim_;
    std::unique_ptr<FilterWheelLibrary> wheelLibrary_;
    std::int32_t nextSerial_ = 501;

public:
    // Declared after the private members, these are built after sim_ and wheelLibrary_ and
    // destroyed before them, mechanisms first, since each is given what was built earlier.
    std::unique_ptr<DataAcquisition> daq;
    std::unique_ptr<ColourWheel> wheel;
    std::unique_ptr<Mechanisms> mechanisms;
};

// The completion record: op 2, the stored serial, no parameters, to Dirvo from Talvane.
inline ::testing::AssertionResult IsCompletion(const CMessage& m, std::int32_t serial, std::int32_t error) {
    // Checks every header field and that both parameter words are zero; on failure it prints the
    // header only.
    if (m.to() == 0 && m.from() == 2 && m.op() == 2 && m.serial() == serial && m.error() == error &&
        m.extra() == 0 && m.paramCount() == 0 && m.int32At(0) == 0 && m.int32At(4) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "to=" << m.to() << " from=" << m.from() << " op=" << m.op()
                                         << " serial=" << m.serial() << " error=" << m.error()
                                         << " extra=" << m.extra() << " paramCount=" << m.paramCount();
}

}  // namespace talvane::test
