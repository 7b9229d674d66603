#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace talvane {
namespace {

TEST(SerialPortWin32, PortNamesBecomeDevicePaths) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},   {"com9", "\\\\.\\COM9"}, {"COM12", "\\\\.\\COM12"},
        {"COM0", "COM0"},          {"COM", "COM"},          {"COMX", "COMX"},
        {"COM1234", "COM1234"},    {"\\\\.\\COM7", "\\\\.\\COM7"},
    };
    for (const auto& c : cases) EXPECT_EQ(serialDevicePath(c.name), c.path) << c.name;
}

TEST(SerialPortWin32, CallsOnAPortThatIsNotOpenGiveInvalidHandleAndAMissingPortTheSystemsCode) {
    SerialPort port;
    DeviceControlBlock dcb;
    std::size_t n = 99;
    char buffer[4];
    EXPECT_EQ(port.setupComm(256, 256), kErrorInvalidHandle);
    EXPECT_EQ(port.getCommState(dcb), kErrorInvalidHandle);
    EXPECT_EQ(port.setCommState(dcb), kErrorInvalidHandle);
    EXPECT_EQ(port.setCommTimeouts(CommTimeouts{}), kErrorInvalidHandle);
    EXPECT_EQ(port.write("x", 1, n), kErrorInvalidHandle);
    EXPECT_EQ(port.read(buffer, sizeof buffer, n), kErrorInvalidHandle);
    EXPECT_EQ(n, 0u);
    // Never COM1-COM4 here: wine maps them to the machine's own ports.
    EXPECT_EQ(port.open(serialDevicePath("COM231")), 2);  // ERROR_FILE_NOT_FOUND
    EXPECT_FALSE(port.isOpen());
}

// These run only under tests/windows/serial_pty_fixture.py, which links a free COM name of
// the prefix to a pseudo-terminal whose other side echoes every byte, as the head does.
class SerialPortWin32Pty : public ::testing::Test {
protected:
    void SetUp() override {
        const char* com = std::getenv("TALVANE_TEST_COM");
        if (com == nullptr) GTEST_SKIP() << "needs serial_pty_fixture.py (a COM name linked to a pseudo-terminal)";
        ASSERT_EQ(port_.open(serialDevicePath(com)), 0) << com;
    }
    // Stops or restarts the pseudo-terminal's output from the fixture's side, as a stalled
    // line would, and waits until that is done.
    static void setLineFlow(const char* state) {
        std::printf("talvane-pty-flow %s\n", state);
        std::fflush(stdout);
        char answer[16] = {};
        ASSERT_NE(std::fgets(answer, sizeof answer, stdin), nullptr);
        ASSERT_EQ(std::strncmp(answer, "ok", 2), 0) << answer;
    }
    std::string readText(std::size_t count) {
        char buffer[64] = {};
        std::size_t got = 0;
        EXPECT_EQ(port_.read(buffer, std::min(count, sizeof buffer), got), 0);
        return std::string(buffer, got);
    }
    SerialPort port_;
};

TEST_F(SerialPortWin32Pty, TheControlBlockIsAppliedAndReadBack) {
    EXPECT_EQ(port_.setupComm(256, 256), 0);
    DeviceControlBlock dcb;
    ASSERT_EQ(port_.getCommState(dcb), 0);
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
    ASSERT_EQ(port_.setCommState(dcb), 0);
    DeviceControlBlock back;
    ASSERT_EQ(port_.getCommState(back), 0);
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.fOutxCtsFlow, 0u);
    EXPECT_EQ(back.fOutX, 0u);
    EXPECT_EQ(back.fInX, 0u);
}

TEST_F(SerialPortWin32Pty, ALineIsEchoedAndReadUnderTheTotalTimeOut) {
    ASSERT_EQ(port_.setCommTimeouts({0, 10, 5000, 0, 0}), 0);
    std::size_t written = 0;
    ASSERT_EQ(port_.write("ping\r", 5, written), 0);
    EXPECT_EQ(written, 5u);
    std::string echoed;
    for (int i = 0; i < 5 && echoed.size() < 5; ++i) echoed += readText(5 - echoed.size());
    EXPECT_EQ(echoed, "ping\r");
}

// A line that takes no bytes: the write fails once its bound has passed, rather than holding
// the caller for good, and nothing of it is sent late once the line moves again.
TEST_F(SerialPortWin32Pty, AWriteToAStoppedLineFailsAndThePortWorksAfter) {
    ASSERT_EQ(port_.setCommTimeouts({0, 10, 5000, 0, 0}), 0);
    ASSERT_NO_FATAL_FAILURE(setLineFlow("off"));
    std::size_t written = 99;
    EXPECT_EQ(port_.write("P(10,20)\r", 9, written), kWriteTimedOut);
    EXPECT_EQ(written, 0u);
    ASSERT_NO_FATAL_FAILURE(setLineFlow("on"));

    ASSERT_EQ(port_.write("P?\r", 3, written), 0);
    EXPECT_EQ(written, 3u);
    std::string echoed;
    for (int i = 0; i < 5 && echoed.size() < 3; ++i) echoed += readText(3 - echoed.size());
    EXPECT_EQ(echoed, "P?\r") << "nothing of the failed write came before it";
}

TEST_F(SerialPortWin32Pty, ReadsEndWithWhatIsQueuedWhenTheTimeOutsSaySo) {
    const CommTimeouts cases[] = {
        {kMaxDword, 0, 0, 0, 0},  // return at once
        {0, 0, 30, 0, 0},         // total time-out with nothing coming
        {0, 0, 0, 0, 0},          // no total limit: at once, rather than waiting for good
        {20, 0, 0, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.ReadIntervalTimeout);
        ASSERT_EQ(port_.setCommTimeouts(t), 0);
        EXPECT_EQ(port_.commTimeouts().ReadIntervalTimeout, t.ReadIntervalTimeout);
        EXPECT_EQ(readText(8), "");
    }
}

}  // namespace
}  // namespace talvane
