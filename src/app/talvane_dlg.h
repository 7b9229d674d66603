#pragma once
// The main window's logic, independent of any widget toolkit: the start-up sequence that
// runs while the window initialises, OK and Cancel, and the members the window owns.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/station_backends.h"
#include "commands/dispatcher.h"
#include "commands/ephemeris.h"
#include "config/control_parameters.h"
#include "pointing/pointing_head.h"
#include "platform/clock.h"
#include "app/station_status.h"

namespace talvane {

class CMessageArea;
class MessageListener;
class OperatorPrompt;
class PreciseTimerService;
struct DataAcquisition;
class ShuttersAndRelays;
class ColourWheel;
class Mechanisms;
class ManualControls;
class PulseHead;
class StateReport;
class StationLog;
class WindowThread;
class WindowView;

// Results with which the window's loop ends.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;
constexpr int kDialogFatal = -1;  // a start-up error ended the program

constexpr std::uint32_t kLogWriteTimerId = 1;
// Above every id the board's and the mechanisms' timers make.
constexpr std::uint32_t kServiceWatchdogTimerId = 0x01000000;

// The process-wide objects that outlive the window, and what the window is given by the
// front end that shows it.
struct DlgServices {
    WindowThread& window;
    WindowView& view;
    OperatorPrompt& prompt;
    StationLog& log;
    CMessageArea& area;
    StationBackends& backends;
    PreciseTimerService& preciseTimer;
    int startupDelay = 0;
};

class CTalvaneDlg {
public:
    explicit CTalvaneDlg(DlgServices services);
    ~CTalvaneDlg();
    CTalvaneDlg(const CTalvaneDlg&) = delete;
    CTalvaneDlg& operator=(const CTalvaneDlg&) = delete;

    // Runs the start-up sequence; a fatal error quits the window's loop with kDialogFatal.
    bool OnInitDialog();
    // OK button and Enter: the log is ended, then the window closes.
    void OnOK();
    // Cancel, Escape and the close box: the pending lines are written to the log file and
    // the window closes; the log is not ended.
    void OnCancel();
    // The window's handler of posted and sent messages.
    void OnMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
    // Selection change of the reference list: the body's number, 0 when nothing is selected.
    void OnReferenceSelected(int body);

    int startupDelay() const { return services_.startupDelay; }
    const LocalTime& logStartTime() const { return logStartTime_; }
    bool hiresAvailable() const { return hiresAvailable_; }
    std::int64_t hiresFrequency() const { return hiresFrequency_; }
    int referenceBody() const { return referenceBody_; }
    int logWriteFreq() const { return logWriteFreq_; }
    const ControlParameters& params() const { return params_; }
    // What is real and what is simulated, as logged after the settings report; empty until
    // the control file has been read.
    const std::vector<BackendStatus>& backendSummary() const { return backendSummary_; }
    CommandDispatcher& dispatcher() { return dispatcher_; }
    const MessageListener* listener() const { return listener_.get(); }
    // Null until the control file has been read.
    DataAcquisition* daq() { return daq_.get(); }
    ShuttersAndRelays* shutters() { return shutters_.get(); }
    ColourWheel* colourWheel() { return wheel_.get(); }
    Mechanisms* mechanisms() { return mechanisms_.get(); }
    Ephemeris& ephemeris() { return ephemeris_; }
    // The handlers of the window's manual controls.
    ManualControls& manual() { return *manual_; }
    PointingHead& pointing() { return pointing_; }
    const StatusModel& status() const { return status_; }

private:
    void fillReferenceList();
    bool readControlFile();
    void fatalStartUpError(const std::string& shown, const std::string& logged);
    DispatcherSettings dispatcherSettings() const;
    void createBoard();
    void connectShuttersAndRelays();
    bool startBoard();
    void startMechanisms();
    void startPointingReports();
    void notifyServiceManager();
    void refreshStatus();

    DlgServices services_;
    LocalTime logStartTime_{};
    bool hiresAvailable_ = false;
    std::int64_t hiresFrequency_ = 0;
    int referenceBody_ = 0;
    ControlParameters params_;
    std::vector<BackendStatus> backendSummary_;
    int logWriteFreq_ = 0;  // ms between periodic log writes
    StatusModel status_;
    CommandDispatcher dispatcher_;
    PointingHead pointing_;
    Ephemeris ephemeris_;
    std::unique_ptr<DataAcquisition> daq_;
    std::unique_ptr<ShuttersAndRelays> shutters_;
    std::unique_ptr<ColourWheel> wheel_;
    std::unique_ptr<Mechanisms> mechanisms_;
    std::unique_ptr<PulseHead> pulseHead_;
    std::unique_ptr<StateReport> stateReport_;
    std::unique_ptr<ManualControls> manual_;
    std::unique_ptr<MessageListener> listener_;
};

}  // namespace talvane
