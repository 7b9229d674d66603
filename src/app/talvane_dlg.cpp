#include "app/talvane_dlg.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "app/channel_check.h"
#include "app/manual_controls.h"
#include "app/startup.h"
#include "app/station_backends.h"
#include "commands/colour_wheel.h"
#include "commands/digital_io_requests.h"
#include "commands/mechanisms.h"
#include "commands/shutters_relays.h"
#include "commands/state_report.h"
#include "pointing/motion_supervision.h"
#include "pointing/pulse_head.h"
#include "daq/data_acquisition.h"
#include "suite/version.h"
#include "app/window_view.h"
#include "config/control_file.h"
#include "config/station_settings.h"
#include "platform/operator_prompt.h"
#include "log/station_log.h"
#include "messaging/listener.h"
#include "messaging/message_area.h"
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
    : services_(services),
      status_(services.window.clock()),
      dispatcher_(services.area, services.log, services.window.clock()),
      pointing_(services.window, services.view, services.log, services.area, params_),
      ephemeris_(services.area, services.prompt, services.view, services.log, services.window.clock()) {
    dispatcher_.setOperation(MessageOp::PointingHead, [this](CMessage& m) { pointing_.onPointingHeadRequest(m); });
    dispatcher_.setHomeSkyScan([this](int mode) { return pointing_.HomeSkyScan(mode != 0); });
    AttachEphemeris(dispatcher_, ephemeris_);
    pointing_.setStatus(&status_);
    manual_ = std::make_unique<ManualControls>(
        services_.view, services_.prompt, services_.log, services_.window, params_,
        BindManualOps([this] { return daq_.get(); }, [this] { return wheel_.get(); }, pointing_));
}

CTalvaneDlg::~CTalvaneDlg() {
    // A listener blocked in its hand-off is released only once the window's loop has ended;
    // make sure it has (the first result stands), or stopping the listener would wait forever.
    services_.window.quit(kDialogCancel);
    if (listener_) listener_->stop();
}

void CTalvaneDlg::OnMessage(unsigned msg, std::intptr_t wParam, std::intptr_t) {
    if (msg == WM_USER) {
        dispatcher_.onWmUser();
        refreshStatus();  // a request may have moved the log to another file or directory
    } else if (msg == kPulseHeadStepMessage && pulseHead_) {
        pulseHead_->PulseHeadStep(static_cast<int>(wParam));
    }
}

void CTalvaneDlg::OnReferenceSelected(int body) {
    referenceBody_ = body;
    if (body != 0) ephemeris_.RequestEphemeris(body);
}

