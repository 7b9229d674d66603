// Talvane as a service runs it: started before its coordinator, and under a service manager
// that listens on NOTIFY_SOCKET.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/environment.h"
#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kPeer;
using test::kTalvane;
using test::Process;
using test::waitForOutput;

// Polls stderr up to 500 times with 10 ms sleeps, about 5 s, and returns true as soon as the text
// appears.
bool waitForError(const Process& p, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (p.stderrSoFar().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

// Talvane started with --wait-for-suite=60 before any message area exists waits, reports this on
// stderr and writes nothing on stdout; once talvane-peer --create makes the area, it must start
// and log the allocation.
TEST(TalvaneService, StartedBeforeTheCoordinatorJoinsItOnceTheAreaAppears) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), {kTalvane, "--headless", "--wait-for-suite=60"});
    ASSERT_TRUE(waitForError(talvane, "talvane: no message area yet; waiting up to 60 s for the suite\n"))
        << talvane.stderrSoFar();
    EXPECT_EQ(talvane.stdoutSoFar(), "");  // nothing started yet

    const Finished created = Process(station.path(), {kPeer, "--create", "-e", "status"}).wait();
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_TRUE(waitForOutput(talvane, "Dirvo has allocated shared memory")) << talvane.stdoutSoFar();
    talvane.signal(SIGTERM);
    const Finished ended = talvane.wait();
    EXPECT_EQ(ended.status, 0);
    // The run that joined the area must not report running stand-alone.
    EXPECT_EQ(ended.err.find("stand-alone"), std::string::npos) << ended.err;
    // Removes the area made by --create; an ASSERT failure above ends the test before this line
    // runs.
    Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
}

// Without a number the wait is 120 s, and SIGTERM during the wait gives status 0, no stdout, and
// "not started" on stderr.
TEST(TalvaneService, AStopDuringTheWaitEndsBeforeStartUp) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process talvane(station.path(), {kTalvane, "--headless", "--wait-for-suite"});
    ASSERT_TRUE(waitForError(talvane, "waiting up to 120 s for the suite\n")) << talvane.stderrSoFar();
    talvane.signal(SIGTERM);
    const Finished ended = talvane.wait();
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.out, "");
    EXPECT_NE(ended.err.find("not started"), std::string::npos) << ended.err;
}

// An empty value, a word, a negative number and 99999999 are each refused with status 2 and the
// same message.
TEST(TalvaneService, RefusesAWaitThatIsNotSeconds) {
    test::TempDir dir;
    for (const char* option : {"--wait-for-suite=", "--wait-for-suite=ten", "--wait-for-suite=-5",
                               "--wait-for-suite=99999999"}) {
        const Finished f = Process(dir.path(), {kTalvane, "--headless", option}).wait();
        EXPECT_EQ(f.status, 2) << option;
        EXPECT_NE(f.err.find("needs a whole number of seconds"), std::string::npos) << f.err;
    }
}

#ifdef TALVANE_HAVE_LIBSYSTEMD
// The test binds its own datagram socket where NOTIFY_SOCKET points, so Talvane's notifications
// arrive here.
TEST(TalvaneService, TellsTheServiceManagerItIsReadyOnceItServes) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    const std::string path = station.file("notify");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled and at most size-1 bytes are copied, so sun_path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // A 10 s receive timeout makes recv return -1 instead of blocking when nothing is sent.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // Set before the Process starts so that the child inherits them, and unset right after so that
    // later processes in this test run do not.
    test::setEnv("NOTIFY_SOCKET", path);
    // 200000 microseconds is a 0.2 s watchdog period, so three pings arrive well within each 10 s
    // receive limit.
    test::setEnv("WATCHDOG_USEC", "200000");
    Process talvane(station.path(), {kTalvane, "--headless"});
    test::unsetEnv("NOTIFY_SOCKET");
    test::unsetEnv("WATCHDOG_USEC");

    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << "no READY=1 within 10 s";
    // The first datagram must be exactly READY=1, with no other fields.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "READY=1");
    // By then the listener runs: its start is the last of the start-up.
    EXPECT_TRUE(waitForOutput(talvane, "Talvane log will be written every"));
    // The next three datagrams must each be exactly WATCHDOG=1.
    for (int ping = 0; ping < 3; ++ping) {
        n = ::recv(fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << "no watchdog ping within 10 s";
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "WATCHDOG=1");
    }
    talvane.signal(SIGTERM);
    EXPECT_EQ(talvane.wait().status, 0);
    ::close(fd);
}
#endif

}  // namespace
}  // namespace talvane
