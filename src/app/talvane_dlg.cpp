#include "app/talvane_dlg.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "app/channel_check.h"
#include "app/manual_controls.h"
#include "app/startup.h"
#include "app/window_view.h"
#include "config/control_file.h"
#include "config/station_settings.h"
#include "config/value_checks.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "messaging/message_area.h"
#include "platform/operator_prompt.h"
#include "pointing/motion_supervision.h"
#include "suite/version.h"
#include "platform/hires_counter.h"
#include "platform/service_notify.h"
#include "platform/window_thread.h"

namespace talvane {

namespace {

constexpr const char* kLogEndName = "TALVANE";
constexpr int kNoBoardMessageMs = 15000;

struct ReferenceBody {
    const char* name;
    int number;
};
// There is no body 3: the numbering is the coordinator's.
constexpr ReferenceBody kReferenceBodies[] = {
    {"Mercury", 1}, {"Venus", 2},    {"Mars", 4}, {"Jupiter", 5}, {"Saturn", 6},
    {"Uranus", 7},  {"Neptune", 8}, {"Pluto", 9}, {"Moon", 10},   {"Sun", 11},
};

}  // namespace

CTalvaneDlg::CTalvaneDlg(DlgServices services)
    : services_(services), station_(services) {}

CTalvaneDlg::~CTalvaneDlg() {
    // A listener blocked in its hand-off is released only once the window's loop has ended;
    // make sure it has (the first result stands) before the station stops its listener.
    services_.window.quit(kDialogCancel);
}

void CTalvaneDlg::OnMessage(unsigned msg, std::intptr_t wParam, std::intptr_t) {
    if (msg == WM_USER) {
        station_.dispatcher().onWmUser();
        station_.refreshStatus();  // a request may have moved the log to another file or directory
    } else if (msg == kPulseHeadStepMessage) {
        station_.stepPulseHead(static_cast<int>(wParam));
    }
}

void CTalvaneDlg::OnReferenceSelected(int body) {
    referenceBody_ = body;
    if (body != 0) station_.ephemeris().RequestEphemeris(body);
}

void CTalvaneDlg::fillReferenceList() {
    services_.view.clearReferenceList();
    referenceBody_ = 0;
    for (const auto& body : kReferenceBodies) services_.view.addReferenceBody(body.name, body.number);
}

bool CTalvaneDlg::OnInitDialog() {
    StationLog& log = services_.log;
    WindowView& view = services_.view;

    services_.window.setMessageHandler(
        [this](unsigned msg, std::intptr_t wParam, std::intptr_t lParam) { OnMessage(msg, wParam, lParam); });
    view.setCaption(std::string(ProgramName()) + " " + VersionText());
    fillReferenceList();

    log.attachList();
    logStartTime_ = LocalTime{};
    log.startFile(logStartTime_);
    station_.status().setSimulated(services_.backends.anySimulated());
    station_.refreshStatus();
    station_.status().setSink(&view);

    log.LogLine("Starting %s %s", ProgramName(), VersionText().c_str());
    log.LogLine("Startup delay was %d sec", services_.startupDelay);
    log.LogLine("%s", ProcessTimeReport(logStartTime_).c_str());

    if (const auto frequency = hiresCounterFrequency()) {
        hiresAvailable_ = true;
        hiresFrequency_ = *frequency;
        log.LogLine("High-resolution performance counter is available; frequency is %" PRId64 ".%06" PRId64 " MHz",
                    hiresFrequency_ / 1000000, hiresFrequency_ % 1000000);
    } else {
        hiresAvailable_ = false;
        log.LogLine("High-resolution performance counter is not available");
    }
    log.LogLine(services_.area.IsAttached() ? "Dirvo has allocated shared memory" : "Talvane is running stand-alone");
    for (const std::string& line : SuiteObjectProblems(services_.area)) log.LogLine("%s", line.c_str());

    if (*kAboutMenuText) view.addSystemMenuItem(kAboutCommand, kAboutMenuText);
    view.setIcon(kMainIcon);

    if (!readControlFile()) return true;
    const ControlParameters& params = station_.params();
    for (const std::string& line : StationSettingsReport(params)) log.LogLine("%s", line.c_str());
    for (const std::string& line : ValueWarnings(params)) log.LogLine("%s", line.c_str());
    for (const BackendStatus& s : station_.describeBackends()) log.LogLine("%s", s.line().c_str());
    if (params.DisableHRPC != 0) hiresAvailable_ = false;
    station_.createBoard(hiresAvailable_, hiresFrequency_);
    station_.startPointingReports();
    station_.connectShuttersAndRelays();
    station_.manual().showValues();
    station_.openBoard();
    if (!checkChannels()) return true;
    if (params.PHType == 1) log.LogLine("SkyScan initialization result=%d", station_.pointing().InitSkyScan());
    station_.startMechanisms();

    logWriteFreq_ = EffectiveLogWriteFreq(params.LogWriteFreq);
    log.LogLine("Talvane log will be written every %d msec", logWriteFreq_);
    services_.window.setTimer(kLogWriteTimerId, static_cast<std::uint32_t>(logWriteFreq_),
                              [this, &log](std::uint32_t) {
                                  log.AutoWriteLog();
                                  station_.refreshStatus();
                              });

    // Last, once everything it may reach is set.
    station_.startListener();
    notifyServiceManager();
    return true;
}

// Under systemd: ready now that requests are served; and pinged from this thread's own timer,
// so that a window thread stuck (in a serial write, say) misses its pings and is restarted.
void CTalvaneDlg::notifyServiceManager() {
    NotifyServiceReady();
    const auto timeout = ServiceWatchdogTimeout();
    if (!timeout) return;
    const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout / 2);
    services_.window.setTimer(kServiceWatchdogTimerId, static_cast<std::uint32_t>(std::clamp<std::int64_t>(half.count(), 1, INT32_MAX)),
                              [](std::uint32_t) { NotifyServiceWatchdog(); });
}

