/*
 * Chooses what stands behind each piece of the station and tells the operator. SimulatedBackends
 * builds its simulated station, simulated USB devices and wheel lazily, on the first request for
 * each. A board or USB library handed in through useBoardLibrary or useUsbLibrary is returned
 * instead of the simulation for that piece. describe() derives the four-entry summary from those
 * same choices; it builds no simulation but does load the FLI library when the wheel is Fli. The
 * free functions pick the library file to load, turn the summary into operator lines, and build
 * the --require-real refusal from the needed pieces that are not real.
 */
#include "app/station_backends.h"

#include "vendor/fli_filter_wheel.h"
#include "vendor/loaded_daq_library.h"
#include "vendor/loaded_piusb_library.h"
#include "sim/sim_filter_wheel.h"
#include "sim/sim_piusb.h"
#include "sim/simulated_station.h"
#include "platform/serial_port.h"

namespace talvane {

namespace {

// PHType values from the control file: 0 is the pulse-driven head on the board, 1 a SkyScan head
// on its own serial port, 2 no head; describe() reports any other value as an unknown head type.
constexpr int kPulseDrivenHead = 0;  // PHType
constexpr int kSkyScanHead = 1;
constexpr int kNoHead = 2;
// The FilterType value that makes the colour wheel needed; for any other value the wheel is listed
// as not used.
constexpr int kColourWheelFilter = 4;  // FilterType

const char* kindText(BackendStatus::Kind kind) {
    switch (kind) {
        case BackendStatus::Kind::Real: return "real";
        case BackendStatus::Kind::Simulated: return "simulated";
        case BackendStatus::Kind::Missing: return "missing";
        case BackendStatus::Kind::None: return "none";
    }
    // Reached only for a value outside the four enumerators, such as one made by an out-of-range
    // cast.
    return "?";
}

}  // namespace

// Example: kind Simulated, detail "TalvaneSim.txt", needed false gives "simulated
// (TalvaneSim.txt); not used by this control file".
std::string BackendStatus::state() const {
    std::string text = kindText(kind);
    if (!detail.empty()) text += " (" + detail + ")";
    if (!needed) text += "; not used by this control file";
    return text;
}

std::string BackendStatus::line() const { return piece + ": " + state(); }

// Cases are checked in this order. A real piece with a version but no file is linked into the
// build. No file otherwise yields empty, meaning nothing to report. A file on a piece that is not
// real was found but not used. Otherwise it is a real loaded file, with "no version text" when the
// version is empty.
std::string BackendStatus::libraryLine() const {
    const std::string version = libraryVersion.empty() ? "no version text" : "version " + libraryVersion;
    if (kind == Kind::Real && libraryFile.empty() && !libraryVersion.empty()) return "built in, " + version;
    if (libraryFile.empty()) return {};
    if (kind != Kind::Real) return "found at " + libraryFile + ", not used";
    return "loaded from " + libraryFile + ", " + version;
}

// An explicit name wins even when a simulation file is in use. With named empty and
// simulationFileUsed true, the result is empty, which selects the simulated board.
std::string BoardLibraryToLoad(const std::string& named, bool simulationFileUsed) {
    if (!named.empty()) return named;
    if (simulationFileUsed) return {};
    return defaultBoardLibraryName();
}

std::string UsbLibraryToLoad(const std::string& named, bool simulationFileUsed) {
    if (!named.empty()) return named;
    if (simulationFileUsed) return {};
    return defaultUsbLibraryName();
}

// Pieces the control file does not use are skipped, and so is Kind::None. A station with no
// pointing head, or an unknown head type, therefore never appears here.
std::vector<BackendStatus> NotRealButNeeded(const std::vector<BackendStatus>& summary) {
    std::vector<BackendStatus> pieces;
    for (const BackendStatus& s : summary)
        if (s.needed && s.kind != BackendStatus::Kind::Real && s.kind != BackendStatus::Kind::None)
            pieces.push_back(s);
    return pieces;
}

// Empty lets start-up proceed. Otherwise the text is a header line followed by one indented
// BackendStatus::line() per piece.
std::string RequireRealRefusal(const std::vector<BackendStatus>& summary) {
    const std::vector<BackendStatus> pieces = NotRealButNeeded(summary);
    if (pieces.empty()) return {};
    std::string text = "talvane: --require-real: not started, because the control file needs pieces that would not be "
                       "real:\n";
    for (const BackendStatus& s : pieces) text += "    " + s.line() + "\n";
    return text;
}

SimulatedBackends::SimulatedBackends(SimulationSettings settings, const Clock& clock, Wheel wheel,
                                     std::string simulationFile, std::string fliLibrary)
    : settings_(std::move(settings)),
      clock_(clock),
      wheel_(wheel),
      simulationFile_(std::move(simulationFile)),
      fliLibraryPath_(std::move(fliLibrary)) {}

// Loads on first call and keeps the result; fli_ is mutable so that const describe() can trigger
// the load. filterWheelLibrary() reuses the same record.
FliWheelLibrary& SimulatedBackends::fli() const {
    if (!fli_) fli_ = std::make_unique<FliWheelLibrary>(makeFliFilterWheel(fliLibraryPath_));
    return *fli_;
}

// Entries are pushed in a fixed order: board, USB, colour wheel, head link. The pulse-driven head
// entry copies summary.front().kind, which relies on the board coming first.
std::vector<BackendStatus> SimulatedBackends::describe(const ControlParameters& params) const {
    using Kind = BackendStatus::Kind;
    const std::string simulated = simulationFile_.empty() ? "built-in defaults" : simulationFile_;
    std::vector<BackendStatus> summary;
    // A board library handed in but not real (for example lacking a call) is Missing, and its
    // detail carries the reason.
    if (board_)
        summary.push_back({"Board", board_->real ? Kind::Real : Kind::Missing, board_->detail, true, board_->file,
                           board_->version});
    else
        summary.push_back({"Board", Kind::Simulated, simulated, true});
    // USB is needed only when the control file names at least one shutter or relay.
    const bool usbNeeded = params.ShutterName.count > 0 || params.RelayName.count > 0;
    if (usb_)
        summary.push_back({"USB shutters and relays", usb_->real ? Kind::Real : Kind::Missing, usb_->detail, usbNeeded,
                           usb_->file});
    else
        summary.push_back({"USB shutters and relays", Kind::Simulated, simulated, usbNeeded});
    const bool wheelNeeded = params.FilterType == kColourWheelFilter;
    // With Wheel::Fli this calls fli(), which loads the library now, so the line can say whether
    // it was found.
    if (wheel_ == Wheel::Simulated)
        summary.push_back({"Colour wheel", Kind::Simulated, simulated, wheelNeeded});
    else
        summary.push_back({"Colour wheel", fli().real ? Kind::Real : Kind::Missing, fli().detail, wheelNeeded,
                           fli().file, fli().version});
    // The pulse-driven head is driven and read through the board; SkyScan heads have a serial
    // link of their own (skyscan-sim's pseudo-terminal counts as a device: it cannot be told apart).
    if (params.PHType == kPulseDrivenHead && board_)
        summary.push_back({"Pointing head link", summary.front().kind, "pulse-driven head on the board", true});
    else if (params.PHType == kPulseDrivenHead)
        summary.push_back({"Pointing head link", Kind::Simulated, "pulse-driven head on the simulated board", true});
    else if (params.PHType == kSkyScanHead)
        summary.push_back({"Pointing head link", Kind::Real, "serial port " + serialPortNameUsed(params.PHCommPort), true});
    else if (params.PHType == kNoHead)
        summary.push_back({"Pointing head link", Kind::None, "no pointing head", false});
    else
        summary.push_back({"Pointing head link", Kind::None, "unknown head type " + std::to_string(params.PHType), false});
    return summary;
}

SimulatedBackends::~SimulatedBackends() = default;

// The station is made once. Later calls with other parameters keep the first station, since the
// simulation wires itself from the control file it was first given.
void SimulatedBackends::make(const ControlParameters& params) {
    if (!station_) station_ = makeSimulatedStation(settings_, params, clock_);
}

void SimulatedBackends::useBoardLibrary(BoardLibrary board) { board_ = std::make_unique<BoardLibrary>(std::move(board)); }

// A handed-in board library takes precedence on every call. In that case the simulated station is
// never made and station() stays null.
DaqLibrary& SimulatedBackends::daqLibrary(const ControlParameters& params) {
    if (board_) return *board_->library;
    make(params);
    return station_->daq();
}

}  // namespace talvane

namespace talvane {

// piUsbLibrary() checks usb_ before the simulation on every call, so this takes effect even after
// a simulated instance exists.
void SimulatedBackends::useUsbLibrary(UsbLibrary usb) { usb_ = std::make_unique<UsbLibrary>(std::move(usb)); }

PiUsbLibrary& SimulatedBackends::piUsbLibrary() {
    if (usb_) return *usb_->library;
    // The simulated USB devices need only the settings and the clock, not the control file.
    if (!piUsb_) piUsb_ = makeSimulatedPiUsb(settings_, clock_);
    return *piUsb_;
}

}  // namespace talvane

namespace talvane {

// Made once. For Fli, the library object is moved out of fli_ into wheelLibrary_, while fli_ keeps
// the real, detail, file and version fields that describe() still reads.
FilterWheelLibrary& SimulatedBackends::filterWheelLibrary(const ControlParameters& params) {
    if (!wheelLibrary_)
        wheelLibrary_ = wheel_ == Wheel::Fli ? std::move(fli().library) : makeSimulatedFilterWheel(settings_, params, clock_);
    return *wheelLibrary_;
}

}  // namespace talvane
