/*
 * Simulates the PiUsb shutter and relay-board calls for devices that the simulation settings list
 * by serial number. The constructor copies each present device into a map. Connect calls count
 * every attempt and hand out made-up handle values that map back to a kind and a serial. Get and
 * set calls resolve a handle through shutterOf or boardOf, then return the device's configured
 * failStatus before doing anything else. Motion is never stepped: a set call stores a target plus
 * an arrival or switch timestamp, and every read compares the clock's monotonic time against it.
 * Every public call holds the one mutex while it runs.
 */
#include "sim/sim_piusb.h"

namespace talvane {

namespace {

constexpr std::int32_t kRelayMask = 0x0F;  // a board carries relays 0-3

// Rounds to the nearest nanosecond rather than truncating: 2.6e-9 s becomes about 3.1 before the
// cast, so 3 ns rather than 2.
std::chrono::nanoseconds seconds(double s) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9 + 0.5));
}

}  // namespace

SimulatedPiUsb::SimulatedPiUsb(const SimulationSettings& settings, const Clock& clock) : clock_(clock) {
    // Absent shutters get no entry, so connecting to their serial fails with kNoDevice. A present
    // one has arrival zero, so it reads as already standing at its configured open state, provided
    // the clock reads at or after zero.
    for (const auto& [serial, s] : settings.usbShutters)
        if (!s.absent) shutters_[serial] = Shutter{s, s.open, {}};
    for (const auto& [serial, b] : settings.usbRelays) {
        // Word and pending both take the masked start word with switchAt zero, so the board reads
        // that word from the first call.
        const std::int32_t word = b.startWord & kRelayMask;
        if (!b.absent) boards_[serial] = RelayBoard{b, word, word, {}};
    }
}

PiUsbDevice SimulatedPiUsb::newHandleLocked(Kind kind, std::int32_t serial) {
    // Handles are never removed, so the value grows with each connect, even for a serial already
    // connected: the third handle is kFirstHandle + 2 * kHandleStep.
    const std::uintptr_t value = kFirstHandle + handles_.size() * kHandleStep;
    handles_[value] = Handle{kind, serial};
    // The pointer only serves as a key into handles_.
    return reinterpret_cast<PiUsbDevice>(value);
}

SimulatedPiUsb::Shutter* SimulatedPiUsb::shutterOf(PiUsbDevice device) {
    const auto h = handles_.find(reinterpret_cast<std::uintptr_t>(device));
    // A relay handle, or any value never issued (null included), yields nullptr, which callers
    // report as kBadHandle.
    if (h == handles_.end() || h->second.kind != Kind::Shutter) return nullptr;
    const auto s = shutters_.find(h->second.serial);
    return s == shutters_.end() ? nullptr : &s->second;
}

SimulatedPiUsb::RelayBoard* SimulatedPiUsb::boardOf(PiUsbDevice device) {
    const auto h = handles_.find(reinterpret_cast<std::uintptr_t>(device));
    if (h == handles_.end() || h->second.kind != Kind::Relay) return nullptr;
    const auto b = boards_.find(h->second.serial);
    return b == boards_.end() ? nullptr : &b->second;
}

std::int32_t SimulatedPiUsb::shutterStateLocked(const Shutter& s) const {
    // No progress is modelled, only "moving" until arrival and then the target.
    if (now() < s.arrival) return kShutterMoving;
    return s.target ? piusb::kShutterOpen : piusb::kShutterClosed;
}

std::int32_t SimulatedPiUsb::relayWordLocked(const RelayBoard& b) const {
    // Before switchAt the board shows its old word; from switchAt on it shows the pending one.
    return now() < b.switchAt ? b.word : b.pending;
}

// ---- shutters ----

PiUsbDevice SimulatedPiUsb::piConnectShutter(std::int32_t& errorState, std::int32_t serialNumber) {
    std::lock_guard lock(mutex_);
    ++shutterConnects_[serialNumber];
    if (shutters_.count(serialNumber) == 0) {
        errorState = piusb::kNoDevice;
        return nullptr;
    }
    errorState = 0;
    return newHandleLocked(Kind::Shutter, serialNumber);
}

