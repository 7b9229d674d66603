#pragma once
// The application: from process start to the end of the main window.

#include <chrono>
#include <memory>
#include <string>

#include "app/debug_area.h"
#include "log/station_log.h"
#include "messaging/message_area.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "platform/single_instance.h"
#include "suite/suite_names.h"

namespace talvane {

class Clipboard;
class OperatorPrompt;
class StationBackends;

// The process-wide objects that outlive the main window, handed to it by the front end.
struct AppObjects {
    StationLog& log;
    CMessageArea& area;
    StationBackends& backends;
    PreciseTimerService& preciseTimer;
    int startupDelay = 0;
};

constexpr const char* kSingleInstanceName = suite::kSingleInstanceName;

// What shows the program to the operator: the Qt window or the headless loop.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual OperatorPrompt& prompt() = 0;
    virtual Clipboard& clipboard() = 0;
    // Creates the main window over CTalvaneDlg, runs its initialisation and then its loop
    // until the window closes; returns the loop's result (kDialogOk, kDialogCancel, ...).
    virtual int runMainWindow(const AppObjects& objects) = 0;
    // The "/DELAY:" wait, and each pause of --wait-for-suite; false when a stop was asked for
    // meanwhile, and Talvane ends there.
    virtual bool waitStartupDelay(std::chrono::milliseconds delay);
    // True when the prompt itself writes to standard error (headless), so that what must
    // reach standard error is not written twice.
    virtual bool promptsOnStandardError() const { return false; }
};

class CTalvaneApp {
public:
    CTalvaneApp(FrontEnd& frontEnd, StationBackends& backends, const Clock& clock = systemClock());

    // The whole life of the program; returns the process's exit status (0 after OK or
    // Cancel, or a stop during the start-up delay; 1 when start-up failed or another copy
    // runs).
    int InitInstance(const std::string& commandLine);
    // --wait-for-suite: how long start-up keeps trying to attach to the coordinator's area
    // before going stand-alone (zero, the default: one try).
    void setSuiteWait(std::chrono::milliseconds wait) { suiteWait_ = wait; }

    StationLog& log() { return log_; }

private:
    // A box that also reaches standard error, whatever the front end.
    void tellOperator(const std::string& text, PromptIcon icon);

    FrontEnd& frontEnd_;
    StationBackends& backends_;
    const Clock& clock_;
    std::chrono::milliseconds suiteWait_{0};
    std::unique_ptr<PreciseTimerService> preciseTimer_;
    SingleInstanceLock instance_;
    DebugArea debug_;
    StationLog log_;
    CMessageArea area_;
};

}  // namespace talvane
