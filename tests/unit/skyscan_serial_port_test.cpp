// The serial port's Windows read time-outs and its write bound on a real pseudo-terminal,
// with small real waits (they are the device's own time-outs): outcomes are asserted, never
// durations.

#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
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
    // Unless `racing` a read, the bytes are readable on the port's side on return: the kernel
    // hands them across the pseudo-terminal on a worker of its own, which a busy machine may
    // run late.
    void deviceSends(const std::string& bytes, bool racing = false) {
        ASSERT_EQ(::write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pollfd p{pty.slaveHeld, POLLIN, 0};
        if (!bytes.empty() && !racing) ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the device's bytes never came across";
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

    // What the device side receives, once `expected` bytes have come (the pty hands them over
    // in steps) or nothing has come for a generous while.
    std::string deviceReceived(std::size_t expected) {
        std::string all;
        char chunk[4096];
        while (all.size() < expected) {
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = ::read(pty.master, chunk, std::min(sizeof chunk, expected - all.size()));
            if (n > 0) all.append(chunk, static_cast<std::size_t>(n));
        }
        return all;
    }
    struct WriteOutcome {
        int result = -1;
        std::size_t written = 0;
    };
    // Writes on a thread of its own. A write still blocked after a generous minute is a
    // failure; the line is then let go, so that the thread can end.
    WriteOutcome writeBounded(const std::string& bytes) {
        WriteOutcome outcome;
        auto done = std::async(std::launch::async,
                               [&] { outcome.result = port.write(bytes.data(), bytes.size(), outcome.written); });
        if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            ADD_FAILURE() << "the write of " << bytes.size() << " bytes is still blocked";
            tcflow(pty.slaveHeld, TCOON);
            char chunk[4096];
            while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
                [[maybe_unused]] const auto n = ::read(pty.master, chunk, sizeof chunk);
            }
        }
        return outcome;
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
    // The first byte may take longer than the interval; a later gap may not. The device sends
    // its second pair once the read has ended (or, should the gap not end it, after a while
    // that no delay of a busy machine comes near), so nothing here races the scheduler.
    std::promise<void> readEnded;
    std::thread device([&, ended = readEnded.get_future()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        deviceSends("ab", true);
        ended.wait_for(std::chrono::seconds(2));
        deviceSends("cd");
    });
    EXPECT_EQ(readWith(15, 0, 5000, 8), "ab");
    readEnded.set_value();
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

TEST(SkyScanSerialPortWriteBound, OneSecondPlusTenBitTimesABytePerBaud) {
    struct Case {
        std::size_t bytes;
        std::uint32_t baud;
        std::int64_t microseconds;
    };
    const Case cases[] = {
        {0, 9600, 1000000},
        {1, 9600, 1001042},          // 1041.67 us, rounded up
        {14, 9600, 1014584},         // "P(123.4,45.6)" and CR
        {256, 9600, 1266667},        // a whole output queue
        {1, 115200, 1000087},
        {4800, 4800, 11000000},
        {3, 0, 31000000},            // an unknown speed counts as 1 baud
        {1u << 20, 50, 209716200000},  // no overflow on a long write at a low speed
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeTimeout(c.bytes, c.baud).count(), c.microseconds) << c.bytes << " bytes at " << c.baud;
}

// A device that takes no bytes (its output stopped, as a stalled adapter): the write fails
// after its bound rather than blocking for good, sends nothing late, and the port still works
// once the line moves again.
TEST_F(SkyScanSerialPort, AWriteToAStoppedLineFailsAndSendsNothingLate) {
    ASSERT_EQ(tcflow(pty.slaveHeld, TCOOFF), 0);
    const WriteOutcome stalled = writeBounded("P(10,20)\r");
    EXPECT_EQ(stalled.result, kWriteTimedOut);
    EXPECT_EQ(stalled.written, 0u);

    ASSERT_EQ(tcflow(pty.slaveHeld, TCOON), 0);
    const WriteOutcome after = writeBounded("P?\r");
    EXPECT_EQ(after.result, 0);
    EXPECT_EQ(after.written, 3u);
    EXPECT_EQ(deviceReceived(3), "P?\r") << "nothing of the failed write came before it";
}

// A device that stops reading: the write fills what the line can hold, then fails within its
// bound with the count of what went, and the port carries on once the device reads again.
TEST_F(SkyScanSerialPort, AWriteThatFillsTheLineFailsWithWhatWent) {
    DeviceControlBlock dcb;
    ASSERT_EQ(port.getCommState(dcb), 0);
    dcb.BaudRate = 4000000;  // the bound of 256 KiB is then 1.66 s
    ASSERT_EQ(port.setCommState(dcb), 0);
    const std::string flood(256 * 1024, 'x');
    const WriteOutcome filled = writeBounded(flood);
    EXPECT_EQ(filled.result, kWriteTimedOut);
    EXPECT_GT(filled.written, 0u);
    EXPECT_LT(filled.written, flood.size());
    EXPECT_EQ(deviceReceived(filled.written), flood.substr(0, filled.written));

    const WriteOutcome after = writeBounded("S?\r");
    EXPECT_EQ(after.result, 0);
    EXPECT_EQ(deviceReceived(3), "S?\r");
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
