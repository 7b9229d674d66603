#pragma once
// The station's objects, built over the process's services and owned in one place: the
// command dispatcher, the pointing head, the board, the shutters and relays, the colour wheel,
// the mechanisms, the pulse-driven head, the State report, the manual controls, the listener
// and the status model. Front ends and test rigs reach the station's parts here; the start-up
// sequence (CTalvaneDlg) calls the build steps in its order, between its own log lines.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/station_backends.h"
#include "app/station_ports.h"
#include "app/station_status.h"
#include "commands/dispatcher.h"
#include "commands/ephemeris.h"
#include "config/control_parameters.h"
#include "pointing/pointing_head.h"

namespace talvane {

class CMessageArea;
class ColourWheel;
class ManualControls;
class Mechanisms;
class MessageListener;
class OperatorPrompt;
class PreciseTimerService;
class PulseHead;
class ShuttersAndRelays;
class StateReport;
class StationLog;
class WindowThread;
class WindowView;
struct DataAcquisition;

// The process-wide objects the station works through; each must outlive the Station.
struct StationServices {
    WindowThread& window;
    WindowView& view;
    OperatorPrompt& prompt;
    StationLog& log;
    CMessageArea& area;
    StationBackends& backends;
    PreciseTimerService& preciseTimer;
};

class Station {
public:
    explicit Station(StationServices services);
    // Stops the listener: the window's loop must have ended first, or a listener blocked in
    // its hand-off would never return.
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // ---- build steps, in the order of the start-up sequence ----
    // The control file's values; the station's parts read them from here on.
    void setParameters(const ControlParameters& params);
    // What is real and what is simulated, also given to the status.
    const std::vector<BackendStatus>& describeBackends();
    // The board's operations; the board itself is opened by openBoard.
    void createBoard(bool hiresAvailable, std::int64_t hiresFrequency);
    // The pulse-driven head's steps and the State report, on the board's operations.
    void startPointingReports();
    void connectShuttersAndRelays();
    // Opens the board and plugs its digital requests into the dispatcher.
    void openBoard();
    // The colour wheel (opened only when the station has one) and the mechanisms.
    void startMechanisms();
    // Last, once everything a request may reach is set.
    void startListener();

    // ---- at run time, on the window thread ----
    // The log file (a new day, a request) and the link to the suite, which change without
    // telling anyone.
    void refreshStatus();
    // The window's WM_USER + 1: a step of the pulse-driven head, once it exists.
    void stepPulseHead(std::intptr_t counterTimer);

    // ---- the parts ----
    const ControlParameters& params() const { return params_; }
    // Empty until describeBackends.
    const std::vector<BackendStatus>& backendSummary() const { return backendSummary_; }
    CommandDispatcher& dispatcher() { return dispatcher_; }
    PointingHead& pointing() { return pointing_; }
    Ephemeris& ephemeris() { return ephemeris_; }
    // The handlers of the window's manual controls.
    ManualControls& manual() { return *manual_; }
    StatusModel& status() { return status_; }
    const StatusModel& status() const { return status_; }
    // Null until the control file has been read and the part built.
    DataAcquisition* daq() { return daq_.get(); }
    ShuttersAndRelays* shutters() { return shutters_.get(); }
    ColourWheel* colourWheel() { return wheel_.get(); }
    Mechanisms* mechanisms() { return mechanisms_.get(); }
    const MessageListener* listener() const { return listener_.get(); }

private:
    StationServices services_;
    ControlParameters params_;
    std::vector<BackendStatus> backendSummary_;
    StatusModel status_;
    // The ports every device reaches the outside through.
    AreaCompletionPort completion_;
    WindowStationEvents events_;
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
