#include "app/talvane_app.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "app/startup.h"
#include "app/talvane_dlg.h"
#include "platform/version.h"
#include "platform/ipc_names.h"
#include "platform/object_owner.h"
#include "platform/operator_prompt.h"

namespace talvane {

bool FrontEnd::waitStartupDelay(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    return true;
}

CTalvaneApp::CTalvaneApp(FrontEnd& frontEnd, StationBackends& backends, const Clock& clock)
    : frontEnd_(frontEnd), backends_(backends), clock_(clock), log_(clock) {}

int CTalvaneApp::InitInstance(const std::string& commandLine) {
    OperatorPrompt& prompt = frontEnd_.prompt();
    if (!instance_.acquire(kSingleInstanceName)) {
        const std::string object = SingleInstanceLock::objectText(kSingleInstanceName);
        const auto owner = SingleInstanceLock::kObjectRemovable ? foreignOwner(object) : std::nullopt;
        prompt.show(SingleInstanceFailureText(instance_.error(), object, owner, SingleInstanceLock::kObjectRemovable),
                    ProgramName(), PromptIcon::Error);
        return 1;
    }

    const int delay = ParseStartupDelay(commandLine);
    // A stop asked for during the delay is a clean end, as it is once the window runs; no
    // log has started, so there is none to end.
    if (delay > 0 && !frontEnd_.waitStartupDelay(std::chrono::seconds{delay})) return 0;

    area_.setLog(&log_);
    // A Talvane started before its coordinator may wait for the area to appear.
    bool waiting = false;
    const auto attached = AttachWithin(
        [this] { return area_.Attach(CMessageArea::kAreaName, static_cast<int>(ProcessId::Talvane)); }, suiteWait_,
        clock_, [&](std::chrono::milliseconds pause) {
            if (!std::exchange(waiting, true)) {
                std::fprintf(stderr, "talvane: no message area yet; waiting up to %lld s for the suite\n",
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(suiteWait_).count()));
                std::fflush(stderr);
            }
            return frontEnd_.waitStartupDelay(pause);
        });
    if (!attached) return 0;
    if (const int e = *attached; e != 0) {
        prompt.show("Unable to attach message area; error " + std::to_string(e) + "\nTalvane will operate stand-alone",
                    ProgramName(), PromptIcon::Information);
    }

    switch (debug_.create()) {
        case DebugArea::Result::CreateFailed:
            prompt.show("Unable to create file mapping of talvane debug area\nExiting", ProgramName(),
                        PromptIcon::Error);
            return 1;
        case DebugArea::Result::MapFailed:
            prompt.show("Unable to map view of talvane debug area\nExiting", ProgramName(), PromptIcon::Error);
            return 1;
        case DebugArea::Result::Ok: break;
    }
    log_.attachDebugArea(debug_.mapping());
    log_.setClipboard(&frontEnd_.clipboard());

    preciseTimer_ = makeThreadedPreciseTimer();
    const int result = frontEnd_.runMainWindow({log_, area_, backends_, *preciseTimer_, delay});
    log_.setClipboard(nullptr);
    return result == kDialogFatal ? 1 : 0;
}

}  // namespace talvane
