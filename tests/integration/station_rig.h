#pragma once
// A whole Talvane in the test's process: the main window's logic on a headless window thread
// whose clock is manual, the simulated station of an example directory, and a message area
// created here as the coordinator creates it. Requests travel the real way (area, event,
// listener thread, window, dispatcher) and replies come back in Dirvo's queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/station_backends.h"
#include "app/talvane_dlg.h"
#include "app/window_view.h"
#include "log/station_log.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "platform/shared_memory.h"
#include "sim/simulation_settings.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane::test {

class StationRig {
public:
    // 2014-12-08 09:30:05 UTC, so that file names and stamps are known.
    static constexpr std::int64_t kStart = 1418031005;
    // Real time allowed for the listener thread to hand a request to the window.
    static constexpr std::chrono::milliseconds kHandOff{5000};

    // The example's control file and simulation file; each line of `settings` replaces the
    // example's line of the same keyword, or is added. The log is written to logDirectory()
    // (created) below the station directory.
    explicit StationRig(const std::string& example = kPlainStation, const std::string& settings = "")
        : clock(std::chrono::system_clock::time_point{std::chrono::seconds{kStart}}),
          window(clock),
          log(clock),
          backends(simulation(example), clock),
          preciseTimer(clock) {
        writeControlFile(example, settings);
        std::filesystem::create_directory(logDirectory());
        log.editFiles([&](LogFiles& f) { f.directory = logDirectory(); });
        NamedSharedMemory::unlink(CMessageArea::kAreaName);
        EXPECT_EQ(area.Create(65536, CMessageArea::kAreaName), 0);
        area.Reset();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(station.path());
        dlg = std::make_unique<CTalvaneDlg>(DlgServices{window, view, prompt, log, area, backends, preciseTimer, 0});
    }
    ~StationRig() {
        dlg.reset();
        std::filesystem::current_path(previous_);
        NamedSharedMemory::unlink(CMessageArea::kAreaName);
    }

    // The station's parts: the dispatcher, the devices, the manual controls.
    Station& parts() { return dlg->station(); }

    std::string logDirectory() const { return station.file("logs"); }
    std::string logFile() const { return logDirectory() + "/" + log.files().fileName; }

    // Queues a request for Talvane as Dirvo and waits until the window has dispatched it.
    bool send(MessageOp op, const std::function<void(CMessage&)>& fill = {}) {
        CMessage request;
        request.setTo(ProcessId::Talvane);
        request.setFrom(ProcessId::Dirvo);
        request.setOp(op);
        if (fill) fill(request);
        if (area.Enqueue(request, true) != 0) return false;
        lastSerial = request.serial();
        return window.waitAndProcess(kHandOff);
    }
    std::optional<CMessage> reply() {
        CMessage m;
        if (!area.DequeueFirst(toInt(ProcessId::Dirvo), m)) return std::nullopt;
        return m;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const LogItem& item : log.items()) out.push_back(item.text);
        return out;
    }

    TempDir station;
    ManualClock clock;
    HeadlessWindowThread window;
    HeadlessView view;
    RecordingPrompt prompt;
    StationLog log;
    CMessageArea area;
    SimulatedBackends backends;
    ManualPreciseTimer preciseTimer;
    std::unique_ptr<CTalvaneDlg> dlg;
    std::int32_t lastSerial = 0;

private:
    void writeControlFile(const std::string& example, const std::string& settings) {
        std::istringstream given(settings);
        std::vector<std::string> replacements;
        for (std::string line; std::getline(given, line);)
            if (!line.empty()) replacements.push_back(line);
        const auto keyword = [](const std::string& line) { return line.substr(0, line.find_first_of(" \t")); };
        std::istringstream original(readFile(exampleControlFile(example)));
        std::ofstream out(station.file("TalvaneControlFile.txt"));
        for (std::string line; std::getline(original, line);) {
            const bool replaced = std::any_of(replacements.begin(), replacements.end(),
                                              [&](const std::string& r) { return keyword(r) == keyword(line); });
            if (!replaced) out << line << "\n";
        }
        for (const std::string& r : replacements) out << r << "\n";
    }

    static SimulationSettings simulation(const std::string& example) {
        SimulationSettings settings;
        std::vector<std::string> errors;
        const std::string file = std::string(TALVANE_SOURCE_DIR) + "/examples/" + example + "/TalvaneSim.txt";
        if (std::filesystem::exists(file)) loadSimulationFile(file, settings, errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        return settings;
    }

    std::filesystem::path previous_;
};

}  // namespace talvane::test
