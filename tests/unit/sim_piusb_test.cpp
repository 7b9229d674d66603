// The simulated PiUsb devices: their lines in the simulation file, their behaviour on the
// manual clock, their faults, and the example stations' devices being plugged in.

#include "sim/sim_piusb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/control_file.h"
#include "platform/operator_prompt.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;

// Runs the parser on the text and returns the settings it built; messages go into the caller's
// vector so a test can check both the settings and the messages.
SimulationSettings parsed(const std::string& text, std::vector<std::string>& errors) {
    SimulationSettings s;
    parseSimulationText(text, s, errors);
    return s;
}

// ---- simulation file lines ----------------------------------------------------------------

TEST(SimPiUsbSettings, LinesSetTheDevices) {
    std::vector<std::string> errors;
    // Lines for the same serial merge into one entry. Serial 40031 ends up both open and with a
    // 1.5 s move time. The bare line for 40051 leaves it with absent false after the earlier
    // absent line. A negative serial such as -3 is kept as written.
    const SimulationSettings s = parsed(
        "shutter 40021\n"
        "shutter 40031 start OPEN\n"
        "shutter 40031 move 1.5\n"
        "shutter 40041 stuck\n"
        "shutter 40051 absent\n"
        "shutter 40051\n"  // plugged in again: the later line wins
        "relay 12001 start 5  # relays 0 and 2\n"
        "relay 12001 switch 0.2\n"
        "relay -3 fails 7\n",
        errors);
    // The streamed message is built only when the check fails, so front() is reached only when
    // there is a message.
    EXPECT_TRUE(errors.empty()) << errors.front();

    // Four distinct shutter serials (40021, 40031, 40041, 40051), however many lines name them.
    ASSERT_EQ(s.usbShutters.size(), 4u);
    EXPECT_FALSE(s.usbShutters.at(40021).open);
    // A line without move keeps the default move time.
    EXPECT_DOUBLE_EQ(s.usbShutters.at(40021).moveSeconds, SimUsbShutterSettings::kDefaultMoveSeconds);
    EXPECT_TRUE(s.usbShutters.at(40031).open);
    EXPECT_DOUBLE_EQ(s.usbShutters.at(40031).moveSeconds, 1.5);
    EXPECT_TRUE(s.usbShutters.at(40041).stuck);
    EXPECT_FALSE(s.usbShutters.at(40051).absent);

    ASSERT_EQ(s.usbRelays.size(), 2u);
    // Start word 5 is 0b0101, which sets relays 0 and 2.
    EXPECT_EQ(s.usbRelays.at(12001).startWord, 5);
    EXPECT_DOUBLE_EQ(s.usbRelays.at(12001).switchSeconds, 0.2);
    EXPECT_EQ(s.usbRelays.at(-3).failStatus, 7);
}

// Each line is parsed on its own and must give exactly one message and add no device, even when
// its serial is valid. The refused values include start 16, so a relay word above 15 is not
// accepted. They also include move times of -1 and 61, fails 0, and a serial beyond the 32-bit
// range.
TEST(SimPiUsbSettings, BadLinesAreReportedAndChangeNothing) {
    for (const char* line : {"shutter", "shutter 0", "shutter x1", "shutter 40021 start ajar",
                             "shutter 40021 move -1", "shutter 40021 move 61", "shutter 40021 fails 0",
                             "shutter 40021 fails", "shutter 40021 stuck now", "shutter 40021 speed 3",
                             "relay 12001 start 16", "relay 12001 start -1", "relay 12001 switch fast",
                             "relay 12001 absent please", "relay 99999999999"}) {
        SCOPED_TRACE(line);
        std::vector<std::string> errors;
        const SimulationSettings s = parsed(line, errors);
        ASSERT_EQ(errors.size(), 1u);
        // rfind with position 0 is a starts-with check, so the message must begin with the line
        // number.
        EXPECT_EQ(errors[0].rfind("line 1: ", 0), 0u) << errors[0];
        EXPECT_TRUE(s.usbShutters.empty());
        EXPECT_TRUE(s.usbRelays.empty());
    }
}

// ---- devices on the manual clock -------------------------------------------------------------

class SimPiUsbTest : public ::testing::Test {
protected:
    // Settings must be filled in before this call, and devices are connected only after it; usb
    // stays null until then.
    void make() { usb = makeSimulatedPiUsb(settings, clock); }

