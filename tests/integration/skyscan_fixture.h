#pragma once
// A SkyScan head on a real pseudo-terminal: the simulator served in-process, the link and
// motor commands on its device, and the station log's lines collected. The line's time-outs
// leave room for a simulator that a busy machine runs late (support/line_timing.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/control_parameters.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "pointing/skyscan_head.h"
#include "pointing/skyscan_link.h"
#include "sim/skyscan_options.h"
#include "support/line_timing.h"
#ifndef _WIN32
#include "sim/skyscan_pty.h"
#endif

namespace talvane::test {

inline void useRoomyLine(ControlParameters& p) {
    p.Serial_baudRate = 9600;
    p.Serial_nInputCharDelay = kCharGapMs;
    p.Serial_inputPerCharTimeout = 0;
    p.Serial_inputAddlTimeout = kAnswerRoomMs;
}

inline SkyScanSimOptions fastSim(SkyScanSimModel model = SkyScanSimModel::SmartMotor) {
    SkyScanSimOptions o;
    o.model = model;
    o.valueGapMs = kValueGapMs;
    o.homeTimeMs = kValueGapMs;  // the completion line well after the immediate reply
    o.speedDegPerSec = 1e6;  // moves end at once unless a test wants them running
    return o;
}

class SkyScanRig : public ::testing::Test {
protected:
    SkyScanRig() {
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
        useRoomyLine(params);
        params.PHType = 1;
        params.SkyScan_model = 2;
    }

#ifndef _WIN32
    // The head on skyscan-sim's pseudo-terminal (Linux only: the Windows build reaches the
    // simulator through a COM port that its test runner links to the terminal).
    //
    // Starts the simulator and initialises the head on it; returns InitSkyScan's result.
    int startHead(const SkyScanSimOptions& options) {
        params.SkyScan_model = options.model == SkyScanSimModel::SkyScan4 ? 4 : 2;
        sim = std::make_unique<SkyScanServer>(options);
        EXPECT_TRUE(sim->ok()) << sim->error();
        sim->start();
        return head.InitSkyScan(sim->deviceName(), false, SkyScanHeadSettings::from(params));
    }
    void control(const std::string& command) { ASSERT_EQ(sim->control(command), "") << command; }
    std::vector<std::string> commandsReceived() {
        std::vector<std::string> received;
        sim->withSimulator([&](SkyScanSimulator& s, std::int64_t) { received = s.commands(); });
        return received;
    }
    void forgetCommands() {
        sim->withSimulator([](SkyScanSimulator& s, std::int64_t) { s.clearCommands(); });
    }
#endif
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }

    ManualClock clock;
    StationLog log{clock};
    std::vector<std::string> lines;
    ControlParameters params;
    SkyScanLink link{log};
    SkyScanHead head{link, SkyScanHeadSettings::from(params)};
#ifndef _WIN32
    std::unique_ptr<SkyScanServer> sim;
#endif
};

}  // namespace talvane::test
