// Named objects in /dev/shm that are in the way: Talvane and talvane-debugview tell a running
// copy apart from an object they cannot use, and say which one to remove; a lock file removed
// under a running copy lets no second one in. And what --help says of the colour-wheel
// library's debug output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kDebugView;
using test::kPeer;
using test::kTalvane;
using test::Process;

// The path to talvane-ctl comes from the build's TALVANE_BIN_DIR macro.
const std::string kCtl = std::string(TALVANE_BIN_DIR) + "/src/talvane-ctl";
// The whole standard error of a refused second copy, compared as one string.
const std::string kAnotherCopy =
    "[error] Another copy of Talvane is already running\n    \n    This copy exits\n";

// The prefix comes from namespaceOf(dir.path()). For example, "TalvaneDebug" gives
// /dev/shm/<prefix>.TalvaneDebug, so each temporary station has its own object names.
std::string objectPath(const test::TempDir& dir, const std::string& name) {
    return "/dev/shm/" + test::namespaceOf(dir.path()) + "." + name;
}

// An object of `size` bytes, mode 0600, that user nobody made: to root, which bypasses
// permissions, as foreign as it is to any other user.
::testing::AssertionResult plantAsNobody(const std::string& path, off_t size) {
    // O_EXCL makes the helper fail if anything already exists at the path, rather than reusing it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
    // Thanks to &&, fchown runs only if ftruncate succeeded. Either failure is reported after the
    // descriptor is closed.
    const bool made = ::ftruncate(fd, size) == 0 && ::fchown(fd, 65534, 65534) == 0;
    ::close(fd);
    if (!made) return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

// Builds the exact sentence Talvane is expected to print for a planted object; for example, what
// "The debug area" and the area's path.
std::string plantedByNobody(const std::string& what, const std::string& path) {
    return what + " " + path +
           " belongs to user nobody: remove it if a run as that user left it behind, or run Talvane as nobody";
}

// A second copy must still be refused after its lock file is removed, so detecting a running copy
// does not depend only on that file existing.
TEST(TalvaneNamedObjects, ALockFileRemovedUnderARunningCopyLetsNoSecondOneStart) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    Process first(station.path(), {kTalvane, "--headless"});
    ASSERT_TRUE(test::waitForOutput(first, "Talvane log will be written every")) << first.stderrSoFar();
    const std::string lock = objectPath(station, "Talvane_SingleInstanceChecker");
    // remove returns true only if something was deleted, which also confirms the lock was at the
    // path objectPath computes.
    ASSERT_TRUE(std::filesystem::remove(lock)) << "a /dev/shm clean-up";

    const Finished second = Process(station.path(), {kTalvane, "--headless"}).wait();
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, kAnotherCopy);
    // talvane-ctl still finds it running (stand-alone: no coordinator's area here).
    const Finished ctl = Process(station.path(), {kCtl, "state"}).wait();
    // rfind(text, 0) == 0 is a prefix test: the output must start with this sentence.
    EXPECT_EQ(ctl.out.rfind("Talvane is running stand-alone", 0), 0u) << ctl.out << ctl.err;

    first.signal(SIGTERM);
    EXPECT_EQ(first.wait().status, 0);
    // After the first copy exits with status 0, talvane-ctl must report that no copy is running.
    EXPECT_EQ(Process(station.path(), {kCtl, "state"}).wait().out.rfind("Talvane is not running", 0), 0u);
}

