#pragma once
// The USB shutters and relays: connected once at start-up through the PiUsb library, shown in
// the "Shutters and relays" list (1119), switched by the Shutter (39) and Relay (40) requests
// and toggled by a double-click on their row. The Shutter request also drives the
// interferometer shutter, which hangs on a digital output of the board (index -1).
//
// List rows: the shutters in table order, then the relays. Everything runs on the main
// window thread; the toggle blocks it for up to 25 x 200 ms while it waits for the device.

#include <array>
#include <chrono>
#include <cstdint>

#include "vendor/piusb_library.h"
#include "config/control_parameters.h"

namespace talvane {

class CMessage;
class CommandDispatcher;
class StationEvents;
class StationLog;
class WindowThread;
struct DataAcquisition;

// What the last read or set of a relay saw, written to the log by RelayDB.
struct RelayTrace {
    char func = ' ';                 // 'G' after a read, 'S' after a set
    PiUsbDevice pRelay = nullptr;    // the board's handle
    std::int32_t relayNum = 0;
    std::int32_t status = 0;         // state word read from the board
    std::int32_t statusBit = 0;      // 1 << relayNum
    std::int32_t newStatus = 0;      // state word written (0 after a read)
    std::int32_t err1 = 0;           // result of the read
    std::int32_t err2 = 0;           // result of the write (0 after a read)
    std::uint8_t relayIsOn = 0;      // after a read, whether the relay's bit was set; after a set, 0
};

// A shutter or relay of the control file as the station holds it: its handle once connected
// (null while not) and its last known state.
struct ConnectedShutter : ShutterEntry {
    PiUsbDevice device = nullptr;
    char state = '?';  // 'O' open, 'C' closed, '?' unknown
};
struct ConnectedRelay : RelayEntry {
    PiUsbDevice device = nullptr;
    bool state = false;  // true: on (closed)
};
struct ConnectedShutters {
    std::int32_t count = 0;
    std::array<ConnectedShutter, kMaxShutters> entries{};
};
struct ConnectedRelays {
    std::int32_t count = 0;
    std::array<ConnectedRelay, kMaxRelays> entries{};
};

// The interferometer shutter's output line and how it is driven.
struct FpiShutterWiring {
    int line = 0;
    int polarity = 0;   // pulse type of the pulse: 0 positive-going, 1 negative-going
    int widthMs = 0;    // 0 or less: opened and closed by level
    int levelOpen = 0;
    int levelClose = 0;
};

// The shutter and relay tables and the interferometer shutter's wiring.
struct ShuttersAndRelaysSettings {
    ShutterTable shutters{};
    RelayTable relays{};
    FpiShutterWiring fpi{};

    static ShuttersAndRelaysSettings from(const ControlParameters& params);
};

class ShuttersAndRelays {
public:
    static constexpr int kInterferometerShutter = -1;
    static constexpr int kToggleReads = 25;
    static constexpr std::chrono::milliseconds kToggleWait{200};
    // Columns of list 1119.
    static constexpr int kNameColumn = 0;
    static constexpr int kStateColumn = 1;
    static constexpr int kAvailableColumn = 2;

    // The list and its state are shown through `events`.
    ShuttersAndRelays(const ShuttersAndRelaysSettings& settings, PiUsbLibrary& library, DataAcquisition& daq,
                      StationEvents& events, WindowThread& window, StationLog& log);
    ShuttersAndRelays(const ShuttersAndRelays&) = delete;
    ShuttersAndRelays& operator=(const ShuttersAndRelays&) = delete;

    // Start-up: connects every device, reads its state and fills the list. Call once.
    void InitShuttersAndRelays();
    // Shutter request (op 39): P+0 the shutter index (-1 the interferometer shutter), P+4 0
    // open, otherwise close. No reply.
    void ShutterOperation(const CMessage& request);
    // Relay request (op 40): P+0 the relay index, P+4 0 open (off), otherwise close (on).
    // No reply.
    void RelayOperation(const CMessage& request);
    // Double-click on a row of the list (-1: no row): toggles that device and waits for it.
    void ToggleFromList(int row);

    // The device steps, as the operations above use them.
    PiUsbDevice ConnectShutter(std::int32_t serialNumber);
    PiUsbDevice ConnectRelay(std::int32_t serialNumber);
    // state: 'O' open, 'C' closed, '?' unknown or when the read failed. Returns the library result.
    std::int32_t GetShutterState(PiUsbDevice device, char& state);
    // state 1 open, 0 closed; any other state returns -1 without a library call.
    std::int32_t SetShutterState(PiUsbDevice device, std::int32_t state);
    std::int32_t GetRelayState(PiUsbDevice device, std::int32_t relayNumber, std::uint8_t& state, RelayTrace& trace);
    // Read the board's word, change the relay's bit, write the word back. A word that could
    // not be read is not written: it would switch the board's other relays.
    std::int32_t SetRelayState(PiUsbDevice device, std::int32_t relayNumber, bool on, RelayTrace& trace);
    void RelayDB(const RelayTrace& trace);
    void UpdateShutterRow(int row);
    void UpdateRelayRow(int row);

    const ConnectedShutters& shutters() const { return shutters_; }
    const ConnectedRelays& relays() const { return relays_; }
    int shutterCount() const { return shutters_.count; }
    int relayCount() const { return relays_.count; }

private:
    void interferometerShutter(bool open);
    void toggleRelay(int row);
    void toggleShutter(int row);

    ConnectedShutters shutters_;
    ConnectedRelays relays_;
    FpiShutterWiring fpi_;
    PiUsbLibrary& library_;
    DataAcquisition& daq_;
    StationEvents& events_;
    WindowThread& window_;
    StationLog& log_;
};

// Plugs the Shutter and Relay operations into the dispatcher.
void AttachShuttersAndRelays(CommandDispatcher& dispatcher, ShuttersAndRelays& devices);

}  // namespace talvane