    // The error starts at -1 so a call that never writes it fails the check. A returned handle
    // must come with 0 and a null handle with kNoDevice.
    PiUsbDevice shutter(std::int32_t serial) {
        std::int32_t error = -1;
        PiUsbDevice d = usb->piConnectShutter(error, serial);
        EXPECT_EQ(error, d ? 0 : piusb::kNoDevice);
        return d;
    }
    PiUsbDevice board(std::int32_t serial) {
        std::int32_t error = -1;
        PiUsbDevice d = usb->piConnectRelay(error, serial);
        EXPECT_EQ(error, d ? 0 : piusb::kNoDevice);
        return d;
    }
    // Returns -1 if the state was never written; the call itself must report success.
    std::int32_t read(PiUsbDevice d) {
        std::int32_t state = -1;
        EXPECT_EQ(usb->piGetShutterState(state, d), piusb::kSuccess);
        return state;
    }
    std::int32_t word(PiUsbDevice d) {
        std::int32_t w = -1;
        EXPECT_EQ(usb->piGetRelayStates(w, d), piusb::kSuccess);
        return w;
    }

    // The manual clock moves only through advance, so move and switch deadlines can be hit to the
    // millisecond.
    ManualClock clock;
    SimulationSettings settings;
    std::unique_ptr<SimulatedPiUsb> usb;
};

// With a 0.5 s move time the shutter reads moving at 499 ms and open at exactly 500 ms, so the
// deadline itself counts as arrived.
TEST_F(SimPiUsbTest, ShutterReadsMovingUntilItsMoveTimeHasPassed) {
    settings.usbShutters[40021].moveSeconds = 0.5;
    make();
    PiUsbDevice d = shutter(40021);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(read(d), piusb::kShutterClosed);

    EXPECT_EQ(usb->piSetShutterState(piusb::kShutterOpen, d), piusb::kSuccess);
    clock.advance(milliseconds(499));
    EXPECT_EQ(read(d), SimulatedPiUsb::kShutterMoving);
    clock.advance(milliseconds(1));
    EXPECT_EQ(read(d), piusb::kShutterOpen);

    // Where it already stands: no move.
    EXPECT_EQ(usb->piSetShutterState(piusb::kShutterOpen, d), piusb::kSuccess);
    EXPECT_EQ(read(d), piusb::kShutterOpen);
    // A state value the simulator does not take is refused with kBadState and leaves the shutter
    // where it stood.
    EXPECT_EQ(usb->piSetShutterState(5, d), SimulatedPiUsb::kBadState);
    EXPECT_EQ(read(d), piusb::kShutterOpen);
}

// With a 20 ms switch time the old word 0b0100 is still read at 19 ms and the new word appears at
// 20 ms.
TEST_F(SimPiUsbTest, RelayBoardReadsItsOldWordUntilTheSwitchTime) {
    settings.usbRelays[12001].startWord = 0b0100;
    settings.usbRelays[12001].switchSeconds = 0.02;
    make();
    PiUsbDevice d = board(12001);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(word(d), 0b0100);

    // 0x7F is cut to its low four bits, giving 0x0F.
    EXPECT_EQ(usb->piSetRelayStates(0x7F, d), piusb::kSuccess);  // a board has relays 0-3 only
    clock.advance(milliseconds(19));
    EXPECT_EQ(word(d), 0b0100);
    clock.advance(milliseconds(1));
    EXPECT_EQ(word(d), 0x0F);
    // Reading by serial gives the same word as the device call.
    EXPECT_EQ(usb->relayWord(12001), 0x0F);
}

