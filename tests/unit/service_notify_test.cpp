// What systemd is told, received on a datagram socket the test owns and names in
// NOTIFY_SOCKET, as systemd does for a Type=notify service.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/station_backends.h"
#include "app/talvane_dlg.h"
#include "log/station_log.h"
#include "messaging/listener.h"
#include "messaging/message_area.h"
#include "platform/headless_window_thread.h"
#include "platform/operator_prompt.h"
#include "platform/precise_timer.h"
#include "platform/service_notify.h"
#include "app/window_view.h"
#include "support/environment.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Stands in for the service manager's end of the notify protocol. It binds a Unix datagram socket
// at the given path, so anything the code under test sends to the address in NOTIFY_SOCKET queues
// here until received() drains it. The destructor closes the descriptor.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) {
        // SOCK_CLOEXEC keeps the descriptor out of any process started with exec while the test
        // runs.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed, and at most sizeof sun_path - 1 bytes are copied, so the last
        // byte stays a terminator; a longer path is cut to that length.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // A failed bind marks the test as failed but does not stop construction, so the fixture is
        // still built.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
    }
    ~NotifySocket() { ::close(fd_); }
    // Every datagram waiting now.
    std::vector<std::string> received() {
        std::vector<std::string> out;
        char buf[512];
        for (;;) {
            // MSG_DONTWAIT makes recv return -1 once the queue is empty instead of blocking, which
            // ends the loop. Each datagram becomes one element, and anything beyond 512 bytes is
            // cut off.
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) break;
            out.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
};

class ServiceNotifyTest : public ::testing::Test {
protected:
    // Log files go into the temporary directory, and so does the working directory, where each
    // test copies the control file. WATCHDOG_PID is cleared because, under systemd's protocol, a
    // value naming another process would turn the watchdog off for this one.
    ServiceNotifyTest() {
        log.editFiles([&](LogFiles& f) { f.directory = dir.path(); });
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        test::unsetEnv("WATCHDOG_PID");
    }
    // Clears the variables the tests set, so a later test in the same process starts without them,
    // and restores the working directory.
    ~ServiceNotifyTest() override {
        test::unsetEnv("NOTIFY_SOCKET");
        test::unsetEnv("WATCHDOG_USEC");
        std::filesystem::current_path(previous_);
    }
    // Without libsystemd nothing is sent, so every expectation on the socket would be wrong.
    void SetUp() override {
#ifndef TALVANE_HAVE_LIBSYSTEMD
        GTEST_SKIP() << "built without libsystemd: nothing is ever sent";
#endif
    }

    // Members are built in declaration order. dir comes first because the socket's path lies in
    // it, the clock comes before everything that takes it, and dlg comes last because it takes
    // references to the others. Destruction runs the other way, so dlg goes first.
    test::TempDir dir;
    NotifySocket socket{dir.file("notify")};
    ManualClock clock;
    HeadlessWindowThread window{clock};
    HeadlessView view;
    RecordingPrompt prompt;
    StationLog log{clock};
    CMessageArea area;
    SimulatedBackends backends{{}, clock};
    ManualPreciseTimer preciseTimer{clock};
    CTalvaneDlg dlg{{window, view, prompt, log, area, backends, preciseTimer, 0}};
    std::filesystem::path previous_;
};

// WATCHDOG_USEC of 4000000 is 4 s, so pings come every 2 s of window time. None have come by 1999
// ms, one comes at 2000 ms, and the next 6 s bring the pings at 4, 6 and 8 s, which makes three.
TEST_F(ServiceNotifyTest, ReadyOnceTheListenerRunsThenWatchdogPingsFromTheWindowLoop) {
    test::copyExampleControlFile(dir.path());
    test::setEnv("NOTIFY_SOCKET", dir.file("notify"));
    test::setEnv("WATCHDOG_USEC", "4000000");
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_NE(dlg.station().listener(), nullptr);
    // READY=1 is already sent inside OnInitDialog, before the window loop has turned at all.
    EXPECT_EQ(socket.received(), std::vector<std::string>{"READY=1"});

    // Half the watchdog's time-out apart, only while the window's loop turns.
    window.advance(milliseconds{1999});
    EXPECT_TRUE(socket.received().empty());
    window.advance(milliseconds{1});
    EXPECT_EQ(socket.received(), std::vector<std::string>{"WATCHDOG=1"});
    window.advance(seconds{6});
    EXPECT_EQ(socket.received(), std::vector<std::string>(3, "WATCHDOG=1"));
}

// With NOTIFY_SOCKET set but no WATCHDOG_USEC, 60 s of window time bring no ping at all.
TEST_F(ServiceNotifyTest, WithoutAWatchdogOnlyReadyIsSent) {
    test::copyExampleControlFile(dir.path());
    test::setEnv("NOTIFY_SOCKET", dir.file("notify"));
    ASSERT_TRUE(dlg.OnInitDialog());
    window.advance(seconds{60});
    EXPECT_EQ(socket.received(), std::vector<std::string>{"READY=1"});
}

// With no control file, OnInitDialog asks the window to quit. Even with a watchdog time set, 10 s
// bring neither READY nor a ping.
TEST_F(ServiceNotifyTest, AFailedStartUpIsNeverReady) {
    // No control file: start-up stops before the listener.
    test::setEnv("NOTIFY_SOCKET", dir.file("notify"));
    test::setEnv("WATCHDOG_USEC", "4000000");
    dlg.OnInitDialog();
    EXPECT_TRUE(window.quitRequested());
    window.advance(seconds{10});
    EXPECT_TRUE(socket.received().empty());
}

// WATCHDOG_USEC alone is not enough: without NOTIFY_SOCKET nothing reaches the socket, and
// ServiceWatchdogTimeout reports no time-out.
TEST_F(ServiceNotifyTest, NothingIsSentOutsideAServiceManager) {
    test::copyExampleControlFile(dir.path());
    test::setEnv("WATCHDOG_USEC", "4000000");
    ASSERT_TRUE(dlg.OnInitDialog());
    window.advance(seconds{10});
    EXPECT_TRUE(socket.received().empty());
    EXPECT_FALSE(ServiceWatchdogTimeout().has_value());
}

}  // namespace
}  // namespace talvane
