// The serial port's Windows read time-outs on a real pseudo-terminal, with small real waits
// (they are the device's own time-outs): outcomes are asserted, never durations.

#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "sim/skyscan_pty.h"

namespace talvane {
namespace {

class SkyScanSerialPort : public ::testing::Test {
protected:
    SkyScanSerialPort() {
        EXPECT_TRUE(pty.ok()) << pty.error;
        EXPECT_EQ(port.open(pty.slavePath), 0);
        DeviceControlBlock dcb;
        EXPECT_EQ(port.getCommState(dcb), 0);
        EXPECT_EQ(port.setCommState(dcb), 0);
    }
    void deviceSends(const std::string& bytes) {
        ASSERT_EQ(::write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads `size` bytes under the given time-outs; the bytes that came.
    std::string readWith(std::uint32_t interval, std::uint32_t multiplier, std::uint32_t constant, std::size_t size) {
        EXPECT_EQ(port.setCommTimeouts({interval, multiplier, constant, 0, 0}), 0);
        std::string buffer(size, '\0');
        std::size_t got = 0;
        EXPECT_EQ(port.read(buffer.data(), size, got), 0);
        buffer.resize(got);
        return buffer;
    }

    RawPty pty = openRawPty();
    SerialPort port;
};

TEST_F(SkyScanSerialPort, ReadEndsByCountIntervalTotalOrAtOnce) {
    struct Case {
        const char* what;
        std::string queued;
        std::uint32_t interval, multiplier, constant;
        std::size_t size;
        std::string expected;
    };
    const Case cases[] = {
        {"return at once, nothing queued", "", kMaxDword, 0, 0, 8, ""},
        {"return at once with what is queued", "abc", kMaxDword, 0, 0, 8, "abc"},
        {"all requested bytes end the read", "abcdef", 15, 0, 80, 4, "abcd"},
        {"the gap after the last byte ends the read", "xy", 15, 0, 80, 8, "xy"},
        {"nothing within the total time-out", "", 15, 1, 20, 8, ""},
        {"no total time-out is no endless wait", "", 15, 0, 0, 8, ""},
        {"first bytes only, else the constant", "q", kMaxDword, kMaxDword, 50, 8, "q"},
    };
    for (const Case& c : cases) {
        deviceSends(c.queued);
        EXPECT_EQ(readWith(c.interval, c.multiplier, c.constant, c.size), c.expected) << c.what;
        readWith(kMaxDword, 0, 0, 64);  // leftovers out
    }
}

TEST_F(SkyScanSerialPort, TheIntervalIsTimedFromTheLastByteOnly) {
    // The first byte may take longer than the interval; a later gap may not.
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        deviceSends("ab");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        deviceSends("cd");
    });
    EXPECT_EQ(readWith(15, 0, 90, 8), "ab");
    device.join();
    EXPECT_EQ(readWith(kMaxDword, 0, 0, 8), "cd");
}

TEST_F(SkyScanSerialPort, AClosedPortAndAVanishedDevice) {
    SerialPort closed;
    std::size_t n = 0;
    char byte = 0;
    EXPECT_EQ(closed.read(&byte, 1, n), kErrorInvalidHandle);
    EXPECT_EQ(closed.write("x", 1, n), kErrorInvalidHandle);
    EXPECT_EQ(closed.setCommTimeouts({}), kErrorInvalidHandle);

    ::close(pty.master);
    pty.master = -1;
    ::close(pty.slaveHeld);
    pty.slaveHeld = -1;
    EXPECT_EQ(port.setCommTimeouts({15, 0, 50, 0, 0}), 0);
    EXPECT_EQ(port.read(&byte, 1, n), EIO);
}

TEST_F(SkyScanSerialPort, LineSettingsRoundTripAndUnknownSpeedsAreRefused) {
    DeviceControlBlock dcb;
    ASSERT_EQ(port.getCommState(dcb), 0);
    // A pseudo-terminal keeps speed, stop bits and flow control; it forces 8 bits, no parity.
    dcb.BaudRate = 19200;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutX = 1;
    ASSERT_EQ(port.setCommState(dcb), 0);
    DeviceControlBlock back;
    ASSERT_EQ(port.getCommState(back), 0);
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    EXPECT_EQ(back.fOutX, 1u);
    dcb.BaudRate = 12345;
    EXPECT_EQ(port.setCommState(dcb), EINVAL);
}

TEST(SkyScanSerialPortName, WindowsComNamesMapToTtyS) {
    EXPECT_EQ(serialDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(serialDevicePath("com12"), "/dev/ttyS11");
    EXPECT_EQ(serialDevicePath("COM0"), "COM0");
    EXPECT_EQ(serialDevicePath("COMX"), "COMX");
    EXPECT_EQ(serialDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace talvane
