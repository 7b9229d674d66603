// USB shutters and relays against the simulated PiUsb devices on the manual clock: the
// start-up connection and list, the Shutter and Relay requests (the interferometer shutter on
// the board included) and the double-click toggle with its wait.

#include "commands/shutters_relays.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/station_ports.h"
#include "app/station_status.h"
#include "app/window_view.h"
#include "commands/dispatcher.h"
#include "daq_fixture.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "sim/sim_piusb.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;
using Rows = std::vector<std::vector<std::string>>;

// Identifies the list control in the view; every row, column and cell query below passes it.
constexpr int kList = ctl::kShutterRelayList;

// The station most tests use:
//   row 0 shutter Cal   40031  plugged in, closed
//   row 1 shutter Dome  40099  not plugged in
//   row 2 relay Lamp    12001 relay 0   one board, relay 1 on at start-up
//   row 3 relay Heater  12001 relay 1
//   row 4 relay Fan     12077 relay 2   board not plugged in
class ShuttersRelaysTest : public ::testing::Test {
protected:
    // The interferometer shutter is digital output bit 7, with open level 1 and close level 0; the
    // "bit=7" and width values in the pulse lines come from these. Shutters are added before
    // relays, so list rows 0-1 are shutters and 2-4 are relays. Cal takes 0.5 s to move, and board
    // 12001 starts with word 0b10, so relay 1 (Heater) is on.
    ShuttersRelaysTest() {
        params.DOut_FPIShutter = 7;
        params.Level_FPIShutterOpen = 1;
        params.Level_FPIShutterClose = 0;
        addShutter("Cal", 40031);
        addShutter("Dome", 40099);
        addRelay("Lamp", 12001, 0);
        addRelay("Heater", 12001, 1);
        addRelay("Fan", 12077, 2);
        sim.usbShutters[40031].moveSeconds = 0.5;
        sim.usbRelays[12001].startWord = 0b10;
    }

    // Appends at the table's current count and then bumps it; callers keep within the table's
    // capacity.
    void addShutter(const std::string& name, std::int32_t serial) {
        ShutterTable& t = params.ShutterName;
        t.entries[static_cast<std::size_t>(t.count++)] = ShutterEntry{name, serial};
    }
    void addRelay(const std::string& name, std::int32_t serial, std::int32_t number) {
        RelayTable& t = params.RelayName;
        t.entries[static_cast<std::size_t>(t.count++)] = RelayEntry{name, serial, number};
    }

    // Builds the devices on `library` (default: the simulation) and runs the start-up step.
    void start(PiUsbLibrary* library = nullptr) {
        // A fresh simulated library is built on every call, so connect counts cover only this
        // start-up. usb is built even when another library is passed in, so the simulated hardware
        // can still be inspected.
        usb = makeSimulatedPiUsb(sim, rig.clock);
        devices = std::make_unique<ShuttersAndRelays>(ShuttersAndRelaysSettings::from(params),
                                                      library ? *library : *usb, rig.daq, events, rig.window, rig.log);
        // Connects every device, fills the list and writes the table to the log.
        devices->InitShuttersAndRelays();
    }

    // Lays out a request as the handlers read it: the table index is the int32 at offset 0 and the
    // action at offset 4. For shutters, 0 opens; for relays, 1 closes the contact, which is logged
    // as "close", and 0 opens it.
    static CMessage request(MessageOp op, std::int32_t index, std::int32_t action) {
        CMessage m;
        m.setOp(op);
        m.setInt32At(0, index);
        m.setInt32At(4, action);
        return m;
    }
    std::string state(int row) const { return view.listItem(kList, row, ShuttersAndRelays::kStateColumn); }
    // The manual clock moves only when a test or the code under test advances it, so this measures
    // the simulated waiting done inside ToggleFromList.
    milliseconds elapsed(std::chrono::nanoseconds since) const {
        return std::chrono::duration_cast<milliseconds>(rig.clock.monotonic() - since);
    }