// The suite's objects that another user made before the coordinator ran: without its own event
// or the mutex Talvane cannot take part and runs stand-alone; without a peer's event it cannot
// wake that peer. Each is named in the log and on standard error.
TEST(TalvaneNamedObjects, ASuiteObjectOfAnotherUserIsNamedAndTalvaneDoesNotPretendToBeAttached) {
    // Only root can hand a file to another user with fchown.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's objects";
    // attached marks the one case where Talvane still joins the message area and only loses the
    // ability to wake the peer. The other two cases make it run stand-alone.
    const struct {
        std::string name;
        off_t size;
        std::string what;
        bool attached;
    } cases[] = {
        {"EventTalvane", 128, "Talvane's event", false},
        {"SharedMemoryMutex", 64, "The message area's mutex", false},
        {"EventDirvo", 128, "Talvane cannot wake Dirvo: Dirvo's event", true},
    };
    // Each case gets a fresh station, and SCOPED_TRACE tags any failure with the object's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir station;
        test::copyExampleControlFile(station.path());
        const std::string path = objectPath(station, c.name);
        ASSERT_TRUE(plantAsNobody(path, c.size));
        // The object is planted before the peer creates the area, and the peer must still exit
        // with status 0.
        ASSERT_EQ(Process(station.path(), {kPeer, "--create", "-e", "status"}).wait().status, 0);
        Process talvane(station.path(), {kTalvane, "--headless"});
        ASSERT_TRUE(test::waitForOutput(talvane, "Talvane log will be written every")) << talvane.stderrSoFar();
        talvane.signal(SIGTERM);
        const Finished f = talvane.wait();
        // Clean-up comes before the checks, and the planted object is deleted by hand, so the next
        // case starts without it.
        Process(station.path(), {kPeer, "--cleanup", "-e", "status"}).wait();
        std::filesystem::remove(path);

        EXPECT_EQ(f.status, 0);
        const std::string line = plantedByNobody(c.what, path);
        // In the log the sentence follows a space and ends the line; on standard error it only has
        // to end a line.
        EXPECT_NE(f.out.find(" " + line + "\n"), std::string::npos) << "in the log:\n" << f.out;
        EXPECT_NE(f.err.find(line + "\n"), std::string::npos) << f.err;
        // Exactly one of these two log lines must appear, chosen by attached.
        EXPECT_EQ(f.out.find(" Dirvo has allocated shared memory\n") != std::string::npos, c.attached) << f.out;
        EXPECT_EQ(f.out.find(" Talvane is running stand-alone\n") != std::string::npos, !c.attached) << f.out;
        if (!c.attached) {
            // In stand-alone cases, standard error must open with the warning box that names the
            // planted object.
            EXPECT_EQ(f.err.rfind("[warning] Unable to attach message area: Talvane cannot use the suite's named "
                                  "objects\n    " + line + "\n    Talvane will operate stand-alone\n", 0),
                      0u)
                << f.err;
        }
    }
}

TEST(TalvaneNamedObjects, ADebugAreaOfAnotherUserIsNamedWithItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's objects";
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    const std::string area = objectPath(station, "TalvaneDebug");
    ASSERT_TRUE(plantAsNobody(area, 14036));
    // No peer creates an area here: the foreign debug area alone must make Talvane exit with
    // status 1.
    const Finished f = Process(station.path(), {kTalvane, "--headless"}).wait();
    std::filesystem::remove(area);
    EXPECT_EQ(f.status, 1);
    const std::string box = "[error] Unable to create file mapping of talvane debug area\n    " +
                            plantedByNobody("The debug area", area) + "\n    Exiting\n";
    // This guard keeps substr below from getting a start position past the end when standard error
    // is shorter than the box.
    ASSERT_GE(f.err.size(), box.size()) << f.err;
    EXPECT_EQ(f.err.substr(f.err.size() - box.size()), box);
}

TEST(TalvaneNamedObjects, ADirectoryInPlaceOfTheLockIsNamedNotTakenForAnotherCopy) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    const std::string lock = objectPath(station, "Talvane_SingleInstanceChecker");
    // A directory sits where the lock file belongs. The lock cannot be taken, and the message must
    // name the path rather than claim another copy is running.
    ASSERT_TRUE(std::filesystem::create_directory(lock));
    const Finished f = Process(station.path(), {kTalvane, "--headless"}).wait();
    std::filesystem::remove(lock);
    EXPECT_EQ(f.status, 1);
    // strerror(EISDIR) makes the expected text follow the C library's own wording for that error.
    EXPECT_EQ(f.err, "[error] Unable to take the single-instance lock " + lock + ": " + std::strerror(EISDIR) +
                         "\n    Remove " + lock + " and start Talvane again\n    \n    This copy exits\n");
}

TEST(TalvaneNamedObjects, DebugViewTellsAnotherUsersAreaFromNoTalvane) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the area away";
    test::TempDir dir;
    const std::string area = objectPath(dir, "TalvaneDebug");
    const int fd = ::open(area.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // 1 << 20 is 1048576 bytes.
    ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    // No Talvane is running here. talvane-debugview must still tell a foreign area apart from
    // there being no area.
    const Finished f = Process(dir.path(), {kDebugView}).wait();
    std::filesystem::remove(area);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "talvane-debugview: the debug area " + area +
                         " exists but belongs to user nobody: run talvane-debugview as that user (sudo -u nobody "
                         "talvane-debugview)\n");
    // The hint meant for a missing Talvane must not appear alongside the owner message.
    EXPECT_EQ(f.err.find("is Talvane running"), std::string::npos);
}

TEST(TalvaneNamedObjects, HelpSaysWhereTheWheelLibrarysDebugOutputGoes) {
    test::TempDir dir;
    const Finished f = Process(dir.path(), {kTalvane, "--help"}).wait();
    EXPECT_EQ(f.status, 0);
    // The match includes the help text's line break and indentation, so rewrapping that text
    // breaks this check.
    EXPECT_NE(f.out.find("writes its own debug messages to\n                  standard error and the system log"),
              std::string::npos)
        << f.out;
    // The help text must not say the output goes to FliDebug.txt.
    EXPECT_EQ(f.out.find("goes to FliDebug.txt"), std::string::npos) << f.out;
}

}  // namespace
}  // namespace talvane
