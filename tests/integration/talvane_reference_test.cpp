// Choosing a reference body in the window asks the coordinator where it is; the answer of
// talvane-peer, playing the coordinator, arrives through the listener and the dispatcher and
// fills the reference fields.

#include <gtest/gtest.h>

#include "app/station_backends.h"
#include "app/talvane_dlg.h"
#include "app/window_view.h"
#include "log/station_log.h"
#include "messaging/message_area.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "support/process.h"
#include "support/station_files.h"

namespace talvane {
namespace {

TEST(TalvaneReference, ChosenBodyIsAskedForAndItsPositionShown) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    // This process is Talvane, in the namespace the peer process will use.
    const std::string previous = getenv("TALVANE_IPC_NAMESPACE");
    setenv("TALVANE_IPC_NAMESPACE", test::namespaceOf(station.path()).c_str(), 1);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(station.path());
    {
        CMessageArea area;
        ASSERT_EQ(area.Create(65536, CMessageArea::kAreaName), 0);
        area.Reset();
        HeadlessWindowThread window;
        HeadlessView view;
        RecordingPrompt prompt;
        StationLog log;
        log.editFiles([&](LogFiles& f) { f.directory = station.path(); });
        SimulatedBackends backends({}, systemClock());
        auto precise = makeThreadedPreciseTimer();
        CTalvaneDlg dlg({window, view, prompt, log, area, backends, *precise, 0});
        ASSERT_TRUE(dlg.OnInitDialog());
        // Every named object is open now; the peer works out the station's namespace itself.
        setenv("TALVANE_IPC_NAMESPACE", previous.c_str(), 1);

        test::Process coordinator(station.path(),
                                  {test::kPeer, "--as", "dirvo", "-e", "serve-position 10000 count=1"});
        dlg.OnReferenceSelected(11);  // the Sun
        EXPECT_EQ(dlg.referenceBody(), 11);
        for (int i = 0; i < 100 && view.fieldText(1050).empty(); ++i) window.waitAndProcess(std::chrono::milliseconds{100});
        EXPECT_FALSE(view.fieldText(1050).empty());
        EXPECT_FALSE(view.fieldText(1051).empty());
        EXPECT_NE(view.fieldText(1003).find("UTC"), std::string::npos) << view.fieldText(1003);
        const test::Finished served = coordinator.wait();
        EXPECT_EQ(served.status, 0) << served.out << served.err;
        EXPECT_TRUE(prompt.boxes.empty());
    }
    std::filesystem::current_path(cwd);
    setenv("TALVANE_IPC_NAMESPACE", previous.c_str(), 1);
}

}  // namespace
}  // namespace talvane