    test::DaqRig rig;
    ControlParameters params;
    SimulationSettings sim;
    HeadlessView view;
    StatusModel status{rig.clock};
    WindowStationEvents events{status, view};
    // devices holds a reference to this library. Declaring usb before devices means it is
    // destroyed after them.
    std::unique_ptr<SimulatedPiUsb> usb;
    std::unique_ptr<ShuttersAndRelays> devices;
};

// ---- start-up ----------------------------------------------------------------------------

TEST_F(ShuttersRelaysTest, StartUpFillsTheListAndLogsEveryDevice) {
    // Cal is connected and closed (C). Dome has no device (?, no). Lamp and Heater show the bits
    // of word 0b10 as 0 and 1. Fan's board is missing, so it shows 0 and no.
    start();

    const std::vector<ListColumn> columns = view.listColumns(kList);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].heading, "Name");
    EXPECT_EQ(columns[0].width, 70);
    EXPECT_EQ(columns[1].heading, "St");
    EXPECT_EQ(columns[1].width, 24);
    EXPECT_EQ(columns[2].heading, "Avl");
    EXPECT_EQ(columns[2].width, 30);
    EXPECT_EQ(view.listRows(kList), (Rows{{"Cal", "C", "yes"},
                                          {"Dome", "?", "no"},
                                          {"Lamp", "0", "yes"},
                                          {"Heater", "1", "yes"},
                                          {"Fan", "0", "no"}}));

    // The header counts 2 shutters and 3 relays. Each relay read is traced: statusBit is 1 <<
    // relayNum, status is the word read, and relayIsOn is status & statusBit; for Heater, 2 & 2
    // gives 1. Fan has no board, so it gets no trace line and its pRelay column shows 0.
    EXPECT_EQ(rig.lines(),
              (std::vector<std::string>{
                  "Name    Serial number Ry# Available? State  pRelay    2/3 USB shutters/relays specified",
                  "    Cal         40031            yes C ",
                  "   Dome         40099             no ? ",
                  "RelayDB: func=G pRelay=A10100 relayNum=0 status=2 statusBit=1 newStatus=0 err1=0 err2=0 relayIsOn=0",
                  "   Lamp         12001   0        yes 0 A10100",
                  "RelayDB: func=G pRelay=A10100 relayNum=1 status=2 statusBit=2 newStatus=0 err1=0 err2=0 relayIsOn=1",
                  " Heater         12001   1        yes 1 A10100",
                  "    Fan         12077   2         no 0 0",
              }));
}

// Both relays on 12001 share one connection and one device pointer. Board 12077 is tried once,
// finds nothing, and leaves a null device.
TEST_F(ShuttersRelaysTest, RelaysOnOneBoardShareOneConnection) {
    start();
    EXPECT_EQ(usb->relayConnects(12001), 1);
    EXPECT_EQ(devices->relays().entries[0].device, devices->relays().entries[1].device);
    EXPECT_EQ(usb->relayConnects(12077), 1);
    EXPECT_EQ(devices->relays().entries[2].device, nullptr);
}

TEST_F(ShuttersRelaysTest, NoDevicesGiveAnEmptyList) {
    // The counts are zeroed before start(), because the settings are taken from params there.
    params.ShutterName.count = 0;
    params.RelayName.count = 0;
    start();
    EXPECT_EQ(view.listColumns(kList).size(), 3u);
    EXPECT_EQ(view.listRowCount(kList), 0);
    EXPECT_EQ(rig.lines(), (std::vector<std::string>{"Name    Serial number Ry# Available? State  pRelay    "
                                                     "0/0 USB shutters/relays specified"}));
}

// ---- Shutter and Relay requests ------------------------------------------------------------

