#include "app/station_backends.h"

#include "sim/sim_piusb.h"
#include "sim/simulated_station.h"

namespace talvane {

SimulatedBackends::SimulatedBackends(SimulationSettings settings, const Clock& clock)
    : settings_(std::move(settings)), clock_(clock) {}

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
