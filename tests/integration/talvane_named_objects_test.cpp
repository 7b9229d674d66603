// Named objects in /dev/shm that are in the way: Talvane and talvane-debugview tell a running
// copy apart from an object they cannot use, and say which one to remove. And what --help
// says of the colour-wheel library's debug output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/station_files.h"
#include "support/temp_dir.h"

namespace talvane {
namespace {

using test::Finished;
using test::kDebugView;
using test::kTalvane;
using test::Process;

std::string objectPath(const test::TempDir& dir, const std::string& name) {
    return "/dev/shm/" + test::namespaceOf(dir.path()) + "." + name;
}

TEST(TalvaneNamedObjects, ADirectoryInPlaceOfTheLockIsNamedNotTakenForAnotherCopy) {
    test::TempDir station;
    test::copyExampleControlFile(station.path());
    const std::string lock = objectPath(station, "Talvane_SingleInstanceChecker");
    ASSERT_TRUE(std::filesystem::create_directory(lock));
    const Finished f = Process(station.path(), {kTalvane, "--headless"}).wait();
    std::filesystem::remove(lock);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "[error] Unable to take the single-instance lock " + lock + ": " + std::strerror(EISDIR) +
                         "\n    Remove " + lock + " and start Talvane again\n    \n    This copy will exit when you click OK\n");
}

TEST(TalvaneNamedObjects, DebugViewTellsAnotherUsersAreaFromNoTalvane) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the area away";
    test::TempDir dir;
    const std::string area = objectPath(dir, "TalvaneDebug");
    const int fd = ::open(area.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    const Finished f = Process(dir.path(), {kDebugView}).wait();
    std::filesystem::remove(area);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "talvane-debugview: the debug area " + area +
                         " exists but belongs to user nobody: run talvane-debugview as that user (sudo -u nobody "
                         "talvane-debugview)\n");
    EXPECT_EQ(f.err.find("is Talvane running"), std::string::npos);
}

TEST(TalvaneNamedObjects, HelpSaysWhereTheWheelLibrarysDebugOutputGoes) {
    test::TempDir dir;
    const Finished f = Process(dir.path(), {kTalvane, "--help"}).wait();
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.out.find("writes its own debug messages to\n                  standard error and the system log"),
              std::string::npos)
        << f.out;
    EXPECT_EQ(f.out.find("goes to FliDebug.txt"), std::string::npos) << f.out;
}

}  // namespace
}  // namespace talvane