TEST_F(ShuttersRelaysTest, ShutterRequestMovesTheShutterAndShowsItAtOnce) {
    start();
    const std::size_t mark = rig.mark();

    // The row shows the commanded state at once, while the simulation still reports the shutter
    // moving until its 0.5 s pass.
    devices->ShutterOperation(request(MessageOp::Shutter, 0, 0));
    EXPECT_EQ(state(0), "O");  // commanded, not read back
    EXPECT_EQ(usb->shutterState(40031), SimulatedPiUsb::kShutterMoving);
    rig.window.advance(milliseconds(500));
    EXPECT_EQ(usb->shutterState(40031), piusb::kShutterOpen);

    devices->ShutterOperation(request(MessageOp::Shutter, 0, 7));  // any non-zero value closes
    EXPECT_EQ(state(0), "C");
    rig.window.advance(milliseconds(500));
    EXPECT_EQ(usb->shutterState(40031), piusb::kShutterClosed);
    EXPECT_EQ(rig.linesSince(mark), (std::vector<std::string>{"Shutter Cal open", "Shutter Cal close"}));
}

// Dome has no device, so the error is logged and its row keeps "?".
TEST_F(ShuttersRelaysTest, ShutterWithoutDeviceIsReportedAndShownUnknown) {
    start();
    const std::size_t mark = rig.mark();
    devices->ShutterOperation(request(MessageOp::Shutter, 1, 0));
    EXPECT_EQ(rig.linesSince(mark), (std::vector<std::string>{"ERROR: Shutter Dome not connected"}));
    EXPECT_EQ(state(1), "?");
}

// The relay index counts within the relay table, and its row is the shutter count plus the index.
// Lamp on sets bit 0, so 0b10 becomes 0b11. Heater off clears bit 1, so 0b11 becomes 0b01 and
// Lamp's bit is left alone. In the S traces, status is the word read before the change and
// newStatus the word written.
TEST_F(ShuttersRelaysTest, RelayRequestSetsOnlyItsBitAndUpdatesItsRow) {
    start();
    const std::size_t mark = rig.mark();

    devices->RelayOperation(request(MessageOp::Relay, 0, 1));  // Lamp on: row nS + 0
    rig.window.advance(milliseconds(20));
    EXPECT_EQ(usb->relayWord(12001), 0b11);
    EXPECT_EQ(state(2), "1");

    devices->RelayOperation(request(MessageOp::Relay, 1, 0));  // Heater off: row nS + 1
    rig.window.advance(milliseconds(20));
    EXPECT_EQ(usb->relayWord(12001), 0b01);
    EXPECT_EQ(state(3), "0");
    EXPECT_EQ(state(2), "1");

    EXPECT_EQ(rig.linesSince(mark),
              (std::vector<std::string>{
                  "RelayDB: func=S pRelay=A10100 relayNum=0 status=2 statusBit=1 newStatus=3 err1=0 err2=0 relayIsOn=0",
                  "Relay Lamp close",
                  "RelayDB: func=S pRelay=A10100 relayNum=1 status=3 statusBit=2 newStatus=1 err1=0 err2=0 relayIsOn=0",
                  "Relay Heater open",
              }));
}

// Fan's board was never connected, so only the error is logged and its row keeps "0".
TEST_F(ShuttersRelaysTest, RelayWithoutBoardIsReportedAndShownOff) {
    start();
    const std::size_t mark = rig.mark();
    devices->RelayOperation(request(MessageOp::Relay, 2, 1));
    EXPECT_EQ(rig.linesSince(mark), (std::vector<std::string>{"ERROR: Relay Fan not connected"}));
    EXPECT_EQ(state(4), "0");
}

// The shutter table has two entries and the relay table three, so 2 and 3 are the first indices
// past each table. The int32 extremes exercise the index arithmetic at its limits. The shutter
// list leaves out -1, which the relay list includes. Afterwards the log, the rows and both devices
// are unchanged.
TEST_F(ShuttersRelaysTest, IndexOutsideTheTablesDoesNothing) {
    start();
    const Rows before = view.listRows(kList);
    const std::size_t mark = rig.mark();
    for (std::int32_t index : {2, 4, -2, 2147483647, -2147483647 - 1}) {
        SCOPED_TRACE(index);
        devices->ShutterOperation(request(MessageOp::Shutter, index, 0));
    }
    for (std::int32_t index : {3, 4, -1, 2147483647, -2147483647 - 1}) {
        SCOPED_TRACE(index);
        devices->RelayOperation(request(MessageOp::Relay, index, 1));
    }
    EXPECT_TRUE(rig.linesSince(mark).empty());
    EXPECT_EQ(view.listRows(kList), before);
    EXPECT_EQ(usb->shutterState(40031), piusb::kShutterClosed);
    EXPECT_EQ(usb->relayWord(12001), 0b10);
}

