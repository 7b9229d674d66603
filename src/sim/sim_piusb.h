#pragma once
// The PiUsb library of the simulated station: the USB shutters and relay boards that the
// simulation file plugs in, by serial number. State is derived from the clock's timestamps
// when it is read: a shutter reads 2 (neither open nor closed) for its move time after a
// command, a relay board reads its old word until its switch time has passed. One lock
// serialises the calls, so tools may observe from another thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "vendor/piusb_library.h"
#include "platform/clock.h"
#include "sim/simulation_settings.h"

namespace talvane {

class SimulatedPiUsb : public PiUsbLibrary {
public:
    // Handles are made up, first + n * step, so log lines repeat from run to run.
    static constexpr std::uintptr_t kFirstHandle = 0xA10000;
    static constexpr std::uintptr_t kHandleStep = 0x100;
    // Result of a call on a handle that was never given out (null included).
    static constexpr std::int32_t kBadHandle = 2;
    static constexpr std::int32_t kBadState = 3;  // a shutter command other than 0 or 1
    static constexpr std::int32_t kShutterMoving = 2;  // state read while a shutter moves

    SimulatedPiUsb(const SimulationSettings& settings, const Clock& clock);

    PiUsbDevice piConnectShutter(std::int32_t& errorState, std::int32_t serialNumber) override;
    std::int32_t piSetShutterState(std::int32_t state, PiUsbDevice device) override;
    std::int32_t piGetShutterState(std::int32_t& state, PiUsbDevice device) override;
    PiUsbDevice piConnectRelay(std::int32_t& errorState, std::int32_t serialNumber) override;
    std::int32_t piGetRelayStates(std::int32_t& stateWord, PiUsbDevice device) override;
    std::int32_t piSetRelayStates(std::int32_t stateWord, PiUsbDevice device) override;

    // ---- observation, for tests and tools ----
    // 1 open, 0 closed, 2 moving; nullopt for a shutter that is not plugged in.
    std::optional<std::int32_t> shutterState(std::int32_t serialNumber) const;
    // The word the board's relays stand at now; nullopt for a board that is not plugged in.
    std::optional<std::int32_t> relayWord(std::int32_t serialNumber) const;
    // Connect calls made for a serial number, found or not.
    int shutterConnects(std::int32_t serialNumber) const;
    int relayConnects(std::int32_t serialNumber) const;

private:
    struct Shutter {
        SimUsbShutterSettings settings;
        bool target = false;  // open
        std::chrono::nanoseconds arrival{0};
    };
    struct RelayBoard {
        SimUsbRelaySettings settings;
        std::int32_t word = 0;     // before `switchAt`
        std::int32_t pending = 0;  // from `switchAt` on
        std::chrono::nanoseconds switchAt{0};
    };
    enum class Kind { Shutter, Relay };
    struct Handle {
        Kind kind;
        std::int32_t serial;
    };

    std::int32_t shutterStateLocked(const Shutter& s) const;
    std::int32_t relayWordLocked(const RelayBoard& b) const;
    PiUsbDevice newHandleLocked(Kind kind, std::int32_t serial);
    Shutter* shutterOf(PiUsbDevice device);
    RelayBoard* boardOf(PiUsbDevice device);
    std::chrono::nanoseconds now() const { return clock_.monotonic(); }

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, Shutter> shutters_;  // plugged in, by serial number
    std::map<std::int32_t, RelayBoard> boards_;
    std::map<std::uintptr_t, Handle> handles_;
    std::map<std::int32_t, int> shutterConnects_;
    std::map<std::int32_t, int> relayConnects_;
};

// The clock must outlive the library.
std::unique_ptr<SimulatedPiUsb> makeSimulatedPiUsb(const SimulationSettings& settings, const Clock& clock);

}  // namespace talvane
