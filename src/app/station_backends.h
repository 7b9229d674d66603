#pragma once
// What stands behind the station code: the board, USB and colour-wheel libraries. The
// simulated station is the default; real backends replace a piece each (the board, the USB
// devices and the FLI wheel through their libraries loaded at run time).
// Backends are made once the control file is read, because the simulation wires itself from it.

#include <memory>
#include <string>
#include <vector>

#include "vendor/filter_wheel_library.h"
#include "vendor/piusb_library.h"
#include "config/control_parameters.h"
#include "vendor/daq_library.h"
#include "platform/clock.h"
#include "sim/simulation_settings.h"

namespace talvane {

struct BoardLibrary;
struct UsbLibrary;
struct FliWheelLibrary;
class SimulatedPiUsb;
class SimulatedStation;

// What stands behind one piece of the station, as the operator is told at start-up.
struct BackendStatus {
    enum class Kind { Real, Simulated, Missing, None };
    std::string piece;   // "Board", "USB shutters and relays", "Colour wheel", "Pointing head link"
    Kind kind = Kind::Simulated;
    std::string detail;  // the library or device; the simulation file; why it is missing
    bool needed = true;  // the control file uses it
    // For a piece behind a vendor library: the file the system loaded (empty when it found
    // none), and the library's version text (empty when it gives none).
    std::string libraryFile{};
    std::string libraryVersion{};

    // "Board: simulated (TalvaneSim.txt)", "Colour wheel: real (libfli 1.104); not used by ..."
    std::string line() const;
    // Where a library was loaded, which copy and what version, for --check-config:
    // "loaded from C:\Station\OLDAAPI32.dll, version Open Layers 7.8.5", "found at ..., not used"
    // (a library lacking a call), "built in, version ..." (linked in); empty when none was found.
    std::string libraryLine() const;
    // The line without the piece: "simulated (TalvaneSim.txt)".
    std::string state() const;
};

// The board library to load, or empty for the simulated board: the one named on the command
// line; else none when a simulation file is used (the station's TalvaneSim.txt, or --sim);
// else the build's own (defaultBoardLibraryName(): the vendor's on Windows, none on Linux).
std::string BoardLibraryToLoad(const std::string& named, bool simulationFileUsed);
// The same rule for the USB shutters' and relays' library (defaultUsbLibraryName()).
std::string UsbLibraryToLoad(const std::string& named, bool simulationFileUsed);

// The pieces the control file needs that will not be real; empty when all are.
std::vector<BackendStatus> NotRealButNeeded(const std::vector<BackendStatus>& summary);

// What --require-real says when it refuses to start; empty when nothing is refused.
std::string RequireRealRefusal(const std::vector<BackendStatus>& summary);

class StationBackends {
public:
    virtual ~StationBackends() = default;
    // The board library for the station the control file describes; the same one on every call.
    virtual DaqLibrary& daqLibrary(const ControlParameters& params) = 0;
    // The USB shutters' and relays' library.
    virtual PiUsbLibrary& piUsbLibrary() = 0;
    // The colour filter wheels' library.
    virtual FilterWheelLibrary& filterWheelLibrary(const ControlParameters& params) = 0;
    // What each piece is for the station the control file describes, in a fixed order (board,
    // USB shutters and relays, colour wheel, pointing head link), without opening anything.
    virtual std::vector<BackendStatus> describe(const ControlParameters& params) const = 0;
    // Whether any of them is a simulation: the window then says so in its status line.
    virtual bool anySimulated() const { return false; }
};

class SimulatedBackends : public StationBackends {
public:
    enum class Wheel { Simulated, Fli };
    // The clock must outlive the backends. simulationFile names where the settings came from
    // (empty: built-in defaults), for the operator. fliLibrary names the FLI library to load
    // for Wheel::Fli (empty: the build's own); it is loaded when first needed.
    SimulatedBackends(SimulationSettings settings, const Clock& clock, Wheel wheel = Wheel::Simulated,
                      std::string simulationFile = {}, std::string fliLibrary = {});
    ~SimulatedBackends() override;
    DaqLibrary& daqLibrary(const ControlParameters& params) override;
    PiUsbLibrary& piUsbLibrary() override;
    FilterWheelLibrary& filterWheelLibrary(const ControlParameters& params) override;
    std::vector<BackendStatus> describe(const ControlParameters& params) const override;
    // The board and the USB devices are always simulated here.
    bool anySimulated() const override { return true; }
    // Null until the control file has been read.
    SimulatedStation* station() { return station_.get(); }
    // The board through a loaded library (found or missing) in place of the simulated one.
    void useBoardLibrary(BoardLibrary board);
    // The USB shutters and relays through a loaded library (found or missing).
    void useUsbLibrary(UsbLibrary usb);

private:
    void make(const ControlParameters& params);
    FliWheelLibrary& fli() const;

    SimulationSettings settings_;
    const Clock& clock_;
    Wheel wheel_;
    std::string simulationFile_;
    std::unique_ptr<SimulatedStation> station_;
    std::string fliLibraryPath_;
    // Loaded by the first describe() or filterWheelLibrary(), so that the summary line can say
    // whether the library is there.
    mutable std::unique_ptr<FliWheelLibrary> fli_;
    std::unique_ptr<FilterWheelLibrary> wheelLibrary_;
    std::unique_ptr<SimulatedPiUsb> piUsb_;
    std::unique_ptr<BoardLibrary> board_;  // null: the simulated board
    std::unique_ptr<UsbLibrary> usb_;      // null: the simulated USB devices
};

}  // namespace talvane