std::int32_t SimulatedPiUsb::piSetShutterState(std::int32_t state, PiUsbDevice device) {
    std::lock_guard lock(mutex_);
    Shutter* s = shutterOf(device);
    if (s == nullptr) return kBadHandle;
    // The failure status is checked before the state is validated, so a failing device reports its
    // status even for a bad state value.
    if (s->settings.failStatus != 0) return s->settings.failStatus;
    if (state != piusb::kShutterOpen && state != piusb::kShutterClosed) return kBadState;
    // A stuck shutter reports success but never changes its target or arrival.
    if (s->settings.stuck) return piusb::kSuccess;
    const bool open = state == piusb::kShutterOpen;
    // A command to where it already stands does not move it; any other starts a full move.
    if (shutterStateLocked(*s) == (open ? piusb::kShutterOpen : piusb::kShutterClosed)) return piusb::kSuccess;
    s->target = open;
    // While moving, the state reads 2, which matches neither command, so a reversal mid-move
    // restarts the full time. Example: moveSeconds 3 and an open command at 10 s read 2 until 13
    // s, then 1.
    s->arrival = now() + seconds(s->settings.moveSeconds);
    return piusb::kSuccess;
}

std::int32_t SimulatedPiUsb::piGetShutterState(std::int32_t& state, PiUsbDevice device) {
    std::lock_guard lock(mutex_);
    const Shutter* s = shutterOf(device);
    if (s == nullptr) return kBadHandle;
    if (s->settings.failStatus != 0) return s->settings.failStatus;
    // The out parameter is written only on success; on any error it is left untouched.
    state = shutterStateLocked(*s);
    return piusb::kSuccess;
}

// ---- relay boards ----

PiUsbDevice SimulatedPiUsb::piConnectRelay(std::int32_t& errorState, std::int32_t serialNumber) {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so attempts on unplugged serials are counted too.
    ++relayConnects_[serialNumber];
    if (boards_.count(serialNumber) == 0) {
        errorState = piusb::kNoDevice;
        return nullptr;
    }
    errorState = 0;
    return newHandleLocked(Kind::Relay, serialNumber);
}

std::int32_t SimulatedPiUsb::piGetRelayStates(std::int32_t& stateWord, PiUsbDevice device) {
    std::lock_guard lock(mutex_);
    const RelayBoard* b = boardOf(device);
    if (b == nullptr) return kBadHandle;
    if (b->settings.failStatus != 0) return b->settings.failStatus;
    stateWord = relayWordLocked(*b);
    return piusb::kSuccess;
}

std::int32_t SimulatedPiUsb::piSetRelayStates(std::int32_t stateWord, PiUsbDevice device) {
    std::lock_guard lock(mutex_);
    RelayBoard* b = boardOf(device);
    if (b == nullptr) return kBadHandle;
    if (b->settings.failStatus != 0) return b->settings.failStatus;
    if (b->settings.stuck) return piusb::kSuccess;
    // Settles the earlier command first. If its switch time has passed, its pending word becomes
    // the base; if not, the old word stays and that pending word is discarded. Example: word 0,
    // set 1 at 0 s with a 1 s switch, then set 2 at 0.5 s: the board reads 0 until 1.5 s, then 2.
    b->word = relayWordLocked(*b);
    b->pending = stateWord & kRelayMask;
    b->switchAt = now() + seconds(b->settings.switchSeconds);
    return piusb::kSuccess;
}

// ---- observation ----

std::optional<std::int32_t> SimulatedPiUsb::shutterState(std::int32_t serialNumber) const {
    std::lock_guard lock(mutex_);
    const auto s = shutters_.find(serialNumber);
    if (s == shutters_.end()) return std::nullopt;
    // Skips handles and failStatus, so tools see a failing device's true position.
    return shutterStateLocked(s->second);
}

std::optional<std::int32_t> SimulatedPiUsb::relayWord(std::int32_t serialNumber) const {
    std::lock_guard lock(mutex_);
    const auto b = boards_.find(serialNumber);
    if (b == boards_.end()) return std::nullopt;
    return relayWordLocked(b->second);
}

int SimulatedPiUsb::shutterConnects(std::int32_t serialNumber) const {
    std::lock_guard lock(mutex_);
    const auto it = shutterConnects_.find(serialNumber);
    // A serial never connected reads 0.
    return it == shutterConnects_.end() ? 0 : it->second;
}

int SimulatedPiUsb::relayConnects(std::int32_t serialNumber) const {
    std::lock_guard lock(mutex_);
    const auto it = relayConnects_.find(serialNumber);
    return it == relayConnects_.end() ? 0 : it->second;
}

std::unique_ptr<SimulatedPiUsb> makeSimulatedPiUsb(const SimulationSettings& settings, const Clock& clock) {
    return std::make_unique<SimulatedPiUsb>(settings, clock);
}

}  // namespace talvane
