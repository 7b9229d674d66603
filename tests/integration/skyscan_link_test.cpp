// The byte-level SkyScan link on a real pseudo-terminal whose other end the test plays byte
// for byte: reply parsing, the drain of unexpected bytes, echo waits against a silent head,
// the three port states and their result codes.

#include "pointing/skyscan_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log/station_log.h"
#include "platform/clock.h"
#include "sim/skyscan_pty.h"
#include "skyscan_fixture.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

class SkyScanLinkTest : public ::testing::Test {
protected:
    SkyScanLinkTest() {
        log.setLineSink([this](const LogItem& item) { lines.push_back(item.text); });
        // The test plays the head on this thread, its bytes queued before each read: short
        // time-outs cost little and cannot be missed.
        settings.baudRate = 9600;
        settings.nInputCharDelay = 15;
        settings.inputPerCharTimeout = 0;
        settings.inputAddlTimeout = 40;
        link.setSettings(settings);
    }
    void open() {
        ASSERT_TRUE(pty.ok()) << pty.error;
        link.setSettings(settings);
        ASSERT_EQ(link.InitPort(pty.slavePath), 0);
    }
    // The head's side: bytes it sends, and the bytes the host has written so far. Sent bytes
    // are readable on the host's side on return: the kernel hands them across the
    // pseudo-terminal on a worker of its own, which a busy machine may run late.
    void headSends(const std::string& bytes) {
        ASSERT_EQ(::write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pollfd p{pty.slaveHeld, POLLIN, 0};
        if (!bytes.empty()) {
            ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the head's bytes never came across";
        }
    }
    // What the host wrote, once `expected` bytes have come across (or a generous while has
    // passed), and whatever else is there by then.
    std::string hostSent(std::size_t expected) {
        std::string got;
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            pollfd p{pty.master, POLLIN, 0};
            if (got.size() >= expected || ::poll(&p, 1, 10000) != 1) return got;
        }
    }
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    ManualClock clock;
    StationLog log{clock};
    std::vector<std::string> lines;
    SkyScanLinkSettings settings;
    SkyScanLink link{log};
    RawPty pty = openRawPty();
};

TEST_F(SkyScanLinkTest, EveryOperationOnAPortNeverOpenedGivesSix) {
    char buffer[8];
    int value = 77;
    EXPECT_EQ(link.portState(), PortState::NeverOpened);
    EXPECT_EQ(link.Tell("RP "), 6);
    EXPECT_EQ(link.listen_skyscan(buffer, 4, 10), 6);
    EXPECT_EQ(link.ByChars(1, "RP "), 6);
    EXPECT_EQ(link.ListenForInteger(value), 6);
    EXPECT_EQ(value, 77);
    EXPECT_TRUE(logged("SetCommTimeouts failed"));
}