// The interferometer shutter is driven through the board's digital output, not USB. A width of 0
// or less gives a level (pulseType=2), whose logged width is the level itself: 1 to open and 0 to
// close, whatever the polarity. A positive width gives pulseType=1 with that width, and the same
// pulse serves for both open and close.
TEST_F(ShuttersRelaysTest, InterferometerShutterOnTheBoard) {
    struct Case {
        const char* name;
        std::int32_t width;
        Polarity polarity;
        std::int32_t action;
        const char* logged;
        const char* pulse;
    };
    const Case cases[] = {
        {"level open", 0, Polarity::Hi, 0, "Shutter open", "Send pulse: bit=7  pulseType=2  pulseWidth=1 ms"},
        {"level close", 0, Polarity::Hi, 1, "Shutter close", "Send pulse: bit=7  pulseType=2  pulseWidth=0 ms"},
        {"negative width is a level", -5, Polarity::Lo, 0, "Shutter open",
         "Send pulse: bit=7  pulseType=2  pulseWidth=1 ms"},
        {"pulse open", 100, Polarity::Lo, 0, "Shutter open", "Send pulse: bit=7  pulseType=1  pulseWidth=100 ms"},
        {"pulse close, same pulse", 100, Polarity::Lo, 3, "Shutter close",
         "Send pulse: bit=7  pulseType=1  pulseWidth=100 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.PWidth_FPIShutter = c.width;
        params.PPol_FPIShutter = c.polarity;
        // Each case builds its own library and object, so the width and polarity set just above
        // are taken from params. No start-up is run for this shutter.
        const auto library = makeSimulatedPiUsb(sim, rig.clock);
        ShuttersAndRelays fpi(ShuttersAndRelaysSettings::from(params), *library, rig.daq, events, rig.window, rig.log);
        const std::size_t mark = rig.mark();
        fpi.ShutterOperation(request(MessageOp::Shutter, ShuttersAndRelays::kInterferometerShutter, c.action));
        const std::vector<std::string> lines = rig.linesSince(mark);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.logged);
        EXPECT_EQ(lines[1], c.pulse);
    }
}

// Once attached, the dispatcher routes each message by its op. Relay index 1 with action 0 clears
// Heater's bit, so 0b10 becomes 0.
TEST_F(ShuttersRelaysTest, DispatcherHandsTheRequestsOver) {
    start();
    CMessageArea area;
    CommandDispatcher dispatcher(area, rig.log, rig.clock);
    AttachShuttersAndRelays(dispatcher, *devices);

    CMessage shutter = request(MessageOp::Shutter, 0, 0);
    dispatcher.dispatch(shutter);
    CMessage relay = request(MessageOp::Relay, 1, 0);
    dispatcher.dispatch(relay);
    rig.window.advance(milliseconds(500));
    EXPECT_EQ(usb->shutterState(40031), piusb::kShutterOpen);
    EXPECT_EQ(usb->relayWord(12001), 0);
}