DispatcherSettings CTalvaneDlg::dispatcherSettings() const {
    DispatcherSettings settings;
    settings.phType = params_.PHType;
    settings.stationLatitude = params_.stationLatitude;
    settings.stationLongitude = params_.stationLongitude;
    settings.stationHeight = params_.stationHeight;
    settings.filterType = params_.FilterType;
    settings.filtSlots = params_.FiltSlots;
    settings.maxWaitFilt = params_.MaxWait_Filt;
    for (int i = 0; i < params_.ShutterName.count && i < kMaxShutters; ++i)
        settings.shutterNames.push_back(params_.ShutterName.entries[static_cast<std::size_t>(i)].name);
    for (int i = 0; i < params_.RelayName.count && i < kMaxRelays; ++i)
        settings.relayNames.push_back(params_.RelayName.entries[static_cast<std::size_t>(i)].name);
    return settings;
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
    status_.setSimulated(services_.backends.anySimulated());
    refreshStatus();
    status_.setSink(&view);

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
    for (const std::string& line : StationSettingsReport(params_)) log.LogLine("%s", line.c_str());
    backendSummary_ = services_.backends.describe(params_);
    std::vector<std::pair<std::string, std::string>> backends;
    for (const BackendStatus& s : backendSummary_) {
        log.LogLine("%s", s.line().c_str());
        backends.emplace_back(s.piece, s.state());
    }
    status_.setBackends(std::move(backends));
    pointing_.state().azimuthOffset = params_.AzCorr;
    pointing_.state().zenithSign = 1;
    if (params_.DisableHRPC != 0) hiresAvailable_ = false;
    dispatcher_.setSettings(dispatcherSettings());
    createBoard();
    startPointingReports();
    connectShuttersAndRelays();
    manual_->showValues();
    if (!startBoard()) return true;
    if (params_.PHType == 1) log.LogLine("SkyScan initialization result=%d", pointing_.InitSkyScan());
    startMechanisms();

    logWriteFreq_ = EffectiveLogWriteFreq(params_.LogWriteFreq);
    log.LogLine("Talvane log will be written every %d msec", logWriteFreq_);
    services_.window.setTimer(kLogWriteTimerId, static_cast<std::uint32_t>(logWriteFreq_),
                              [this, &log](std::uint32_t) {
                                  log.AutoWriteLog();
                                  refreshStatus();
                              });

    // Last, once everything it may reach is set.
    listener_ = std::make_unique<MessageListener>(services_.area, services_.window, log);
    listener_->start();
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

// What may change without telling anyone: the log file (a new day, a request) and the link
// to the suite; looked at after each request and on each periodic log write.
void CTalvaneDlg::refreshStatus() {
    const LogFiles files = services_.log.files();
    status_.setLogFile(files.directory, files.fileName);
    status_.setAttached(services_.area.IsAttached());
}

// The board's operations exist from here on; the board itself is opened by startBoard.
void CTalvaneDlg::createBoard() {
    daq_ = std::make_unique<DataAcquisition>(services_.backends.daqLibrary(params_), services_.log,
                                             services_.window, services_.preciseTimer);
    daq_->trains.SetExternalClocks(params_);
    daq_->trains.setHighResCounter(hiresAvailable_, hiresFrequency_);
}

// The pulse-driven head's steps and the State report work on the board's operations.
void CTalvaneDlg::startPointingReports() {
    pulseHead_ = std::make_unique<PulseHead>(params_, pointing_.state(), daq_->analog, daq_->trains, services_.window,
                                             services_.area, services_.log);
    stateReport_ = std::make_unique<StateReport>(params_, pointing_.state(), daq_->digital, daq_->analog,
                                                 pointing_.head(), services_.log);
    pulseHead_->setStatus(&status_);
    stateReport_->setStatus(&status_);
    AttachStateReport(dispatcher_, *stateReport_);
}

void CTalvaneDlg::connectShuttersAndRelays() {
    shutters_ = std::make_unique<ShuttersAndRelays>(params_, services_.backends.piUsbLibrary(), *daq_,
                                                    services_.view, services_.window, services_.log);
    shutters_->InitShuttersAndRelays();
    AttachShuttersAndRelays(dispatcher_, *shutters_);
}

// The board, and the check of the channels the control file assigns.
bool CTalvaneDlg::startBoard() {
    daq_->board.InitDaqBoard();
    AttachDigitalIo(dispatcher_, *daq_);

    const int inputs = daq_->board.inputLineCount();
    const int outputs = daq_->board.outputLineCount();
    const int code = CheckChannelAssignments(params_, inputs, outputs);
    if (code == 0) return true;
    if (inputs == 0 && outputs == 0) {
        TimedMessageBox(services_.prompt, kNoBoardWarning, ProgramName(), PromptIcon::Warning, kNoBoardMessageMs);
        return true;
    }
    const std::string text = ChannelCheckFailureText(code);
    fatalStartUpError(text + "\nExiting", text + " ... Exiting");
    return false;
}

// The colour wheel (opened only when the station has one) and the mechanisms' operations.
void CTalvaneDlg::startMechanisms() {
    wheel_ = std::make_unique<ColourWheel>(services_.backends.filterWheelLibrary(params_), services_.log);
    wheel_->setStatus(&status_);
    if (params_.FilterType == 4) wheel_->FilterWheelInit();
    // The operator sees where the wheel stands before ever asking. Only the current position:
    // a requested position set here would move the wheel.
    if (wheel_->wheelCount() > 0)
        services_.view.setFieldText(ctl::kWheelCurrent, std::to_string(wheel_->lastKnownPosition(0)));
    mechanisms_ = std::make_unique<Mechanisms>(params_, *daq_, services_.window, services_.area, services_.log,
                                               *wheel_);
    mechanisms_->setStatus(&status_);
    mechanisms_->attachTo(dispatcher_);
}

bool CTalvaneDlg::readControlFile() {
    services_.log.LogLine("Reading parameter file %s", kControlFileName);
    params_.DetailedLog = false;
    const std::string fileName = LocateControlFile();
    if (ReadControlFile(fileName, params_, services_.prompt)) return true;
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
