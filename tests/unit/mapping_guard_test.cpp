// The guard of a mapping whose object another process may cut short (ftruncate): an access
// beyond the cut must not kill the process, whatever thread makes it, and nothing written
// after the cut may reach the object; a SIGBUS that is no cut of a guarded mapping still ends
// the process. The cuts are made here with ftruncate on a descriptor of our own, as another
// process would make them. (Linux only: a Windows file mapping cannot be cut short while it is
// mapped, and its guard watches nothing.)

#ifndef _WIN32
#include "platform/ipc_names.h"
#include "platform/mapping_guard.h"
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

constexpr const char* kName = "GuardTest";

void resize(const char* name, std::size_t size) {
    const int fd = ::shm_open(shmObjectName(name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// The object as a fresh mapping sees it (another process's view): byte `at`.
std::uint8_t objectByte(const char* name, std::size_t at) {
    NamedSharedMemory view = NamedSharedMemory::openExisting(name, false);
    if (!view.valid() || view.size() <= at) return 0xEE;
    return view.data()[at];
}

std::uint8_t readByte(const std::uint8_t* p) { return *static_cast<const volatile std::uint8_t*>(p); }
void writeByte(std::uint8_t* p, std::uint8_t v) { *static_cast<volatile std::uint8_t*>(p) = v; }

class GuardedObject : public ::testing::Test {
protected:
    void SetUp() override {
        NamedSharedMemory::unlink(kName);
        memory = NamedSharedMemory::createOrOpen(kName, 4 * page);
        ASSERT_TRUE(memory.valid());
        ASSERT_TRUE(memory.guard());
        std::memset(memory.data(), 0x11, memory.size());
    }
    void TearDown() override { NamedSharedMemory::unlink(kName); }

    const std::size_t page = MappingPageSize();
    NamedSharedMemory memory;
};

struct Cut {
    const char* what;
    std::size_t pagesLeft;
    std::size_t touchedPage;  // a page the cut took
};

TEST_F(GuardedObject, AccessesBeyondACutReadZerosWriteNowhereAndTheObjectComesBackWhole) {
    const Cut cuts[] = {{"to nothing", 0, 0}, {"to one page", 1, 3}, {"by the last page", 3, 3}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        resize(kName, c.pagesLeft * page);
        std::uint8_t* touched = memory.data() + c.touchedPage * page + 5;
        EXPECT_EQ(readByte(touched), 0);
        EXPECT_TRUE(memory.cut());
        EXPECT_FALSE(memory.whole());
        // After the cut nothing reaches the object, not even the pages it kept.
        writeByte(memory.data() + 7, 0x22);
        writeByte(touched, 0x33);
        if (c.pagesLeft > 0) {
            EXPECT_EQ(objectByte(kName, 7), 0x11);
        }

        resize(kName, 4 * page);
        EXPECT_TRUE(memory.whole());
        EXPECT_FALSE(memory.cut());
        // The object again, as the cut left it: kept pages hold what they held, the rest zeros.
        EXPECT_EQ(readByte(memory.data() + 7), c.pagesLeft > 0 ? 0x11 : 0);
        EXPECT_EQ(readByte(touched), 0);
        writeByte(memory.data() + 9, 0x44);
        EXPECT_EQ(objectByte(kName, 9), 0x44);
        std::memset(memory.data(), 0x11, memory.size());
    }
}

TEST_F(GuardedObject, WholeFindsACutMadeWhileNothingWasTouched) {
    EXPECT_TRUE(memory.whole());
    resize(kName, page);
    EXPECT_FALSE(memory.whole());
    EXPECT_TRUE(memory.cut());
    // Still short: asked again, still not whole, and the mapping stays the guard's.
    EXPECT_FALSE(memory.whole());
    EXPECT_EQ(readByte(memory.data()), 0);
    resize(kName, 4 * page);
    EXPECT_TRUE(memory.whole());
    EXPECT_EQ(readByte(memory.data()), 0x11);
}

TEST_F(GuardedObject, FaultsOnEveryThreadAreTaken) {
    constexpr int kThreads = 4;
    std::atomic<int> running{0};
    std::atomic<int> sawCut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::uint8_t* p = memory.data() + static_cast<std::size_t>(t % 4) * page + 64;
            ++running;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // hang guard
            while (std::chrono::steady_clock::now() < deadline) {
                writeByte(p, 0x55);
                if (readByte(p) == 0 || memory.cut()) break;
            }
            if (memory.cut()) ++sawCut;
        });
    }
    while (running < kThreads) std::this_thread::yield();
    resize(kName, 0);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sawCut, kThreads);
    EXPECT_TRUE(memory.cut());
}

// A SIGBUS that is no cut of a guarded mapping ends the process as it did without the guard.
int statusOfChild(void (*body)()) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool diedOfSigbus(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(TALVANE_SANITIZER_RUNTIME)
    // The sanitizer's own SIGBUS handler, which the guard passes the signal on to, aborts.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) return true;
#endif
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer reports a deadly signal and exits with its own status.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 66) return true;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

TEST_F(GuardedObject, ASigbusThatIsNoCutOfAGuardedMappingStillEndsTheProcess) {
    // The guard's handler is in place (SetUp guarded `memory`) and is inherited by the children.
    const int unguardedCut = statusOfChild([] {
        NamedSharedMemory plain = NamedSharedMemory::createOrOpen("GuardTestPlain", 2 * MappingPageSize());
        if (!plain.valid()) ::_exit(3);
        const int fd = ::shm_open(shmObjectName("GuardTestPlain").c_str(), O_RDWR, 0);
        NamedSharedMemory::unlink("GuardTestPlain");
        if (fd < 0 || ::ftruncate(fd, 0) != 0) ::_exit(4);
        (void)readByte(plain.data() + MappingPageSize());
        ::_exit(5);
    });
    EXPECT_TRUE(diedOfSigbus(unguardedCut)) << std::hex << unguardedCut;

    const int sent = statusOfChild([] { ::kill(::getpid(), SIGBUS); });
    EXPECT_TRUE(diedOfSigbus(sent)) << std::hex << sent;
}

}  // namespace
}  // namespace talvane
#endif