// A relay board whose word cannot be read but could be written: the set must not write a
// word it never read, or it would switch the board's other relays.
class UnreadableRelayBoard : public PiUsbLibrary {
public:
    // Passes every call through to inner, which must outlive this object. It only changes relay
    // reads and counts relay writes.
    explicit UnreadableRelayBoard(PiUsbLibrary& inner) : inner_(inner) {}
    PiUsbDevice piConnectShutter(std::int32_t& e, std::int32_t serial) override {
        return inner_.piConnectShutter(e, serial);
    }
    std::int32_t piSetShutterState(std::int32_t s, PiUsbDevice d) override { return inner_.piSetShutterState(s, d); }
    std::int32_t piGetShutterState(std::int32_t& s, PiUsbDevice d) override { return inner_.piGetShutterState(s, d); }
    PiUsbDevice piConnectRelay(std::int32_t& e, std::int32_t serial) override {
        return inner_.piConnectRelay(e, serial);
    }
    // While unreadable, the read returns status 9 and leaves word untouched.
    std::int32_t piGetRelayStates(std::int32_t& word, PiUsbDevice d) override {
        return unreadable ? 9 : inner_.piGetRelayStates(word, d);
    }
    std::int32_t piSetRelayStates(std::int32_t word, PiUsbDevice d) override {
        ++writes;
        return inner_.piSetRelayStates(word, d);
    }
    bool unreadable = false;
    int writes = 0;

private:
    PiUsbLibrary& inner_;
};

// Start-up runs while the board is still readable, so the relays are connected and their rows
// filled. Only then are reads made to fail. The S trace shows status 0 and err1=9, no write
// reaches the board, and board 12001 keeps word 0b10.
TEST_F(ShuttersRelaysTest, RelayWordThatCannotBeReadIsNotWritten) {
    usb = makeSimulatedPiUsb(sim, rig.clock);
    UnreadableRelayBoard board(*usb);
    devices = std::make_unique<ShuttersAndRelays>(ShuttersAndRelaysSettings::from(params), board, rig.daq, events,
                                                  rig.window, rig.log);
    devices->InitShuttersAndRelays();
    board.unreadable = true;
    const std::size_t mark = rig.mark();

    devices->RelayOperation(request(MessageOp::Relay, 0, 1));
    EXPECT_EQ(board.writes, 0);
    EXPECT_EQ(usb->relayWord(12001), 0b10);  // the Heater stays on
    EXPECT_EQ(rig.linesSince(mark),
              (std::vector<std::string>{
                  "RelayDB: func=S pRelay=A10100 relayNum=0 status=0 statusBit=1 newStatus=0 err1=9 err2=0 relayIsOn=0",
                  "Relay Lamp not switched to close: its board's state could not be read (error 9)"}));
    // Nothing was switched, so nothing says it was: the Lamp still shows off, the Heater on.
    EXPECT_EQ(state(2), "0");
    // Switching off is refused in the same way, so Heater's row keeps "1".
    devices->RelayOperation(request(MessageOp::Relay, 1, 0));
    EXPECT_EQ(rig.linesSince(mark).back(),
              "Relay Heater not switched to open: its board's state could not be read (error 9)");
    EXPECT_EQ(state(3), "1");
}

// ---- double-click toggle ------------------------------------------------------------------

TEST_F(ShuttersRelaysTest, ToggleOpensAClosedShutterAndWaitsForIt) {
    // Toggle opens a closed shutter and then reads it back every 200 ms until it reports open.
    start();
    const auto t0 = rig.clock.monotonic();
    devices->ToggleFromList(0);
    // Move 0.5 s: reads at 200 and 400 ms see it moving, the one at 600 ms sees it open.
    EXPECT_EQ(elapsed(t0), milliseconds(600));
    EXPECT_EQ(usb->shutterState(40031), piusb::kShutterOpen);
    EXPECT_EQ(state(0), "O");

    const auto t1 = rig.clock.monotonic();
    devices->ToggleFromList(0);
    // Closing takes the same three reads, at 200, 400 and 600 ms.
    EXPECT_EQ(elapsed(t1), milliseconds(600));
    EXPECT_EQ(usb->shutterState(40031), piusb::kShutterClosed);
    EXPECT_EQ(state(0), "C");
}

