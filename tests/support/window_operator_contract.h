#pragma once
// The operator's commands by control id reach the same handlers on every window: the step
// arrows and the buttons of the shared control table (app/control_table.h), tested the same way
// through the headless table (tests/unit), the Qt window's widgets (tests/gui, offscreen) and
// the Windows dialog's notifications (tests/windows/gui, under wine), on a simulated station
// whose time is the manual clock of the headless window thread.
// Each test program instantiates the suite with a subject type:
//
//   struct Subject {
//       explicit Subject(StationLog& log);
//       WindowView& view();
//       // Connects the controls to `dlg`'s handlers; "Edit axis data" runs `editAxisData`.
//       void wire(CTalvaneDlg& dlg, std::function<void()> editAxisData);
//       void started();  // after the dialog's initialisation
//       void click(int id);
//       void arrow(int id, bool up);  // the upper or lower arrow of a step control
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(ToolkitOperator, WindowOperatorContract, Subject);

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/manual_controls.h"
#include "app/station_backends.h"
#include "app/talvane_dlg.h"
#include "app/window_view.h"
#include "log/station_log.h"
#include "messaging/message_area.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "sim/simulated_station.h"
#include "support/temp_dir.h"

namespace talvane {

template <class Subject>
class WindowOperatorContract : public ::testing::Test {
protected:
    WindowOperatorContract()
        : clock(std::chrono::system_clock::time_point{std::chrono::seconds{1418031005}}),
          window(clock),
          log(clock),
          preciseTimer(clock),
          subject(log) {
        log.editFiles([&](LogFiles& f) { f.directory = dir.path(); });
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    ~WindowOperatorContract() override { std::filesystem::current_path(previous_); }

    // Starts the window on the example station with a pulse-driven head and a colour wheel.
    void start() {
        const std::filesystem::path source = std::string(TALVANE_SOURCE_DIR) + "/examples/nordal-halden-wheel";
        std::ofstream(dir.file("TalvaneControlFile.txt")) << readFile(source / "TalvaneControlFile.txt");
        SimulationSettings settings;
        std::vector<std::string> errors;
        parseSimulationText(readFile(source / "TalvaneSim.txt"), settings, errors);
        if (!errors.empty()) throw std::runtime_error("simulation: " + errors.front());
        backends = std::make_unique<SimulatedBackends>(settings, clock);
        dlg = std::make_unique<CTalvaneDlg>(
            DlgServices{window, subject.view(), prompt, log, area, *backends, preciseTimer, 0});
        subject.wire(*dlg, [this] { ++axisDataRequests; });
        if (!dlg->OnInitDialog() || window.quitRequested()) throw std::runtime_error("start-up failed");
        subject.started();
    }

    WindowView& view() { return subject.view(); }
    std::vector<std::string> linesFrom(std::size_t first) const {
        std::vector<std::string> out;
        const auto items = log.items();
        for (std::size_t i = first; i < items.size(); ++i) out.push_back(items[i].text);
        return out;
    }

    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempDir dir;
    ManualClock clock;
    HeadlessWindowThread window;
    StationLog log;
    RecordingPrompt prompt;
    CMessageArea area;  // not attached: stand-alone
    ManualPreciseTimer preciseTimer;
    Subject subject;
    std::unique_ptr<SimulatedBackends> backends;
    std::unique_ptr<CTalvaneDlg> dlg;
    int axisDataRequests = 0;

private:
    std::filesystem::path previous_;
};

TYPED_TEST_SUITE_P(WindowOperatorContract);

// The upper arrow raises the angle by the arrow's step, the lower one lowers it; a step
// beyond -180..180 changes nothing and does not move the head.
TYPED_TEST_P(WindowOperatorContract, StepArrowsMoveTheDesiredAngleWithinLimits) {
    this->start();  // steps: coarse 10, medium 1, fine 0.2
    WindowView& view = this->view();
    struct Case {
        int arrows;
        bool up;
        const char* before;
        const char* after;  // nullptr: refused
    };
    const Case cases[] = {
        {ctl::kAzCoarse, true, "175", nullptr},  // 185
        {ctl::kAzCoarse, false, "175", "165"},
        {ctl::kAzMedium, true, "10", "11"},
        {ctl::kAzFine, false, "10", "9.8"},
        {ctl::kZeCoarse, false, "-175", nullptr},  // -185
        {ctl::kZeCoarse, true, "170", "180"},      // the limit itself is allowed
        {ctl::kZeMedium, false, "20", "19"},
        {ctl::kZeFine, true, "20", "20.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrows) + (c.up ? " up from " : " down from ") + c.before);
        const bool az = c.arrows == ctl::kAzCoarse || c.arrows == ctl::kAzMedium || c.arrows == ctl::kAzFine;
        const int field = az ? ctl::kDesiredAz : ctl::kDesiredZe;
        view.setFieldText(ctl::kDesiredAz, "0");
        view.setFieldText(ctl::kDesiredZe, "0");
        view.setFieldText(field, c.before);
        const std::size_t before = this->log.items().size();

        this->subject.arrow(c.arrows, c.up);

        const auto added = this->linesFrom(before);
        const auto move = std::find_if(added.begin(), added.end(),
                                       [](const std::string& l) { return l.rfind("Move1 PH to ", 0) == 0; });
        if (!c.after) {
            EXPECT_EQ(view.fieldText(field), c.before);
            EXPECT_EQ(move, added.end()) << *move;
            continue;
        }
        EXPECT_EQ(view.fieldText(field), c.after);
        ASSERT_NE(move, added.end());
        char angles[128];
        std::snprintf(angles, sizeof angles, "Move1 PH to az=%le ", az ? std::atof(c.after) : 0.0);
        EXPECT_EQ(move->rfind(angles, 0), 0u) << *move;
        std::snprintf(angles, sizeof angles, "zen=%le ", az ? 0.0 : std::atof(c.after));
        EXPECT_NE(move->find(angles), std::string::npos) << *move;
    }
}

TYPED_TEST_P(WindowOperatorContract, SkyScanButtonsDoNothingWithoutASkyScan) {
    this->start();  // PHType 0
    const std::size_t before = this->log.items().size();
    this->subject.click(ctl::kInitSkyScan);
    this->subject.click(ctl::kHomeSkyScan);
    EXPECT_EQ(this->linesFrom(before), std::vector<std::string>{});
    this->subject.click(ctl::kEditAxisData);
    EXPECT_EQ(this->axisDataRequests, 1);
}

REGISTER_TYPED_TEST_SUITE_P(WindowOperatorContract, StepArrowsMoveTheDesiredAngleWithinLimits,
                            SkyScanButtonsDoNothingWithoutASkyScan);

}  // namespace talvane