// The check of the channels the control file assigns, against the board just opened.
bool CTalvaneDlg::checkChannels() {
    const int inputs = station_.daq()->board.inputLineCount();
    const int outputs = station_.daq()->board.outputLineCount();
    const int code = CheckChannelAssignments(station_.params(), inputs, outputs);
    if (code == 0) return true;
    if (inputs == 0 && outputs == 0) {
        TimedMessageBox(services_.prompt, kNoBoardWarning, ProgramName(), PromptIcon::Warning, kNoBoardMessageMs);
        return true;
    }
    const std::string text = ChannelCheckFailureText(code);
    fatalStartUpError(text + "\nExiting", text + " ... Exiting");
    return false;
}

bool CTalvaneDlg::readControlFile() {
    services_.log.LogLine("Reading parameter file %s", kControlFileName);
    ControlParameters params;
    params.DetailedLog = false;
    const std::string fileName = LocateControlFile();
    if (ReadControlFile(fileName, params, services_.prompt)) {
        station_.setParameters(params);
        return true;
    }
    fatalStartUpError(controlFileFailureText(fileName), controlFileFailureLogLine(fileName));
    return false;
}

// The operator is told, the log is ended and the window's loop is told to end: the
// program stops before the window is shown.
void CTalvaneDlg::fatalStartUpError(const std::string& shown, const std::string& logged) {
    services_.prompt.show(shown, ProgramName(), PromptIcon::Error);
    services_.log.LogLine("%s", logged.c_str());
    services_.log.EndLog(kLogEndName);
    services_.window.quit(kDialogFatal);
}

void CTalvaneDlg::OnOK() {
    services_.log.EndLog(kLogEndName);
    services_.window.quit(kDialogOk);
}

// The log is not ended (no end line, no clipboard copy), so that it still reads as not
// ended; but its pending lines are written, or up to LogWriteFreq of them would be lost.
void CTalvaneDlg::OnCancel() {
    services_.log.FlushLog();
    services_.window.quit(kDialogCancel);
}

}  // namespace talvane