TEST_F(ShuttersRelaysTest, ToggleClosesAShutterThatIsNotClosed) {
    // The open case starts with the simulated shutter open. The moving case starts closed and
    // sends an open first, so the shutter is mid-move. Both end closed. start() rebuilds usb and
    // devices on each pass.
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "moving, read as '?'" : "open");
        sim.usbShutters[40031].open = !moving;
        start();
        if (moving) devices->ShutterOperation(request(MessageOp::Shutter, 0, 0));
        devices->ToggleFromList(0);
        EXPECT_EQ(usb->shutterState(40031), piusb::kShutterClosed);
        EXPECT_EQ(devices->shutters().entries[0].state, 'C');
    }
}

// The stuck shutter never reports the awaited state, so the toggle reads 25 times, 200 ms apart,
// which gives 25 × 200 = 5000 ms, and then stops waiting.
TEST_F(ShuttersRelaysTest, ToggleGivesUpAfterTwentyFiveReads) {
    sim.usbShutters[40031].stuck = true;
    start();
    const auto t0 = rig.clock.monotonic();
    const std::size_t mark = rig.mark();
    devices->ToggleFromList(0);
    EXPECT_EQ(elapsed(t0), milliseconds(5000));
    EXPECT_EQ(state(0), "C");
    EXPECT_TRUE(rig.linesSince(mark).empty());  // shutters leave no line
}

// A relay toggle reads the word (G), sets it (S, newStatus 3 = 0b10 | 0b01), waits 200 ms once and
// reads it back (G, relayIsOn=1). Each step leaves a trace line.
TEST_F(ShuttersRelaysTest, ToggleSwitchesARelayAndTracesEveryRead) {
    start();
    const std::size_t mark = rig.mark();
    const auto t0 = rig.clock.monotonic();
    devices->ToggleFromList(2);  // Lamp, off: switched on, read back after one wait
    EXPECT_EQ(elapsed(t0), milliseconds(200));
    EXPECT_EQ(usb->relayWord(12001), 0b11);
    EXPECT_EQ(state(2), "1");
    EXPECT_EQ(rig.linesSince(mark),
              (std::vector<std::string>{
                  "RelayDB: func=G pRelay=A10100 relayNum=0 status=2 statusBit=1 newStatus=0 err1=0 err2=0 relayIsOn=0",
                  "RelayDB: func=S pRelay=A10100 relayNum=0 status=2 statusBit=1 newStatus=3 err1=0 err2=0 relayIsOn=0",
                  "RelayDB: func=G pRelay=A10100 relayNum=0 status=3 statusBit=1 newStatus=0 err1=0 err2=0 relayIsOn=1",
              }));

    // Heater is on, so the toggle turns it off and the word goes from 0b11 to 0b01.
    devices->ToggleFromList(3);  // Heater, on: switched off
    EXPECT_EQ(usb->relayWord(12001), 0b01);
    EXPECT_EQ(state(3), "0");
}

// Rows -1, 5, 100 and -100 are outside the five-row list; row 1 (Dome) and row 4 (Fan) have no
// device. None of them logs, waits or changes a row.
TEST_F(ShuttersRelaysTest, ToggleOnNoRowOrAnUnconnectedDeviceDoesNothing) {
    start();
    const Rows before = view.listRows(kList);
    const std::size_t mark = rig.mark();
    const auto t0 = rig.clock.monotonic();
    for (int row : {-1, 1, 4, 5, 100, -100}) {
        SCOPED_TRACE(row);
        devices->ToggleFromList(row);
    }
    EXPECT_TRUE(rig.linesSince(mark).empty());
    EXPECT_EQ(elapsed(t0), milliseconds(0));
    EXPECT_EQ(view.listRows(kList), before);
}

// With no shutters, relay rows start at 0, so row 1 is Heater. The toggle clears its bit: 0b10
// becomes 0.
TEST_F(ShuttersRelaysTest, ToggleRowsCountFromTheRelaysWithoutShutters) {
    params.ShutterName.count = 0;
    start();
    devices->ToggleFromList(1);  // Heater is row 1 now
    EXPECT_EQ(usb->relayWord(12001), 0);
    EXPECT_EQ(view.listItem(kList, 1, ShuttersAndRelays::kStateColumn), "0");
}

}  // namespace
}  // namespace talvane
