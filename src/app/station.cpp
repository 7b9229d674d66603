/*
 * Builds and owns the station's parts and wires them together. The constructor wires the
 * dispatcher, pointing head, ephemeris and manual controls from default parameters. The later
 * build steps store the control file's values, then create the board, the board-dependent parts,
 * the colour wheel and the mechanisms into owning pointers, plugging each into the dispatcher.
 * createBoard must run before startPointingReports, connectShuttersAndRelays, openBoard and
 * startMechanisms, because each of these dereferences daq_. Callbacks handed out before a part
 * exists capture this and check the pointer at call time, so they do nothing or give null until
 * that part is built.
 */
#include "app/station.h"

#include <utility>

#include "app/manual_controls.h"
#include "app/window_view.h"
#include "commands/colour_wheel.h"
#include "commands/digital_io_requests.h"
#include "commands/mechanisms.h"
#include "commands/shutters_relays.h"
#include "commands/state_report.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "messaging/listener.h"
#include "messaging/message_area.h"
#include "platform/window_thread.h"
#include "pointing/pulse_head.h"

namespace talvane {

// Members are built in declaration order, not in the order of this list: status_ before events_,
// which takes it, and params_ before pointing_. Because params_ is still default-constructed here,
// the pointing and manual settings hold defaults until setParameters replaces them.
Station::Station(StationServices services)
    : services_(services),
      status_(services.window.clock()),
      completion_(services.area),
      events_(status_, services.view),
      dispatcher_(services.area, services.log, services.window.clock()),
      pointing_(services.window, services.log, completion_, events_, PointingHeadSettings::from(params_)),
      ephemeris_(services.area, services.prompt, events_, services.log, services.window.clock()) {
    dispatcher_.setOperation(MessageOp::PointingHead, [this](CMessage& m) { pointing_.onPointingHeadRequest(m); });
    dispatcher_.setHomeSkyScan([this](int mode) { return pointing_.HomeSkyScan(mode != 0); });
    AttachEphemeris(dispatcher_, ephemeris_);
    // The lambdas read daq_ and wheel_ on each call rather than capturing them now, so the manual
    // controls reach the board and wheel built later, and get null before that.
    ManualOps ops = BindManualOps([this] { return daq_.get(); }, [this] { return wheel_.get(); }, pointing_);
    // This replaces the filterLinesSet hook from BindManualOps. It checks mechanisms_ because that
    // exists only after startMechanisms.
    ops.filterLinesSet = [this](int value) {
        if (mechanisms_) mechanisms_->FilterLinesSet(value);
    };
    manual_ = std::make_unique<ManualControls>(services_.view, services_.prompt, services_.log, services_.window,
                                               ManualSettings::from(params_), std::move(ops));
}

// The listener is stopped explicitly, before any other member is destroyed, since a request it
// still hands off could reach the other parts.
Station::~Station() {
    if (listener_) listener_->stop();
}

namespace {

// Names are copied only up to kMaxShutters and kMaxRelays, even when the file's count is larger.
DispatcherSettings dispatcherSettings(const ControlParameters& params) {
    DispatcherSettings settings;
    settings.phType = params.PHType;
    settings.stationLatitude = params.stationLatitude;
    settings.stationLongitude = params.stationLongitude;
    settings.stationHeight = params.stationHeight;
    settings.filterType = params.FilterType;
    settings.filtSlots = params.FiltSlots;
    settings.maxWaitFilt = params.MaxWait_Filt;
    for (int i = 0; i < params.ShutterName.count && i < kMaxShutters; ++i)
        settings.shutterNames.push_back(params.ShutterName.entries[static_cast<std::size_t>(i)].name);
    for (int i = 0; i < params.RelayName.count && i < kMaxRelays; ++i)
        settings.relayNames.push_back(params.RelayName.entries[static_cast<std::size_t>(i)].name);
    return settings;
}

}  // namespace

void Station::setParameters(const ControlParameters& params) {
    // params_ is stored first because every from(params_) below reads the member, not the
    // argument.
    params_ = params;
    pointing_.setSettings(PointingHeadSettings::from(params_));
    manual_->setSettings(ManualSettings::from(params_));
    pointing_.state().azimuthOffset = params_.AzCorr;
    // zenithSign is reset to 1 on each call, while the azimuth offset follows AzCorr.
    pointing_.state().zenithSign = 1;
    dispatcher_.setSettings(dispatcherSettings(params_));
    const FittedMechanisms fitted = FittedMechanisms::from(params_);
    status_.setFitted(Mechanism::Filter, fitted.filter);
    status_.setFitted(Mechanism::Scene, fitted.scene);
    status_.setFitted(Mechanism::Extender, fitted.extender);
    status_.setFitted(Mechanism::ColourWheel, fitted.colourWheel);
}

// The summary is rebuilt on every call, and the status gets each piece with its state. The
// returned reference stays valid until the next call.
const std::vector<BackendStatus>& Station::describeBackends() {
    backendSummary_ = services_.backends.describe(params_);
    std::vector<std::pair<std::string, std::string>> backends;
    for (const BackendStatus& s : backendSummary_) backends.emplace_back(s.piece, s.state());
    status_.setBackends(std::move(backends));
    return backendSummary_;
}

void Station::createBoard(bool hiresAvailable, std::int64_t hiresFrequency) {
    daq_ = std::make_unique<DataAcquisition>(services_.backends.daqLibrary(params_), services_.log,
                                             services_.window, services_.preciseTimer);
    // The counters' external clocks and the high-resolution counter are set before any part that
    // runs pulse trains is built on daq_->trains.
    daq_->trains.SetExternalClocks(params_);
    daq_->trains.setHighResCounter(hiresAvailable, hiresFrequency);
}

void Station::startPointingReports() {
    pulseHead_ = std::make_unique<PulseHead>(PulseHeadSettings::from(params_), pointing_.state(), daq_->analog,
                                             daq_->trains, services_.window, completion_, events_, services_.log);
    // The State report reads the head through pointing_.head(), and its events are set before it
    // is attached, so requests dispatched to it can already report.
    stateReport_ = std::make_unique<StateReport>(StateReportSettings::from(params_), pointing_.state(),
                                                 daq_->digital, daq_->analog, pointing_.head(), services_.log);
    stateReport_->setEvents(&events_);
    AttachStateReport(dispatcher_, *stateReport_);
}

void Station::connectShuttersAndRelays() {
    shutters_ = std::make_unique<ShuttersAndRelays>(ShuttersAndRelaysSettings::from(params_),
                                                    services_.backends.piUsbLibrary(), *daq_, events_,
                                                    services_.window, services_.log);
    // Initialised before it is attached, so no dispatched request reaches shutters or relays that
    // were never set up.
    shutters_->InitShuttersAndRelays();
    AttachShuttersAndRelays(dispatcher_, *shutters_);
}

void Station::openBoard() {
    // Digital requests are plugged in only after the board is opened.
    daq_->board.InitDaqBoard();
    AttachDigitalIo(dispatcher_, *daq_);
}

void Station::startMechanisms() {
    wheel_ = std::make_unique<ColourWheel>(services_.backends.filterWheelLibrary(params_), services_.log);
    wheel_->setEvents(&events_);
    // Only a colour wheel station (FilterType 4) opens the wheel; for the others the object exists
    // but is never initialised.
    if (params_.FilterType == 4) wheel_->FilterWheelInit();
    // The operator sees where the wheel stands before ever asking. Only the current position:
    // a requested position set here would move the wheel.
    if (wheel_->wheelCount() > 0)
        services_.view.setFieldText(ctl::kWheelCurrent, std::to_string(wheel_->lastKnownPosition(0)));
    // Mechanisms keeps a reference to *wheel_, so the wheel must be built first and must live as
    // long as it does.
    mechanisms_ = std::make_unique<Mechanisms>(MechanismsSettings::from(params_), *daq_, services_.window,
                                               completion_, services_.log, *wheel_);
    mechanisms_->setEvents(&events_);
    mechanisms_->attachTo(dispatcher_);
    // A colour wheel station whose wheel was not found has none.
    if (params_.FilterType == 4 && wheel_->wheelCount() == 0) status_.setFitted(Mechanism::ColourWheel, false);
    // Every read of all the inputs (the button, DigitalIn, State) shows where the filter is.
    daq_->digital.setInputsRead([this](int bits, int lines) {
        if (mechanisms_) mechanisms_->InputsRead(bits, lines);
    });
}

void Station::startListener() {
    // Built last, so every part a request may reach already exists when messages start arriving.
    listener_ = std::make_unique<MessageListener>(services_.area, services_.window, services_.log);
    listener_->start();
}

void Station::refreshStatus() {
    // Both values are read again on each call, since the log file and the attachment can change
    // without any notice.
    const LogFiles files = services_.log.files();
    status_.setLogFile(files.directory, files.fileName);
    status_.setAttached(services_.area.IsAttached());
}

void Station::stepPulseHead(std::intptr_t counterTimer) {
    // Before startPointingReports there is no pulse head, and the step is ignored.
    if (pulseHead_) pulseHead_->PulseHeadStep(counterTimer);
}

}  // namespace talvane