// The absent shutter, an unknown serial and a serial of the other device kind all connect to null.
// Connect attempts are still counted per serial: one shutter and one relay attempt on 40021. The
// absent shutter has no state.
TEST_F(SimPiUsbTest, AbsentDevicesAreNotFoundAndStrangeHandlesRefused) {
    settings.usbShutters[40021].absent = true;
    // operator[] alone creates a relay entry with default settings, which plugs the board in.
    settings.usbRelays[12001];
    make();
    EXPECT_EQ(shutter(40021), nullptr);
    EXPECT_EQ(shutter(11111), nullptr);
    EXPECT_EQ(shutter(12001), nullptr);  // a relay board is no shutter
    EXPECT_EQ(board(40021), nullptr);
    EXPECT_EQ(usb->shutterConnects(40021), 1);
    EXPECT_EQ(usb->relayConnects(40021), 1);
    EXPECT_FALSE(usb->shutterState(40021).has_value());

    PiUsbDevice relays = board(12001);
    std::int32_t value = 0;
    // A relay handle passed to a shutter call, a null handle, and a pointer the simulator never
    // handed out all return kBadHandle.
    EXPECT_EQ(usb->piGetShutterState(value, relays), SimulatedPiUsb::kBadHandle);
    EXPECT_EQ(usb->piGetRelayStates(value, nullptr), SimulatedPiUsb::kBadHandle);
    EXPECT_EQ(usb->piSetRelayStates(1, reinterpret_cast<PiUsbDevice>(std::uintptr_t{0x1234})),
              SimulatedPiUsb::kBadHandle);
}

// Stuck devices accept commands with success but never change, even after 10 s. A device with a
// fail status returns that status from both set and get.
TEST_F(SimPiUsbTest, StuckAndFailingDevices) {
    settings.usbShutters[40021].stuck = true;
    settings.usbShutters[40031].failStatus = 6;
    settings.usbRelays[12001].stuck = true;
    settings.usbRelays[12011].failStatus = 4;
    make();

    PiUsbDevice stuckShutter = shutter(40021);
    EXPECT_EQ(usb->piSetShutterState(piusb::kShutterOpen, stuckShutter), piusb::kSuccess);
    clock.advance(milliseconds(10000));
    EXPECT_EQ(read(stuckShutter), piusb::kShutterClosed);

    PiUsbDevice stuckBoard = board(12001);
    EXPECT_EQ(usb->piSetRelayStates(3, stuckBoard), piusb::kSuccess);
    clock.advance(milliseconds(10000));
    EXPECT_EQ(word(stuckBoard), 0);

    std::int32_t value = 77;
    PiUsbDevice failingShutter = shutter(40031);
    EXPECT_EQ(usb->piSetShutterState(piusb::kShutterOpen, failingShutter), 6);
    EXPECT_EQ(usb->piGetShutterState(value, failingShutter), 6);
    PiUsbDevice failingBoard = board(12011);
    EXPECT_EQ(usb->piSetRelayStates(1, failingBoard), 4);
    EXPECT_EQ(usb->piGetRelayStates(value, failingBoard), 4);
    EXPECT_EQ(value, 77);  // out values untouched on failure
    // The failed set never reached the board, so its word stays at the default start of 0.
    EXPECT_EQ(usb->relayWord(12011), 0);
}

// ---- example stations ------------------------------------------------------------------------

TEST(SimPiUsbExamples, EveryDeviceAControlFileNamesIsPluggedIn) {
    // For each example station, reads its control file and simulation file from the source tree.
    // Every shutter and relay serial the control file lists must connect to a device.
    for (const char* station :
         {"quenar-skyscan", "nordal-halden-wheel", "nordal-two-position", "nordal-three-position"}) {
        SCOPED_TRACE(station);
        const std::string dir = std::string(TALVANE_SOURCE_DIR) + "/examples/" + station;
        ControlParameters params;
        RecordingPrompt prompt;
        ASSERT_TRUE(ReadControlFile(dir + "/TalvaneControlFile.txt", params, prompt));
        SimulationSettings settings;
        std::vector<std::string> errors;
        ASSERT_TRUE(loadSimulationFile(dir + "/TalvaneSim.txt", settings, errors));
        ManualClock clock;
        const auto usb = makeSimulatedPiUsb(settings, clock);
        std::int32_t error = 0;
        // Only the first count entries are used; the index is cast because entries is indexed by
        // size_t.
        for (int i = 0; i < params.ShutterName.count; ++i)
            EXPECT_NE(usb->piConnectShutter(error, params.ShutterName.entries[static_cast<std::size_t>(i)].serialNumber),
                      nullptr);
        for (int i = 0; i < params.RelayName.count; ++i)
            EXPECT_NE(usb->piConnectRelay(error, params.RelayName.entries[static_cast<std::size_t>(i)].serialNumber),
                      nullptr);
    }
}

}  // namespace
}  // namespace talvane
