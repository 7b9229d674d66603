#include "app/talvane_app.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "app/startup.h"
#include "app/talvane_dlg.h"
#include "suite/version.h"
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

void CTalvaneApp::tellOperator(const std::string& text, PromptIcon icon) {
    frontEnd_.prompt().show(text, ProgramName(), icon);
    if (frontEnd_.promptsOnStandardError()) return;
    std::fprintf(stderr, "%s\n", promptLine(text, icon).c_str());
    std::fflush(stderr);
}

int CTalvaneApp::InitInstance(const std::string& commandLine) {
    if (!instance_.acquire(kSingleInstanceName)) {
        const std::string& object = instance_.failedObject();
        const auto owner = instance_.failedRemedy() == LockRemedy::RemoveObject ? foreignOwner(object) : std::nullopt;
        tellOperator(SingleInstanceFailureText(instance_.error(), object, owner, instance_.failedRemedy(),
                                               !frontEnd_.promptsOnStandardError()),
                     PromptIcon::Error);
        return 1;
    }

    const int delay = ParseStartupDelay(commandLine);
    // A stop asked for during the delay is a clean end, as it is once the window runs; no
    // log has started, so there is none to end.
    if (delay > 0 && !frontEnd_.waitStartupDelay(std::chrono::seconds{delay})) return 0;

    area_.setLog(&log_);
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    };
    if (!SuiteObjectsUsable(area_)) {
        // Attached without its event Talvane would never hear a request, and without the
        // mutex it could touch nothing: it runs stand-alone and says which objects are at fault
        // (again in the log, after the line that says it is stand-alone).
        tellOperator("Unable to attach message area: Talvane cannot use the suite's named objects\n" +
                         joined(SuiteObjectProblems(area_)) + "Talvane will operate stand-alone",
                     PromptIcon::Warning);
    } else {
        // A Talvane started before its coordinator may wait for the area to appear.
        bool waiting = false;
        const auto attached = AttachWithin(
            [this] { return area_.Attach(CMessageArea::kAreaName, static_cast<int>(ProcessId::Talvane)); },
            suiteWait_, clock_, [&](std::chrono::milliseconds pause) {
                if (!std::exchange(waiting, true)) {
                    std::fprintf(stderr, "talvane: no message area yet; waiting up to %lld s for the suite\n",
                                 static_cast<long long>(
                                     std::chrono::duration_cast<std::chrono::seconds>(suiteWait_).count()));
                    std::fflush(stderr);
                }
                return frontEnd_.waitStartupDelay(pause);
            });
        if (!attached) return 0;
        const std::vector<std::string> problems = SuiteObjectProblems(area_);
        if (const int e = *attached; e != 0) {
            tellOperator("Unable to attach message area; error " + std::to_string(e) + "\n" + joined(problems) +
                             "Talvane will operate stand-alone",
                         PromptIcon::Information);
        } else {
            // Attached, but some peer cannot be woken: said here and in the log.
            for (const std::string& line : problems) std::fprintf(stderr, "talvane: %s\n", line.c_str());
            std::fflush(stderr);
        }
    }

    switch (debug_.create()) {
        case DebugArea::Result::CreateFailed:
            tellOperator("Unable to create file mapping of talvane debug area\n" +
                             namedObjectProblem("The debug area", kDebugAreaName, debug_.error(), "Talvane") +
                             "\nExiting",
                         PromptIcon::Error);
            return 1;
        case DebugArea::Result::MapFailed:
            tellOperator("Unable to map view of talvane debug area\n" +
                             namedObjectProblem("The debug area", kDebugAreaName, debug_.error(), "Talvane") +
                             "\nExiting",
                         PromptIcon::Error);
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
