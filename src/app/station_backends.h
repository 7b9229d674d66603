#pragma once
// What stands behind the station code: the board, USB and colour-wheel libraries. The
// simulated station is the default; real backends replace a piece each (the FLI wheel now).
// Backends are made once the control file is read, because the simulation wires itself from it.

#include <memory>

#include "commands/filter_wheel_library.h"
#include "commands/piusb_library.h"
#include "config/control_parameters.h"
#include "daq/daq_library.h"
#include "platform/clock.h"
#include "sim/simulation_settings.h"

namespace talvane {

class SimulatedPiUsb;
class SimulatedStation;

class StationBackends {
public:
    virtual ~StationBackends() = default;
    // The board library for the station the control file describes; the same one on every call.
    virtual DaqLibrary& daqLibrary(const ControlParameters& params) = 0;
    // The USB shutters' and relays' library.
    virtual PiUsbLibrary& piUsbLibrary() = 0;
    // The colour filter wheels' library.
    virtual FilterWheelLibrary& filterWheelLibrary(const ControlParameters& params) = 0;
    // Whether any of them is a simulation: the window then says so in its status line.
    virtual bool anySimulated() const { return false; }
};

class SimulatedBackends : public StationBackends {
public:
    enum class Wheel { Simulated, Fli };
    // The clock must outlive the backends.
    SimulatedBackends(SimulationSettings settings, const Clock& clock, Wheel wheel = Wheel::Simulated);
    ~SimulatedBackends() override;
    DaqLibrary& daqLibrary(const ControlParameters& params) override;
    PiUsbLibrary& piUsbLibrary() override;
    FilterWheelLibrary& filterWheelLibrary(const ControlParameters& params) override;
    // The board and the USB devices are always simulated here.
    bool anySimulated() const override { return true; }
    // Null until the control file has been read.
    SimulatedStation* station() { return station_.get(); }

private:
    void make(const ControlParameters& params);

    SimulationSettings settings_;
    const Clock& clock_;
    Wheel wheel_;
    std::unique_ptr<SimulatedStation> station_;
    std::unique_ptr<FilterWheelLibrary> wheelLibrary_;
    std::unique_ptr<SimulatedPiUsb> piUsb_;
};

}  // namespace talvane