TEST_F(SkyScanLinkTest, AFailedOpenLeavesTheLinkOpenFailed) {
    EXPECT_EQ(link.InitPort("/dev/no-such-skyscan-port"), 10 * ENOENT + 1);
    EXPECT_EQ(link.portState(), PortState::OpenFailed);
    EXPECT_TRUE(logged("Init port /dev/no-such-skyscan-port"));

    char buffer[8] = "stale";
    EXPECT_EQ(link.listen_skyscan(buffer, 4, 10), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(link.Tell("RP "), -1);
    EXPECT_EQ(link.ByChars(2, "RP "), 1);
    // An error code is no byte count: the text is left empty, nothing is written before it.
    char reply[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(link.ReadReply(2, 10, std::span<char>(reply + 1, 3), false), -1);
    EXPECT_EQ(reply[0], 'x');
    EXPECT_EQ(reply[1], '\0');
    EXPECT_TRUE(logged("ReadFile error 1"));
}

TEST_F(SkyScanLinkTest, DeviceSettingsErrorsCarryTheirStep) {
    test::TempDir dir;
    const std::string plainFile = dir.file("not-a-tty");
    { std::ofstream(plainFile) << "x"; }
    EXPECT_EQ(link.InitPort(plainFile), 10 * ENOTTY + 2);
    EXPECT_TRUE(logged("Error 25 in GetCommState"));

    settings.baudRate = 12345;  // no such line speed
    link.setSettings(settings);
    EXPECT_EQ(link.InitPort(pty.slavePath), 10 * EINVAL + 3);
    EXPECT_TRUE(logged("Error 22 in SetCommState"));
}

TEST_F(SkyScanLinkTest, InitialisingAgainLeavesAUsableLink) {
    open();
    EXPECT_TRUE(logged("SetPortParameters: baud=9600  size=8  parity=0  stop=0  charTime=1042 usec"));
    EXPECT_TRUE(logged("Successful SetCommTimeouts  ReadIntervalTimeout=15 ReadTotalTimeoutMultiplier=0  "
                       "ReadTotalTimeoutConstant=40"));
    ASSERT_EQ(link.InitPort(pty.slavePath), 0);
    EXPECT_EQ(link.portState(), PortState::Open);
    EXPECT_EQ(link.SendLine("P?"), 0);
    EXPECT_EQ(hostSent(3), "P?\r");
}

TEST_F(SkyScanLinkTest, RepliesAreCountedTerminatedAndCutAtCr) {
    open();
    struct Case {
        std::string bytes;
        int count;
        bool strip;
        int n;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"12\r", 4, true, 3, "12"},
        {"12\r", 4, false, 3, "12\r"},
        {"abcdef", 4, true, 4, "abcd"},  // the rest stays queued for the next read
        {"", 4, true, 0, ""},
    };
    for (const Case& c : cases) {
        char drain[51];
        link.ReadReply(50, -1, drain, false);  // whatever the previous case left queued
        headSends(c.bytes);
        char buffer[5];
        EXPECT_EQ(link.ReadReply(c.count, 10, buffer, c.strip), c.n) << c.bytes;
        EXPECT_EQ(std::string(buffer), c.text) << c.bytes;
    }
}

TEST_F(SkyScanLinkTest, ImmediateAndIntegerReplies) {
    open();
    headSends("7x\r");
    EXPECT_EQ(link.ReadImmediateInteger(), 7);
    EXPECT_TRUE(logged("Imm resp ended with hex 78, not CR"));

    EXPECT_EQ(link.ReadImmediateInteger(), 0);
    EXPECT_TRUE(logged("No imm resp received after 20 msec"));

    int value = 5;
    headSends("-42\r");
    EXPECT_EQ(link.ReadIntegerReply(value), 0);
    EXPECT_EQ(value, -42);
    headSends("9;\r");
    EXPECT_EQ(link.ReadIntegerReply(value), 0);
    EXPECT_EQ(value, 9);
    EXPECT_TRUE(logged("Integer ended with hex 3B, not null"));
}

TEST_F(SkyScanLinkTest, ASilentHeadGivesNoIntegerAndLeavesTheValue) {
    settings.inputAddlTimeout = 0;  // ten empty attempts of 20 ms each
    open();
    int value = 5;
    EXPECT_EQ(link.ReadIntegerReply(value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(logged("No response after 200 msec waiting for integer"));

    value = 123;
    EXPECT_EQ(link.ListenForInteger(value), 10000);
    EXPECT_EQ(value, 123);

    headSends("  -1234 extra\r");
    EXPECT_EQ(link.ListenForInteger(value), 0);
    EXPECT_EQ(value, -1234);
    EXPECT_STREQ(link.receiveText(), "  -1234 extra\r");
}

TEST_F(SkyScanLinkTest, ByCharsStopsAtTheFirstByteASilentHeadDoesNotEcho) {
    open();
    EXPECT_EQ(link.ByChars(1, "RP "), 10000);
    EXPECT_EQ(hostSent(1), "\x81");
    // The address byte shows as a superscript one in the log.
    EXPECT_TRUE(logged("listen_skyscan result=10000 from ByChars \"\xB9RP \""));
}

TEST_F(SkyScanLinkTest, ByCharsWaitsForEachEchoBeforeTheNextByte) {
    // A head on another thread, which a busy machine may run late: room for its echoes.
    settings.inputAddlTimeout = test::kAnswerRoomMs;
    open();
    std::string sent;
    std::thread head([&] {
        // Echo three bytes one at a time, and only once each has arrived.
        for (int i = 0; i < 3; ++i) {
            pollfd p{pty.master, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 10000), 1) << "byte " << i << " never came";
            char c = 0;
            ASSERT_EQ(::read(pty.master, &c, 1), 1);
            sent += c;
            ASSERT_EQ(::write(pty.master, &c, 1), 1);
        }
    });
    EXPECT_EQ(link.ByChars(2, "R "), 0);
    head.join();
    EXPECT_EQ(sent, "\x82R ");
}

TEST_F(SkyScanLinkTest, SendLineChecksItsLengthAndEndsWithCr) {
    open();
    EXPECT_EQ(link.SendLine(std::string(31, 'A')), 1);
    EXPECT_EQ(link.SendLine(""), 1);
    EXPECT_EQ(hostSent(0), "");
    EXPECT_EQ(link.SendLine(std::string(30, 'A')), 0);
    EXPECT_EQ(hostSent(31), std::string(30, 'A') + "\r");
}

TEST_F(SkyScanLinkTest, UnaskedBytesBeforeALineAreLoggedByChunkNumberedFromZero) {
    open();
    const std::string first(50, 'u');
    headSends(first + "0123456789");
    EXPECT_EQ(link.SendLine("S?"), 0);
    EXPECT_TRUE(logged("Unexpected SS message #0\"" + first + "\""));
    EXPECT_TRUE(logged("Unexpected SS message #1\"0123456789\""));
    EXPECT_EQ(hostSent(3), "S?\r");

    headSends("again");
    EXPECT_EQ(link.SendLine("S?"), 0);
    EXPECT_TRUE(logged("Unexpected SS message #0\"again\""));
}

TEST_F(SkyScanLinkTest, DetailLinesOnlyWithTheDetailFlag) {
    open();
    link.SkyScanDetailLog("hidden %d", 1);
    link.setDetail(true);
    link.SkyScanDetailLog("shown %d", 2);
    EXPECT_FALSE(logged("hidden 1"));
    EXPECT_TRUE(logged("shown 2"));
    headSends("42\r");
    int value = 0;
    EXPECT_EQ(link.ListenForInteger(value), 0);
    EXPECT_TRUE(logged("ReadFile result=1  err=10003  nRead=3  \"42\r\""));
    EXPECT_TRUE(logged("int=42"));
}

}  // namespace
}  // namespace talvane
