#pragma once
// A main window over the dialog logic on a simulated example station, for the tests that press
// its controls by id: the station's time is the manual clock of the headless window thread, its
// files live in a fresh directory that is the working directory meanwhile, and it runs
// stand-alone. `View` is made over the station log: the toolkit's window, or a test subject
// that holds one.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace talvane::test {

constexpr const char* kWheelStation = "nordal-halden-wheel";  // pulse-driven head (PHType 0), colour wheel, USB devices
constexpr const char* kSkyScanStation = "quenar-skyscan";

template <class View>
class WindowStation {
public:
    WindowStation()
        : clock(std::chrono::system_clock::time_point{std::chrono::seconds{1418031005}}),
          window(clock),
          log(clock),
          preciseTimer(clock),
          view(log) {
        log.editFiles([&](LogFiles& f) { f.directory = dir.path(); });
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    virtual ~WindowStation() {
        log.setObserver(nullptr);
        std::filesystem::current_path(previous_);
    }

    // Makes the dialog logic over `shown` on an example station: its simulation file with
    // `simulation` appended, its control file as `editControlFile` leaves it.
    void makeDlg(WindowView& shown, const std::string& example = kWheelStation, const std::string& simulation = "",
                 const std::function<void(std::string&)>& editControlFile = {}) {
        const std::string source = std::string(TALVANE_SOURCE_DIR) + "/examples/" + example;
        std::string controlFile = readFile(source + "/TalvaneControlFile.txt");
        if (editControlFile) editControlFile(controlFile);
        std::ofstream(dir.file("TalvaneControlFile.txt")) << controlFile;

        SimulationSettings settings;
        std::vector<std::string> errors;
        parseSimulationText(readFile(source + "/TalvaneSim.txt") + "\n" + simulation, settings, errors);
        if (!errors.empty()) throw std::runtime_error("simulation: " + errors.front());
        backends = std::make_unique<SimulatedBackends>(settings, clock);
        dlg = std::make_unique<CTalvaneDlg>(DlgServices{window, shown, prompt, log, area, *backends, preciseTimer, 0});
    }
    // Runs the dialog's initialisation; a start-up that fails throws.
    void initialise() {
        if (!dlg->OnInitDialog() || window.quitRequested()) throw std::runtime_error("start-up failed");
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& item : log.items()) out.push_back(item.text);
        return out;
    }
    std::vector<std::string> linesFrom(std::size_t first) const {
        auto all = lines();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }

    TempDir dir;
    ManualClock clock;
    HeadlessWindowThread window;
    StationLog log;
    RecordingPrompt prompt;
    CMessageArea area;  // not attached: stand-alone
    ManualPreciseTimer preciseTimer;
    View view;
    std::unique_ptr<SimulatedBackends> backends;
    std::unique_ptr<CTalvaneDlg> dlg;

private:
    std::filesystem::path previous_;
};

}  // namespace talvane::test
