/*
 * Drives the station's USB shutters and relays through the PiUsb library, and the interferometer
 * shutter through a data-acquisition pulse. InitShuttersAndRelays connects each configured device,
 * reads its state and fills one list in which shutters take rows 0 to count−1 and relays follow,
 * so relay index r is row shutter count + r. Shutter and Relay requests from the dispatcher switch
 * a device, record the state they asked for and refresh its row. A list double-click toggles from
 * a fresh read and re-reads until the device confirms. Every relay read or write is logged through
 * a RelayTrace.
 */
#include "commands/shutters_relays.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands/dispatcher.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "messaging/message.h"
#include "platform/window_thread.h"
#include "station_ports/station_events.h"

namespace talvane {

namespace {

// P+0 is the shutter or relay index; for shutters, kInterferometerShutter selects the pulse-driven
// shutter instead.
constexpr std::size_t kIndexParam = 0;  // P+0
constexpr std::size_t kActionParam = 4;  // P+4: 0 open, otherwise close
constexpr int kLevelPulse = 2;          // SendPulse's pulse type that sets a level

const std::vector<ListColumn>& listColumns() {
    static const std::vector<ListColumn> columns = {{"Name", 70}, {"St", 24}, {"Avl", 30}};
    return columns;
}

// A handle in upper-case hexadecimal; the whole value, so a 64-bit handle is not cut.
std::string handleText(PiUsbDevice device) {
    // Two hex digits per byte plus the terminator: an 8-byte handle needs 16 digits and 17 chars.
    char text[2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "%" PRIXPTR, reinterpret_cast<std::uintptr_t>(device));
    return text;
}

// Bit of a relay in its board's word; a number no board has (the control file allows 0-3)
// selects no bit rather than shifting out of range.
std::int32_t relayBit(std::int32_t relayNumber) {
    // Example: relay 2 gives 0x4; relay 31 or −1 gives 0, so a read shows it off and a write
    // leaves the board word unchanged.
    return relayNumber >= 0 && relayNumber < 31 ? std::int32_t{1} << relayNumber : 0;
}

const char* yesNo(bool available) { return available ? "yes" : "no"; }
const char* openClose(bool open) { return open ? "open" : "close"; }
char relayStateChar(bool on) { return on ? '1' : '0'; }

}  // namespace

ShuttersAndRelaysSettings ShuttersAndRelaysSettings::from(const ControlParameters& params) {
    ShuttersAndRelaysSettings settings;
    settings.shutters = params.ShutterName;
    settings.relays = params.RelayName;
    settings.fpi.line = params.DOut_FPIShutter;
    settings.fpi.polarity = static_cast<int>(params.PPol_FPIShutter);
    settings.fpi.widthMs = params.PWidth_FPIShutter;
    settings.fpi.levelOpen = params.Level_FPIShutterOpen;
    settings.fpi.levelClose = params.Level_FPIShutterClose;
    return settings;
}

ShuttersAndRelays::ShuttersAndRelays(const ShuttersAndRelaysSettings& settings, PiUsbLibrary& library,
                                     DataAcquisition& daq, StationEvents& events, WindowThread& window,
                                     StationLog& log)
    : fpi_(settings.fpi), library_(library), daq_(daq), events_(events), window_(window), log_(log) {
    // Clamped so every later loop and index stays within the entries arrays; a negative count
    // gives no devices.
    shutters_.count = std::clamp(settings.shutters.count, 0, kMaxShutters);
    relays_.count = std::clamp(settings.relays.count, 0, kMaxRelays);
    // Copies only the configured part of each entry, leaving the connection members (device,
    // state) as they were.
    for (std::size_t i = 0; i < static_cast<std::size_t>(shutters_.count); ++i)
        static_cast<ShutterEntry&>(shutters_.entries[i]) = settings.shutters.entries[i];
    for (std::size_t i = 0; i < static_cast<std::size_t>(relays_.count); ++i)
        static_cast<RelayEntry&>(relays_.entries[i]) = settings.relays.entries[i];
}

// ---- device steps ----------------------------------------------------------------------

PiUsbDevice ShuttersAndRelays::ConnectShutter(std::int32_t serialNumber) {
    std::int32_t errorState = 0;
    PiUsbDevice device = library_.piConnectShutter(errorState, serialNumber);
    // A no-device error becomes null, which the rest of the class reads as not connected.
    return errorState == piusb::kNoDevice ? nullptr : device;
}

// Availability of a relay rests on the returned handle alone; errorState is not examined.
PiUsbDevice ShuttersAndRelays::ConnectRelay(std::int32_t serialNumber) {
    std::int32_t errorState = 0;
    return library_.piConnectRelay(errorState, serialNumber);
}

// A failed read or any value but the two known states shows '?'; otherwise 'O' or 'C'.
std::int32_t ShuttersAndRelays::GetShutterState(PiUsbDevice device, char& state) {
    std::int32_t value = -1;
    const std::int32_t result = library_.piGetShutterState(value, device);
    if (result != piusb::kSuccess) state = '?';
    else if (value == piusb::kShutterOpen) state = 'O';
    else if (value == piusb::kShutterClosed) state = 'C';
    else state = '?';
    return result;
}

std::int32_t ShuttersAndRelays::SetShutterState(PiUsbDevice device, std::int32_t state) {
    // Values other than open or closed get −1 without a library call.
    if (state != piusb::kShutterOpen && state != piusb::kShutterClosed) return -1;
    return library_.piSetShutterState(state, device);
}

// Reads the whole board word and picks out the relay's bit; on a failed read the word stays 0, so
// the relay reads as off. err1 in the trace holds the read result.
std::int32_t ShuttersAndRelays::GetRelayState(PiUsbDevice device, std::int32_t relayNumber, std::uint8_t& state,
                                              RelayTrace& trace) {
    std::int32_t word = 0;
    const std::int32_t result = library_.piGetRelayStates(word, device);
    const std::int32_t bit = relayBit(relayNumber);
    state = (word & bit) != 0 ? 1 : 0;
    trace = RelayTrace{'G', device, relayNumber, word, bit, 0, result, 0, state};
    return result;
}

std::int32_t ShuttersAndRelays::SetRelayState(PiUsbDevice device, std::int32_t relayNumber, bool on,
                                              RelayTrace& trace) {
    // Read-modify-write keeps the other relays on the board as they are. Example: word 0101, relay
    // 1 on gives (0101 & ~0010) | 0010 = 0111.
    std::int32_t word = 0;
    const std::int32_t readResult = library_.piGetRelayStates(word, device);
    const std::int32_t bit = relayBit(relayNumber);
    trace = RelayTrace{'S', device, relayNumber, word, bit, 0, readResult, 0, 0};
    // On a failed read nothing is written and err2 stays 0; RelayOperation tells this case apart
    // by err1.
    if (readResult != piusb::kSuccess) return readResult;
    const std::int32_t newWord = (word & ~bit) | (on ? bit : 0);
    trace.newStatus = newWord;
    trace.err2 = library_.piSetRelayStates(newWord, device);
    return trace.err2;
}

void ShuttersAndRelays::RelayDB(const RelayTrace& trace) {
    log_.LogLine("RelayDB: func=%c pRelay=%s relayNum=%d status=%X statusBit=%X newStatus=%X err1=%d err2=%d "
                 "relayIsOn=%d",
                 trace.func, handleText(trace.pRelay).c_str(), trace.relayNum, static_cast<unsigned>(trace.status),
                 static_cast<unsigned>(trace.statusBit), static_cast<unsigned>(trace.newStatus), trace.err1,
                 trace.err2, trace.relayIsOn);
}

// Rows outside the shutter range are ignored.
void ShuttersAndRelays::UpdateShutterRow(int row) {
    if (row < 0 || row >= shutters_.count) return;
    events_.showListItem(ctl::kShutterRelayList, row, kStateColumn,
                      std::string(1, shutters_.entries[static_cast<std::size_t>(row)].state));
}

// Relay rows follow the shutter rows, so the shutter count is subtracted to get the relay index.
void ShuttersAndRelays::UpdateRelayRow(int row) {
    const int r = row - shutters_.count;
    if (r < 0 || r >= relays_.count) return;
    events_.showListItem(ctl::kShutterRelayList, row, kStateColumn,
                      std::string(1, relayStateChar(relays_.entries[static_cast<std::size_t>(r)].state)));
}

// ---- start-up --------------------------------------------------------------------------

void ShuttersAndRelays::InitShuttersAndRelays() {
    const int nS = shutters_.count;
    const int nR = relays_.count;
    events_.showListColumns(ctl::kShutterRelayList, listColumns());
    log_.LogLine("Name    Serial number Ry# Available? State  pRelay    %d/%d USB shutters/relays specified", nS, nR);

    // One list row per device, shutters first, in the same order the row arithmetic elsewhere
    // assumes.
    for (int i = 0; i < nS + nR; ++i) {
        if (i < nS) {
            ConnectedShutter& s = shutters_.entries[static_cast<std::size_t>(i)];
            s.device = ConnectShutter(s.serialNumber);
            events_.insertListRow(ctl::kShutterRelayList, i, s.name);
            const bool available = s.device != nullptr;
            // An unreachable shutter keeps and shows the state it already had.
            if (available) GetShutterState(s.device, s.state);
            events_.showListItem(ctl::kShutterRelayList, i, kStateColumn, std::string(1, s.state));
            events_.showListItem(ctl::kShutterRelayList, i, kAvailableColumn, yesNo(available));
            // Shutter rows leave the relay-number and handle columns blank.
            log_.LogLine("%7s %13d %3s     %6s %c %s", s.name.c_str(), s.serialNumber, "", yesNo(available), s.state,
                         "");
            continue;
        }
        const int r = i - nS;
        ConnectedRelay& relay = relays_.entries[static_cast<std::size_t>(r)];
        // Relays on one board share its connection: take the first earlier relay's.
        for (int k = 0; k < r; ++k) {
            const ConnectedRelay& earlier = relays_.entries[static_cast<std::size_t>(k)];
            if (earlier.serialNumber == relay.serialNumber) {
                relay.device = earlier.device;
                break;
            }
        }
        // Also covers an earlier relay on the same board that failed to connect: this one tries
        // again.
        if (relay.device == nullptr) relay.device = ConnectRelay(relay.serialNumber);
        events_.insertListRow(ctl::kShutterRelayList, i, relay.name);
        const bool available = relay.device != nullptr;
        if (available) {
            std::uint8_t state = 0;
            RelayTrace trace;
            GetRelayState(relay.device, relay.relayNumber, state, trace);
            relay.state = state != 0;
            RelayDB(trace);
        }
        const char stateChar = relayStateChar(relay.state);
        events_.showListItem(ctl::kShutterRelayList, i, kStateColumn, std::string(1, stateChar));
        events_.showListItem(ctl::kShutterRelayList, i, kAvailableColumn, yesNo(available));
        log_.LogLine("%7s %13d %3s     %6s %c %s", relay.name.c_str(), relay.serialNumber,
                     std::to_string(relay.relayNumber).c_str(), yesNo(available), stateChar,
                     handleText(relay.device).c_str());
    }
}

// ---- requests --------------------------------------------------------------------------

void ShuttersAndRelays::interferometerShutter(bool open) {
    log_.LogLine("Shutter %s", openClose(open));
    // A pulse toggles the shutter, so open and close send the same one.
    if (fpi_.widthMs > 0)
        daq_.pulses.SendPulse(fpi_.line, fpi_.polarity, fpi_.widthMs);
    else
        daq_.pulses.SendPulse(fpi_.line, kLevelPulse, open ? fpi_.levelOpen : fpi_.levelClose);
}

void ShuttersAndRelays::ShutterOperation(const CMessage& request) {
    const std::int32_t index = request.int32At(kIndexParam);
    // P+4 equal to 0 opens; any other value closes.
    const bool open = request.int32At(kActionParam) == 0;
    // Checked before the range test, so this index needs no entry in the shutter table.
    if (index == kInterferometerShutter) {
        interferometerShutter(open);
        return;
    }
    // The index comes from another process: anything but a defined shutter is ignored.
    if (index < 0 || index >= shutters_.count) return;
    ConnectedShutter& s = shutters_.entries[static_cast<std::size_t>(index)];
    if (s.device != nullptr) {
        // The state recorded is the one asked for; the library's result is not consulted.
        SetShutterState(s.device, open ? piusb::kShutterOpen : piusb::kShutterClosed);
        log_.LogLine("Shutter %s %s", s.name.c_str(), openClose(open));
        s.state = open ? 'O' : 'C';
    } else {
        log_.LogLine("ERROR: Shutter %s not connected", s.name.c_str());
        // A request to an unconnected shutter marks it unknown.
        s.state = '?';
    }
    UpdateShutterRow(index);
}

void ShuttersAndRelays::RelayOperation(const CMessage& request) {
    const std::int32_t index = request.int32At(kIndexParam);
    // Any nonzero P+4 switches the relay on, which the log reports as "close".
    const bool on = request.int32At(kActionParam) != 0;
    if (index < 0 || index >= relays_.count) return;
    ConnectedRelay& relay = relays_.entries[static_cast<std::size_t>(index)];
    if (relay.device != nullptr) {
        RelayTrace trace;
        SetRelayState(relay.device, relay.relayNumber, on, trace);
        RelayDB(trace);
        // err1 is the board read that precedes the write.
        if (trace.err1 != piusb::kSuccess) {
            // Nothing was written, so nothing switched: the state stays as last known.
            log_.LogLine("Relay %s not switched to %s: its board's state could not be read (error %d)",
                         relay.name.c_str(), on ? "close" : "open", trace.err1);
        } else {
            log_.LogLine("Relay %s %s", relay.name.c_str(), on ? "close" : "open");
            // Recorded after a successful read whatever the write returned in err2.
            relay.state = on;
        }
    } else {
        log_.LogLine("ERROR: Relay %s not connected", relay.name.c_str());
        // An unconnected relay is shown off.
        relay.state = false;
    }
    // Converts the relay index back to its list row.
    UpdateRelayRow(shutters_.count + index);
}

// ---- list double-click -------------------------------------------------------------------

void ShuttersAndRelays::ToggleFromList(int row) {
    // Rows at or past the shutter count are relays; negative rows do nothing, so toggleRelay never
    // sees a negative relay index.
    if (row >= shutters_.count) toggleRelay(row);
    else if (row >= 0) toggleShutter(row);
}

// Reads the board first so the toggle inverts the device's actual state, not the cached one.
void ShuttersAndRelays::toggleRelay(int row) {
    const int r = row - shutters_.count;
    if (r >= relays_.count) return;
    ConnectedRelay& relay = relays_.entries[static_cast<std::size_t>(r)];
    if (relay.device == nullptr) return;

    RelayTrace trace;
    std::uint8_t state = 0;
    GetRelayState(relay.device, relay.relayNumber, state, trace);
    relay.state = state != 0;
    RelayDB(trace);
    UpdateRelayRow(row);

    const bool wanted = !relay.state;
    // Reuses the trace, which SetRelayState overwrites.
    SetRelayState(relay.device, relay.relayNumber, wanted, trace);
    RelayDB(trace);
    // Each pass shows the last read state and stops once it matches; otherwise it waits
    // kToggleWait and reads again, for at most kToggleReads passes.
    for (int read = 0; read < kToggleReads; ++read) {
        UpdateRelayRow(row);
        if (relay.state == wanted) break;
        window_.sleepFor(kToggleWait);
        GetRelayState(relay.device, relay.relayNumber, state, trace);
        relay.state = state != 0;
        RelayDB(trace);
    }
}

// The row is already known to be a shutter row (0 to count−1) from ToggleFromList.
void ShuttersAndRelays::toggleShutter(int row) {
    ConnectedShutter& s = shutters_.entries[static_cast<std::size_t>(row)];
    if (s.device == nullptr) return;

    GetShutterState(s.device, s.state);
    UpdateShutterRow(row);
    // Only a closed shutter is opened; an open or unknown ('?') one is closed.
    const char wanted = s.state == 'C' ? 'O' : 'C';
    SetShutterState(s.device, wanted == 'O' ? piusb::kShutterOpen : piusb::kShutterClosed);
    for (int read = 0; read < kToggleReads; ++read) {
        UpdateShutterRow(row);
        if (s.state == wanted) break;
        window_.sleepFor(kToggleWait);
        GetShutterState(s.device, s.state);
    }
}

// The lambdas hold `devices` by reference, so it must outlive the dispatcher's use of these
// operations.
void AttachShuttersAndRelays(CommandDispatcher& dispatcher, ShuttersAndRelays& devices) {
    dispatcher.setOperation(MessageOp::Shutter, [&devices](CMessage& request) { devices.ShutterOperation(request); });
    dispatcher.setOperation(MessageOp::Relay, [&devices](CMessage& request) { devices.RelayOperation(request); });
}

}  // namespace talvane
