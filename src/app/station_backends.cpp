#include "app/station_backends.h"

#include "hw/fli_filter_wheel.h"
#include "sim/sim_filter_wheel.h"
#include "sim/sim_piusb.h"
#include "sim/simulated_station.h"

namespace talvane {

SimulatedBackends::SimulatedBackends(SimulationSettings settings, const Clock& clock, Wheel wheel)
    : settings_(std::move(settings)), clock_(clock), wheel_(wheel) {}

SimulatedBackends::~SimulatedBackends() = default;

void SimulatedBackends::make(const ControlParameters& params) {
    if (!station_) station_ = makeSimulatedStation(settings_, params, clock_);
}

DaqLibrary& SimulatedBackends::daqLibrary(const ControlParameters& params) {
    make(params);
    return station_->daq();
}

}  // namespace talvane

namespace talvane {

PiUsbLibrary& SimulatedBackends::piUsbLibrary() {
    if (!piUsb_) piUsb_ = makeSimulatedPiUsb(settings_, clock_);
    return *piUsb_;
}

}  // namespace talvane

namespace talvane {

FilterWheelLibrary& SimulatedBackends::filterWheelLibrary(const ControlParameters& params) {
    if (!wheelLibrary_)
        wheelLibrary_ = wheel_ == Wheel::Fli ? makeFliFilterWheel() : makeSimulatedFilterWheel(settings_, params, clock_);
    return *wheelLibrary_;
}

}  // namespace talvane
