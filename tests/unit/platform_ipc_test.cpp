// Named IPC objects of the Linux platform layer: names and namespace, shared memory, the
// named recursive mutex, named auto-reset events and the single-instance lock. Cross-process
// behaviour is tested with fork(); a child never returns into gtest (it _exit()s with a code
// that the parent checks) and is killed by an alarm if a parent assertion leaves it waiting.

#include "platform/ipc_names.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/single_instance.h"
#include "platform/thread_probe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvane {
namespace {

using namespace std::chrono_literals;
using Failure = NamedSharedMemory::Failure;
using LockResult = NamedMutex::LockResult;

// ---- helpers -------------------------------------------------------------------------------

// Runs fn in a forked child that exits with fn's return value (and dies after 20 s at most).
template <class Fn>
pid_t forkChild(Fn fn) {
    // fork copies the whole test process; from here the child runs only fn and leaves through
    // _exit, which skips atexit handlers and static destructors, so the test framework's
    // end-of-run work happens once, in the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        int code = 100;
        // An exception leaving fn would otherwise unwind out of forkChild into the test body and
        // run the rest of the test a second time in the child; it becomes exit code 101 instead.
        try {
            code = fn();
        } catch (...) {
            code = 101;
        }
        ::_exit(code);
    }
    return pid;
}

// Exit code of the child, or 128 + signal when it was killed.
int waitChild(pid_t pid) {
    // waitpid is retried when a signal interrupts it; any other failure gives -1. A child that
    // returned 3 gives 3, and one ended by SIGKILL gives 128 + 9 = 137.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A one-way signal between two processes: one byte through a pipe.
class Signal {
public:
    // O_CLOEXEC closes both ends in a program started by exec, not across fork: forked children
    // keep both ends, which is how the two sides of a test share one Signal. When pipe2 fails both
    // descriptors stay -1 and ok() is false.
    Signal() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Signal() {
        for (int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    bool ok() const { return fds_[0] >= 0; }
    // Writes one byte; a failed write is ignored, and the waiting side then sees a time-out.
    void notify() {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(fds_[1], &c, 1);
    }
    // True when a notification arrived within the time-out.
    bool waitFor(std::chrono::milliseconds timeout) {
        // poll returns 1 when the read end has a byte; a time-out (0) and an error (-1, EINTR
        // included) both give false. Each call reads exactly one byte, so each notify is consumed
        // by one waitFor.
        pollfd p{fds_[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        char c = 0;
        return ::read(fds_[0], &c, 1) == 1;
    }

private:
    // fds_[0] is the read end and fds_[1] the write end, as pipe2 fills them.
    int fds_[2] = {-1, -1};
};

// A plain read through memcpy, which needs no alignment; used on words that nothing else is
// changing at that moment.
std::uint32_t readU32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// An atomic acquire load, for the event word after set and wait. atomic_ref needs a non-const
// type, hence the const_cast; load only reads.
std::uint32_t loadU32(const std::uint8_t* p) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(p)))
        .load(std::memory_order_acquire);
}

// Unlinks a named object at the end of a test.
struct Unlinker {
    std::string name;
    // Runs when the test scope ends, also after a failed ASSERT returns early, so a test that
    // stops midway still removes its object; the result is ignored because the object may already
    // be gone.
    ~Unlinker() { NamedSharedMemory::unlink(name); }
};

// The namespace the tests run in, or an empty string when the variable is unset.
std::string testNamespace() {
    const char* ns = std::getenv("TALVANE_IPC_NAMESPACE");
    return ns != nullptr ? ns : "";
}

// ---- names ---------------------------------------------------------------------------------

TEST(IpcNames, PrefixFollowsTheEnvironmentOnEveryCall) {
    // The variable is copied before the test changes it and put back at the end; only EXPECT
    // checks stand between, so the restore is always reached.
    const std::optional<std::string> saved =
        std::getenv("TALVANE_IPC_NAMESPACE") ? std::optional<std::string>(std::getenv("TALVANE_IPC_NAMESPACE"))
                                             : std::nullopt;

    ::setenv("TALVANE_IPC_NAMESPACE", "tv1", 1);
    // With namespace tv1 every name gains the prefix tv1. after the leading slash, and the file
    // path is that name under /dev/shm.
    EXPECT_EQ(ipcNamespacePrefix(), "tv1.");
    EXPECT_EQ(shmObjectName("SharedMemoryArea"), "/tv1.SharedMemoryArea");
    EXPECT_EQ(shmFilePath("Talvane_SingleInstanceChecker"), "/dev/shm/tv1.Talvane_SingleInstanceChecker");

    ::setenv("TALVANE_IPC_NAMESPACE", "other", 1);
    EXPECT_EQ(shmObjectName("EventX"), "/other.EventX");

    ::setenv("TALVANE_IPC_NAMESPACE", "", 1);
    // An empty value behaves as an unset one: no prefix and no dot.
    EXPECT_EQ(ipcNamespacePrefix(), "");
    EXPECT_EQ(shmObjectName("SharedMemoryArea"), "/SharedMemoryArea");

    ::unsetenv("TALVANE_IPC_NAMESPACE");
    EXPECT_EQ(ipcNamespacePrefix(), "");
    EXPECT_EQ(shmObjectName("SharedMemoryMutex"), "/SharedMemoryMutex");
    EXPECT_EQ(shmFilePath("X"), "/dev/shm/X");

    if (saved) {
        ::setenv("TALVANE_IPC_NAMESPACE", saved->c_str(), 1);
    } else {
        ::unsetenv("TALVANE_IPC_NAMESPACE");
    }
}

TEST(IpcNames, TestsRunInTheirOwnNamespace) {
    const std::string ns = testNamespace();
    ASSERT_FALSE(ns.empty()) << "test_main sets TALVANE_IPC_NAMESPACE";
    EXPECT_EQ(ipcNamespacePrefix(), ns + ".");
}

// ---- shared memory -------------------------------------------------------------------------

TEST(SharedMemory, CreateThenOpenSeesTheSameBytes) {
    Unlinker u{"ShmSame"};
    // A new object is created at the asked size and reads as zeros throughout.
    NamedSharedMemory a = NamedSharedMemory::createOrOpen("ShmSame", 4096);
    ASSERT_TRUE(a.valid()) << std::strerror(a.error());
    EXPECT_TRUE(a.created());
    EXPECT_EQ(a.failure(), Failure::None);
    EXPECT_EQ(a.size(), 4096u);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.data()[i], 0) << "new objects are zero-filled";
    std::memcpy(a.data() + 100, "talvane", 7);

    int error = -1;
    // The second call finds the object: created() is false and the error out-value is set to 0. It
    // maps the object at its own address, yet sees the bytes written through a.
    NamedSharedMemory b = NamedSharedMemory::createOrOpen("ShmSame", 4096, &error);
    ASSERT_TRUE(b.valid());
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(b.created());
    EXPECT_NE(a.data(), b.data());
    EXPECT_EQ(std::memcmp(b.data() + 100, "talvane", 7), 0);

    // openExisting with false maps read-only, which writable() reports; a write through b is seen
    // through r since all three map the same object.
    NamedSharedMemory r = NamedSharedMemory::openExisting("ShmSame", false);
    ASSERT_TRUE(r.valid());
    EXPECT_FALSE(r.created());
    EXPECT_FALSE(r.writable());
    EXPECT_EQ(r.size(), 4096u);
    b.data()[200] = 0x5a;
    EXPECT_EQ(r.data()[200], 0x5a);
}

TEST(SharedMemory, AnotherProcessSeesTheSameBytes) {
    Unlinker u{"ShmFork"};
    NamedSharedMemory a = NamedSharedMemory::createOrOpen("ShmFork", 1024);
    ASSERT_TRUE(a.valid());
    // i * 7 is truncated to a byte, so i = 100 stores 700 mod 256 = 188. The child checks these
    // and writes 255 - i % 256 into the second half: 255 at i = 512, 0 at i = 767.
    for (int i = 0; i < 512; ++i) a.data()[i] = static_cast<std::uint8_t>(i * 7);

    const pid_t child = forkChild([] {
        NamedSharedMemory m = NamedSharedMemory::openExisting("ShmFork", true);
        // Each failed check in the child has its own return code, so the parent's expectation
        // tells which one failed.
        if (!m.valid() || m.size() != 1024) return 1;
        for (int i = 0; i < 512; ++i) {
            if (m.data()[i] != static_cast<std::uint8_t>(i * 7)) return 2;
        }
        for (int i = 512; i < 1024; ++i) m.data()[i] = static_cast<std::uint8_t>(255 - i % 256);
        return 0;
    });
    ASSERT_EQ(waitChild(child), 0);
    for (int i = 512; i < 1024; ++i) EXPECT_EQ(a.data()[i], static_cast<std::uint8_t>(255 - i % 256));
}

TEST(SharedMemory, NamespaceIsAppliedToTheObjectFile) {
    Unlinker u{"ShmNamespaced"};
    NamedSharedMemory a = NamedSharedMemory::createOrOpen("ShmNamespaced", 64);
    ASSERT_TRUE(a.valid());
    // Built by hand rather than with shmFilePath, so the check does not rest on the function under
    // test.
    const std::string path = "/dev/shm/" + testNamespace() + ".ShmNamespaced";
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/ShmNamespaced"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Objects are made owner-only (0600), and the file has the size asked for.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 64);

    // unlink reports true only when it removed a name: the second call finds none.
    EXPECT_TRUE(NamedSharedMemory::unlink("ShmNamespaced"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(NamedSharedMemory::unlink("ShmNamespaced"));
    a.data()[0] = 1;  // the mapping outlives the name
    EXPECT_EQ(a.data()[0], 1);
}

TEST(SharedMemory, OpenExistingOfAMissingObjectFailsAtTheOpenStep) {
    int error = 0;
    NamedSharedMemory m = NamedSharedMemory::openExisting("ShmMissing", true, &error);
    EXPECT_FALSE(m.valid());
    // A missing object is reported as a failure of the create/open step with ENOENT, both in the
    // object and in the error out-value, and no mapping is made.
    EXPECT_EQ(m.failure(), Failure::Create);
    EXPECT_EQ(m.error(), ENOENT);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(shmFilePath("ShmMissing"))) << "openExisting never creates";
}

TEST(SharedMemory, OpenExistingOfAnEmptyObjectFailsAtTheMapStep) {
    Unlinker u{"ShmEmpty"};
    // shm_open without ftruncate leaves a zero-length object; mapping zero bytes fails with
    // EINVAL, so the failure is reported at the map step.
    const int fd = ::shm_open(shmObjectName("ShmEmpty").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    NamedSharedMemory m = NamedSharedMemory::openExisting("ShmEmpty", false);
    EXPECT_FALSE(m.valid());
    EXPECT_EQ(m.failure(), Failure::Map);
    EXPECT_EQ(m.error(), EINVAL);
}

// Every way of opening an object that exists: a planted object of another user is refused,
// and an own object that others could reach is made owner-only first.
TEST(SharedMemory, AnExistingObjectIsUsedOnlyWhenItIsOwnAndPrivate) {
    using Open = NamedSharedMemory (*)(const std::string&);
    // The three open paths as a table of function pointers, so each is put through the same
    // planted object in turn.
    const struct {
        const char* way;
        Open open;
    } ways[] = {
        {"openExisting", [](const std::string& n) { return NamedSharedMemory::openExisting(n, true); }},
        {"createOrOpen", [](const std::string& n) { return NamedSharedMemory::createOrOpen(n, 64); }},
        {"createOrAttachInitialised",
         [](const std::string& n) {
             return NamedSharedMemory::createOrAttachInitialised(
                 n, 64, [](std::uint8_t*) { return true; }, std::chrono::milliseconds(50));
         }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        Unlinker u{"ShmPlanted"};
        // The planted object: made here, sized to 64 bytes and marked ready at offset 0, outside
        // any NamedSharedMemory call.
        const int fd = ::shm_open(shmObjectName("ShmPlanted").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 64), 0);
        std::uint32_t ready = 1;  // an initialised object, for the attach that waits for it
        ASSERT_EQ(::pwrite(fd, &ready, sizeof ready, 0), static_cast<ssize_t>(sizeof ready));
        // 0666 makes the object reachable by every user; each way must bring it back to 0600,
        // checked through this same descriptor after the open.
        ASSERT_EQ(::fchmod(fd, 0666), 0);
        {
            NamedSharedMemory m = w.open("ShmPlanted");
            EXPECT_TRUE(m.valid());
            struct stat st {};
            ASSERT_EQ(::fstat(fd, &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        if (::geteuid() == 0) {  // only root can hand the object to another user
            // Once the object belongs to another user, each way refuses it with EACCES.
            ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
            NamedSharedMemory m = w.open("ShmPlanted");
            EXPECT_FALSE(m.valid());
            EXPECT_EQ(m.error(), EACCES);
        }
        ::close(fd);
    }
}

TEST(SharedMemory, CreateOrOpenTellsCreateFromMapFailures) {
    Unlinker u{"ShmHuge"};
    // Larger than any off_t: the sizing step refuses it.
    int error = 0;
    // The result counts as a Create failure, and the error out-value is nonzero.
    NamedSharedMemory tooLarge = NamedSharedMemory::createOrOpen("ShmHuge", std::size_t(1) << 63, &error);
    EXPECT_FALSE(tooLarge.valid());
    EXPECT_EQ(tooLarge.failure(), Failure::Create);
    EXPECT_NE(error, 0);
    EXPECT_FALSE(std::filesystem::exists(shmFilePath("ShmHuge"))) << "a half-made object is removed";

    // A size that the object takes (sparse) but no address space can map.
    NamedSharedMemory unmappable = NamedSharedMemory::createOrOpen("ShmHuge", std::size_t(1) << 62, &error);
    if (unmappable.failure() == Failure::Create) GTEST_SKIP() << "this kernel refuses the size itself";
    EXPECT_FALSE(unmappable.valid());
    EXPECT_EQ(unmappable.failure(), Failure::Map);
    EXPECT_EQ(unmappable.error(), ENOMEM);
    EXPECT_EQ(error, ENOMEM);
    EXPECT_FALSE(std::filesystem::exists(shmFilePath("ShmHuge")));
}

TEST(SharedMemory, CreateExclusiveKnowsItMadeTheObject) {
    Unlinker u{"ShmExclusive"};
    NamedSharedMemory a = NamedSharedMemory::createExclusive("ShmExclusive", 256);
    ASSERT_TRUE(a.valid());
    EXPECT_TRUE(a.created());
    EXPECT_EQ(a.size(), 256u);

    int error = 0;
    // createExclusive on an existing name fails at the create step with EEXIST rather than
    // attaching.
    NamedSharedMemory b = NamedSharedMemory::createExclusive("ShmExclusive", 256, &error);
    EXPECT_FALSE(b.valid());
    EXPECT_EQ(b.failure(), Failure::Create);
    EXPECT_EQ(b.error(), EEXIST);
    EXPECT_EQ(error, EEXIST);
}

TEST(SharedMemory, CreateOrOpenGrowsASmallerObjectAndNeverShrinks) {
    Unlinker u{"ShmGrow"};
    NamedSharedMemory small = NamedSharedMemory::createExclusive("ShmGrow", 16);
    ASSERT_TRUE(small.valid());
    std::memcpy(small.data(), "0123456789abcdef", 16);

    // createOrOpen with a larger size grows the existing 16-byte object to 8192, and its first 16
    // bytes survive.
    NamedSharedMemory big = NamedSharedMemory::createOrOpen("ShmGrow", 8192);
    ASSERT_TRUE(big.valid());
    EXPECT_FALSE(big.created());
    EXPECT_EQ(big.size(), 8192u);
    EXPECT_EQ(std::memcmp(big.data(), "0123456789abcdef", 16), 0) << "growing keeps the bytes";

    // Asking for 16 now maps only 16 bytes, but the object keeps 8192, as openExisting, which maps
    // the whole object, shows.
    NamedSharedMemory again = NamedSharedMemory::createOrOpen("ShmGrow", 16);
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(again.size(), 16u);
    NamedSharedMemory whole = NamedSharedMemory::openExisting("ShmGrow", false);
    ASSERT_TRUE(whole.valid());
    EXPECT_EQ(whole.size(), 8192u);
}

TEST(SharedMemory, MovingKeepsTheMapping) {
    Unlinker u{"ShmMove"};
    NamedSharedMemory a = NamedSharedMemory::createOrOpen("ShmMove", 128);
    ASSERT_TRUE(a.valid());
    std::uint8_t* p = a.data();
    // Move construction and move assignment hand over the same mapping and name, leaving the
    // source invalid.
    NamedSharedMemory b(std::move(a));
    EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.data(), p);
    EXPECT_EQ(b.name(), "ShmMove");
    NamedSharedMemory c;
    EXPECT_FALSE(c.valid());
    c = std::move(b);
    EXPECT_EQ(c.data(), p);
    c.data()[5] = 9;
    EXPECT_EQ(c.data()[5], 9);
}

// ---- named mutex ---------------------------------------------------------------------------

TEST(NamedMutex, LayoutIsReadyAtZeroAndTheMutexAtEight) {
    Unlinker u{"MutexLayout"};
    // NamedMutex keeps its state in a 64-byte owner-only shared object, with the ready word set to
    // 1 at offset 0.
    NamedMutex m = NamedMutex::open("MutexLayout");
    ASSERT_TRUE(m.valid()) << std::strerror(m.error());
    EXPECT_TRUE(m.created());
    EXPECT_EQ(m.failure(), Failure::None);

    NamedSharedMemory raw = NamedSharedMemory::openExisting("MutexLayout", false);
    ASSERT_TRUE(raw.valid());
    EXPECT_EQ(raw.size(), 64u);
    EXPECT_EQ(readU32(raw.data() + 0), 1u) << "ready";
    struct stat st {};
    ASSERT_EQ(::stat(shmFilePath("MutexLayout").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A peer that uses the raw layout finds the lock we hold at offset 8.
    ASSERT_EQ(m.lock(), LockResult::Acquired);
    // The child uses no NamedMutex: it maps the object itself and calls pthread_mutex_trylock at
    // offset 8, which must report the parent's hold as EBUSY.
    const pid_t child = forkChild([] {
        NamedSharedMemory peer = NamedSharedMemory::openExisting("MutexLayout", true);
        if (!peer.valid()) return 1;
        auto* pm = reinterpret_cast<pthread_mutex_t*>(peer.data() + 8);
        return pthread_mutex_trylock(pm) == EBUSY ? 0 : 2;
    });
    EXPECT_EQ(waitChild(child), 0);
    EXPECT_TRUE(m.unlock());
}

TEST(NamedMutex, SecondOpenAttachesToTheSameMutex) {
    Unlinker u{"MutexTwice"};
    NamedMutex a = NamedMutex::open("MutexTwice");
    NamedMutex b = NamedMutex::open("MutexTwice");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_TRUE(a.created());
    EXPECT_FALSE(b.created());
    EXPECT_EQ(b.name(), "MutexTwice");

    ASSERT_EQ(a.lock(), LockResult::Acquired);
    std::atomic<int> other{-1};
    // The try runs on another thread because the mutex is recursive: a try from the locking thread
    // would succeed. The result is kept as an int in the atomic.
    std::thread t([&] { other = static_cast<int>(b.tryLock()); });
    t.join();
    EXPECT_EQ(other.load(), static_cast<int>(LockResult::Busy));
    EXPECT_TRUE(a.unlock());
}

TEST(NamedMutex, IsRecursiveAcrossProcesses) {
    Unlinker u{"MutexRecursive"};
    NamedMutex m = NamedMutex::open("MutexRecursive");
    ASSERT_TRUE(m.valid());
    // Held three times by this thread (lock, lock, tryLock), so three unlocks are needed before
    // anyone else gets it.
    ASSERT_EQ(m.lock(), LockResult::Acquired);
    ASSERT_EQ(m.lock(), LockResult::Acquired) << "the owner may lock again";
    ASSERT_EQ(m.tryLock(), LockResult::Acquired);

    Signal toChild, toParent;
    ASSERT_TRUE(toChild.ok() && toParent.ok());
    // The child tries once per step and reports each answer as its exit code's bits.
    const pid_t child = forkChild([&] {
        NamedMutex c = NamedMutex::open("MutexRecursive");
        // created() true would mean the child made a fresh object instead of joining the parent's.
        if (!c.valid() || c.created()) return 1;
        int seen = 0;
        for (int step = 0; step < 3; ++step) {
            if (!toChild.waitFor(10s)) return 2;
            const LockResult r = c.tryLock();
            if (NamedMutex::held(r)) {
                seen |= 1 << step;
                c.unlock();
            }
            toParent.notify();
        }
        return 16 + seen;
    });
    toChild.notify();  // held three times
    ASSERT_TRUE(toParent.waitFor(10s));
    EXPECT_TRUE(m.unlock());
    EXPECT_TRUE(m.unlock());
    toChild.notify();  // still held once
    ASSERT_TRUE(toParent.waitFor(10s));
    EXPECT_TRUE(m.unlock());
    toChild.notify();  // free
    ASSERT_TRUE(toParent.waitFor(10s));
    EXPECT_EQ(waitChild(child), 16 + 4) << "busy, busy, then acquired";
}

TEST(NamedMutex, AnOwnerThatDiedLeavesItRecoverable) {
    Unlinker u{"MutexDeadOwner"};
    NamedMutex m = NamedMutex::open("MutexDeadOwner");
    ASSERT_TRUE(m.valid());

    // The child's NamedMutex is destroyed while still held (as the lambda returns): it keeps
    // its mapping, so the kernel can mark the owner dead when the child ends.
    const pid_t child = forkChild([] {
        NamedMutex c = NamedMutex::open("MutexDeadOwner");
        if (!c.valid()) return 1;
        if (c.lock() != LockResult::Acquired) return 2;
        if (c.lock() != LockResult::Acquired) return 3;  // dies holding it twice
        return 0;
    });
    ASSERT_EQ(waitChild(child), 0);

    // The dead child held it twice, yet the first lock here still gets it, marked OwnerDied.
    EXPECT_EQ(m.lock(), LockResult::OwnerDied);
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(m.lock(), LockResult::Acquired) << "consistent again: no further report";
    EXPECT_TRUE(m.unlock());

    // The same through the guard and tryLock.
    const pid_t child2 = forkChild([] {
        NamedMutex c = NamedMutex::open("MutexDeadOwner");
        return c.valid() && c.lock() == LockResult::Acquired ? 0 : 1;
    });
    ASSERT_EQ(waitChild(child2), 0);
    {
        // The guard takes the mutex in its constructor and passes the dead-owner report on through
        // ownerDied().
        NamedMutexLock guard(m);
        EXPECT_TRUE(guard.owns());
        EXPECT_TRUE(guard.ownerDied());
    }
    const pid_t child3 = forkChild([] {
        NamedMutex c = NamedMutex::open("MutexDeadOwner");
        return c.valid() && c.lock() == LockResult::Acquired ? 0 : 1;
    });
    ASSERT_EQ(waitChild(child3), 0);
    // tryLock reports a dead owner the same way lock does.
    EXPECT_EQ(m.tryLock(), LockResult::OwnerDied);
    EXPECT_TRUE(m.unlock());
}

// An unlock wakes one waiter. When that waiter is killed before it takes the mutex and
// another process takes it meanwhile (the kernel passes the wake-up on only when the mutex is
// free at the death), that process's unlock finds no waiter marked and wakes nobody: a second
// waiter would sleep until some later contention, as Talvane's main thread did for minutes in
// a kill soak. It must get the mutex soon after it is free.
TEST(NamedMutex, AWaiterStrandedByAWakeUpThatWentToADeadProcessGetsTheMutex) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer the wait is a try every millisecond: no waiter sleeps in the kernel";
#endif
    const std::string name = "MutexStrandedWaiter";
    Unlinker u{name};
    NamedMutex m = NamedMutex::open(name);
    ASSERT_TRUE(m.valid());
    NamedSharedMemory raw = NamedSharedMemory::openExisting(name, true);
    ASSERT_TRUE(raw.valid());
    // The lock word, the first of glibc's pthread_mutex_t: the owner's thread id and flags.
    std::atomic_ref<std::uint32_t> word(*reinterpret_cast<std::uint32_t*>(raw.data() + NamedMutex::kMutexOffset));

    const pid_t holder = forkChild([&name] {
        NamedMutex c = NamedMutex::open(name);
        if (c.lock() != LockResult::Acquired) return 1;
        ::pause();
        return 0;
    });
    // The low 30 bits of the lock word hold the owner's thread id; the holder's pid is also its
    // main thread's id, so the loop ends once the holder has the mutex, after about 10 s at most.
    for (int i = 0; i < 10000 && (word.load() & 0x3fffffffu) != static_cast<std::uint32_t>(holder); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(word.load() & 0x3fffffffu, static_cast<std::uint32_t>(holder));
    // This child blocks in lock; the loop below waits until threadsAsleepIn sees it asleep on this
    // object's file, not merely started.
    const pid_t waiter = forkChild([&name] {
        NamedMutex c = NamedMutex::open(name);
        if (!NamedMutex::held(c.lock())) return 1;
        return c.unlock() ? 0 : 2;
    });
    bool asleep = false;
    for (int i = 0; i < 10000 && !asleep; ++i) {
        asleep = !threadsAsleepIn(waiter, shmFilePath(name)).empty();
        if (!asleep) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(asleep);

    // The holder's unlock, its wake-up gone to a waiter that died before taking the mutex.
    word.store(0);
    // Another process takes it uncontended and lets it go: no waiter is marked, none woken.
    ASSERT_EQ(m.lock(), LockResult::Acquired);
    ASSERT_TRUE(m.unlock());
    EXPECT_EQ(waitChild(waiter), 0) << "the waiter slept on (ended by its alarm)";
    ::kill(holder, SIGKILL);
    waitChild(holder);
}

TEST(NamedMutex, AThreadThatEndedHoldingItIsReportedAsDeadOwner) {
    Unlinker u{"MutexDeadThread"};
    NamedMutex m = NamedMutex::open("MutexDeadThread");
    ASSERT_TRUE(m.valid());
    // The thread locks through its own handle and ends without unlocking; the robust mutex then
    // reports a dead owner to this thread, as it does for a dead process.
    std::thread t([] {
        NamedMutex own = NamedMutex::open("MutexDeadThread");
        own.lock();
    });
    t.join();
    EXPECT_EQ(m.lock(), LockResult::OwnerDied);
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(m.lock(), LockResult::Acquired);
    EXPECT_TRUE(m.unlock());
}

TEST(NamedMutex, ProcessesRacingToCreateShareOneMutex) {
    constexpr int kChildren = 6;
    constexpr int kRounds = 2000;
    Unlinker u{"MutexRace"};
    Unlinker u2{"MutexRaceCounter"};
    NamedSharedMemory counter = NamedSharedMemory::createOrOpen("MutexRaceCounter", 64);
    ASSERT_TRUE(counter.valid());

    // The start gate: read on the pipe returns 0 only once every copy of the write end is closed.
    // Each child closes its own copy and the parent closes its own after the last fork, so all
    // children start opening the mutex together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(forkChild([&] {
            ::close(gate[1]);
            char c;
            if (::read(gate[0], &c, 1) != 0) return 1;  // all start together at EOF
            NamedMutex m = NamedMutex::open("MutexRace");
            if (!m.valid()) return 2;
            NamedSharedMemory shared = NamedSharedMemory::openExisting("MutexRaceCounter", true);
            if (!shared.valid()) return 3;
            // volatile keeps the read and the write as separate memory accesses, so the increment
            // is a plain read-modify-write that only the mutex protects.
            volatile std::uint32_t* value = reinterpret_cast<std::uint32_t*>(shared.data());
            for (int r = 0; r < kRounds; ++r) {
                NamedMutexLock guard(m);
                if (!guard.owns()) return 4;
                const std::uint32_t v = *value;
                // Yielding every 64th round between the read and the write widens the window in
                // which an unprotected increment would be lost.
                if ((r & 63) == 0) std::this_thread::yield();
                *value = v + 1;
            }
            // Codes 10 and 11 report whether this child's open created the mutex; exactly one of
            // the six may.
            return m.created() ? 10 : 11;
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int creators = 0;
    for (pid_t pid : children) {
        const int code = waitChild(pid);
        EXPECT_TRUE(code == 10 || code == 11) << code;
        if (code == 10) ++creators;
    }
    EXPECT_EQ(creators, 1);
    // 6 children times 2000 rounds: 12000 when no increment was lost.
    EXPECT_EQ(readU32(counter.data()), static_cast<std::uint32_t>(kChildren * kRounds));
}

TEST(NamedMutex, AttachWaitsForTheCreatorToBeReady) {
    Unlinker u{"MutexSlowCreator"};
    // A creator that has made and sized the object but not yet initialised it.
    const int fd = ::shm_open(shmObjectName("MutexSlowCreator").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64), 0);
    void* p = ::mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(p, MAP_FAILED);
    auto* bytes = static_cast<std::uint8_t*>(p);
    // 150 ms later the thread initialises a recursive, process-shared, robust mutex at offset 8,
    // and only then stores ready = 1 with release order, so an attacher that sees ready also sees
    // the initialised mutex.
    std::thread creator([bytes] {
        std::this_thread::sleep_for(150ms);
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(bytes + 8), &a);
        pthread_mutexattr_destroy(&a);
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(bytes)).store(1, std::memory_order_release);
    });
    const auto start = std::chrono::steady_clock::now();
    NamedMutex m = NamedMutex::open("MutexSlowCreator");
    const auto waited = std::chrono::steady_clock::now() - start;
    creator.join();
    ASSERT_TRUE(m.valid()) << std::strerror(m.error());
    EXPECT_FALSE(m.created());
    // The bound is below 150 ms to leave room for timer slack; open must have waited for ready
    // instead of attaching at once.
    EXPECT_GE(waited, 100ms);
    EXPECT_EQ(m.lock(), LockResult::Acquired);
    EXPECT_TRUE(m.unlock());
    ::munmap(p, 64);
}

TEST(NamedMutex, AttachGivesUpAfterOneSecondWhenNeverReady) {
    Unlinker u{"MutexNeverReady"};
    // Sized but never marked ready, so open keeps waiting for the ready word until it gives up.
    const int fd = ::shm_open(shmObjectName("MutexNeverReady").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64), 0);
    ::close(fd);
    const auto start = std::chrono::steady_clock::now();
    NamedMutex m = NamedMutex::open("MutexNeverReady");
    const auto waited = std::chrono::steady_clock::now() - start;
    // The give-up is reported as a Create failure with ETIMEDOUT after roughly a second; 900 ms
    // leaves room for clock slack. The failed handle then refuses lock and unlock.
    EXPECT_FALSE(m.valid());
    EXPECT_EQ(m.failure(), Failure::Create);
    EXPECT_EQ(m.error(), ETIMEDOUT);
    EXPECT_GE(waited, 900ms);
    EXPECT_EQ(m.lock(), LockResult::Failed);
    EXPECT_FALSE(m.unlock());
}

TEST(NamedMutex, PrivateMutexIsRecursiveAndUnnamed) {
    // makePrivate gives a recursive mutex with no shared object: isPrivate() is true and created()
    // false.
    NamedMutex m = NamedMutex::makePrivate();
    ASSERT_TRUE(m.valid());
    EXPECT_TRUE(m.isPrivate());
    EXPECT_FALSE(m.created());
    ASSERT_EQ(m.lock(), LockResult::Acquired);
    ASSERT_EQ(m.lock(), LockResult::Acquired);

    // Tries from a new thread and lets go of whatever it got, so the probe leaves the hold count
    // as it found it. Two holds need two unlocks before the probe acquires.
    auto tryFromOtherThread = [&m] {
        LockResult r = LockResult::Failed;
        std::thread t([&] {
            r = m.tryLock();
            if (NamedMutex::held(r)) m.unlock();
        });
        t.join();
        return r;
    };
    EXPECT_EQ(tryFromOtherThread(), LockResult::Busy);
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(tryFromOtherThread(), LockResult::Busy);
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(tryFromOtherThread(), LockResult::Acquired);

    NamedMutex moved = std::move(m);
    EXPECT_FALSE(m.valid());  // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(moved.valid());
    {
        NamedMutexLock guard(moved);
        EXPECT_TRUE(guard.owns());
        EXPECT_FALSE(guard.ownerDied());
    }
    // The moved-from handle has no mutex left, so its tryLock fails instead of touching the one
    // that moved now owns.
    EXPECT_EQ(m.tryLock(), LockResult::Failed) << "m is moved-from";  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.tryLock(), LockResult::Acquired);
    EXPECT_TRUE(moved.unlock());
}

TEST(NamedMutex, GuardReleasesAtScopeEnd) {
    Unlinker u{"MutexGuard"};
    NamedMutex m = NamedMutex::open("MutexGuard");
    ASSERT_TRUE(m.valid());
    {
        // While the guard holds the mutex another process's tryLock is Busy; once the scope ends
        // it is Acquired.
        NamedMutexLock guard(m);
        ASSERT_TRUE(guard.owns());
        EXPECT_EQ(guard.result(), LockResult::Acquired);
        const pid_t child = forkChild([] {
            NamedMutex c = NamedMutex::open("MutexGuard");
            return c.tryLock() == LockResult::Busy ? 0 : 1;
        });
        EXPECT_EQ(waitChild(child), 0);
    }
    const pid_t child = forkChild([] {
        NamedMutex c = NamedMutex::open("MutexGuard");
        return c.tryLock() == LockResult::Acquired ? 0 : 1;
    });
    EXPECT_EQ(waitChild(child), 0);

    // A guard over an invalid mutex owns nothing and reports Failed.
    NamedMutex invalid;
    NamedMutexLock none(invalid);
    EXPECT_FALSE(none.owns());
    EXPECT_EQ(none.result(), LockResult::Failed);
}

// ---- named event ---------------------------------------------------------------------------

TEST(NamedEvent, LayoutIsReadyAtZeroAndSignalledAtFour) {
    Unlinker u{"EventLayout"};
    // An event is a 128-byte object: ready word at offset 0, signalled word at 4, the other bytes
    // zero.
    NamedEvent e = NamedEvent::open("EventLayout");
    ASSERT_TRUE(e.valid()) << std::strerror(e.error());
    EXPECT_TRUE(e.created());

    NamedSharedMemory raw = NamedSharedMemory::openExisting("EventLayout", false);
    ASSERT_TRUE(raw.valid());
    EXPECT_EQ(raw.size(), 128u);
    EXPECT_EQ(readU32(raw.data() + 0), 1u) << "ready";
    EXPECT_EQ(readU32(raw.data() + 4), 0u) << "not signalled when made";
    struct stat st {};
    ASSERT_EQ(::stat(shmFilePath("EventLayout").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // set stores 1 in the signalled word; a second set leaves it 1, so sets are not counted. A
    // successful wait takes it back to 0.
    EXPECT_TRUE(e.set());
    EXPECT_EQ(loadU32(raw.data() + 4), 1u);
    EXPECT_TRUE(e.set());
    EXPECT_EQ(loadU32(raw.data() + 4), 1u) << "setting a signalled event changes nothing";
    EXPECT_EQ(readU32(raw.data() + 0), 1u);
    EXPECT_TRUE(e.wait(20ms));
    EXPECT_EQ(loadU32(raw.data() + 4), 0u) << "auto-reset";
    // Bytes 8 to 127 stay zero after set and wait: nothing else is kept in the object.
    for (std::size_t i = 8; i < 128; ++i) EXPECT_EQ(raw.data()[i], 0) << "reserved byte " << i;
}

TEST(NamedEvent, OneSetWakesOneWaitAndTheNextTimesOut) {
    Unlinker u{"EventOne"};
    NamedEvent e = NamedEvent::open("EventOne");
    ASSERT_TRUE(e.valid());
    EXPECT_TRUE(e.set());
    // The set came before the wait, so the wait finds the signal at once; the second wait has none
    // and times out after 20 ms.
    EXPECT_TRUE(e.wait(20ms));
    EXPECT_FALSE(e.wait(20ms));
}

TEST(NamedEvent, SetTwiceBeforeTheWaitGivesOneWakeUp) {
    Unlinker u{"EventTwice"};
    NamedEvent e = NamedEvent::open("EventTwice");
    ASSERT_TRUE(e.valid());
    EXPECT_TRUE(e.set());
    EXPECT_TRUE(e.set());
    EXPECT_TRUE(e.wait(20ms));
    EXPECT_FALSE(e.wait(20ms));
}

TEST(NamedEvent, WaitTimesOut) {
    Unlinker u{"EventTimeout"};
    NamedEvent e = NamedEvent::open("EventTimeout");
    ASSERT_TRUE(e.valid());
    // The measured wait must be near the time-out; 15 ms allows for clock slack. A zero time-out
    // returns at once, true only when a signal is there, which it then takes.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);
    EXPECT_FALSE(e.wait(0ms)) << "a zero time-out only tests";
    EXPECT_TRUE(e.set());
    EXPECT_TRUE(e.wait(0ms));
    // The zero wait just took the signal, so the negative time-out finds nothing either.
    EXPECT_FALSE(e.wait(-5ms));
}

TEST(NamedEvent, WaitWithoutLimitIsWokenBySet) {
    Unlinker u{"EventForever"};
    NamedEvent e = NamedEvent::open("EventForever");
    ASSERT_TRUE(e.valid());
    NamedEvent other = NamedEvent::open("EventForever");
    ASSERT_TRUE(other.valid());
    EXPECT_FALSE(other.created());
    // Another handle on the same object sets it 30 ms later from another thread; the wait without
    // limit returns true, and the 10 ms wait after it shows the signal was taken.
    std::thread setter([&other] {
        std::this_thread::sleep_for(30ms);
        other.set();
    });
    EXPECT_TRUE(e.wait());
    setter.join();
    EXPECT_FALSE(e.wait(10ms));
}

TEST(NamedEvent, AcrossProcessesOneSetWakesOneWaiter) {
    Unlinker u{"EventWaiters"};
    NamedEvent e = NamedEvent::open("EventWaiters");
    ASSERT_TRUE(e.valid());
    // The 50 ms sleep need not be long enough: a set that comes before either child waits is kept,
    // and one of them still takes it at its wait.
    auto waiter = [] {
        NamedEvent c = NamedEvent::open("EventWaiters");
        if (!c.valid()) return 1;
        return c.wait(10s) ? 0 : 2;
    };
    const pid_t a = forkChild(waiter);
    const pid_t b = forkChild(waiter);
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(e.set());

    int status = 0;
    // waitpid(-1) reaps whichever child ends first; the other is checked 100 ms later with
    // WNOHANG, which returns 0 while it is still running.
    const pid_t first = ::waitpid(-1, &status, 0);
    ASSERT_TRUE(first == a || first == b);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const pid_t second = first == a ? b : a;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0) << "the other waiter is still waiting";

    // A second set releases the remaining child.
    ASSERT_TRUE(e.set());
    EXPECT_EQ(waitChild(second), 0);
    EXPECT_FALSE(e.wait(10ms)) << "both set-ups were taken";
}

// A peer of another code base that follows only the contract: exchange the word at offset 4
// with 1 and, when it was 0, FUTEX_WAKE on it (shared, not private).
TEST(NamedEvent, APeerUsingTheRawLayoutCanSetIt) {
    Unlinker u{"EventRawPeer"};
    NamedEvent e = NamedEvent::open("EventRawPeer");
    ASSERT_TRUE(e.valid());
    const pid_t child = forkChild([] {
        NamedSharedMemory raw = NamedSharedMemory::openExisting("EventRawPeer", true);
        // The child checks the raw layout first: size 128 and ready word 1 at offset 0.
        if (!raw.valid() || raw.size() != 128 || readU32(raw.data()) != 1) return 1;
        auto* word = reinterpret_cast<std::uint32_t*>(raw.data() + 4);
        std::this_thread::sleep_for(30ms);
        // FUTEX_WAKE without FUTEX_PRIVATE_FLAG keys the wake-up on the shared mapping, so it
        // reaches waiters in other processes; INT_MAX wakes all of them.
        if (std::atomic_ref<std::uint32_t>(*word).exchange(1) == 0)
            ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
        return 0;
    });
    EXPECT_TRUE(e.wait(10s));
    EXPECT_EQ(waitChild(child), 0);
}

// A setter killed after it changed the word but before its FUTEX_WAKE: the signal is kept for
// the next wait, and nothing else is left to recover.
TEST(NamedEvent, ASetterKilledBeforeItsWakeLeavesTheSignalForTheNextWait) {
    Unlinker u{"EventDeadSetter"};
    NamedEvent e = NamedEvent::open("EventDeadSetter");
    ASSERT_TRUE(e.valid());
    const pid_t child = forkChild([] {
        NamedSharedMemory raw = NamedSharedMemory::openExisting("EventDeadSetter", true);
        if (!raw.valid()) return 1;
        // The word becomes 1 and the child dies by its own SIGKILL before any wake-up, so no
        // waiter was woken by it.
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(raw.data() + 4)).exchange(1);
        ::raise(SIGKILL);
        return 2;
    });
    ASSERT_EQ(waitChild(child), 128 + SIGKILL);
    // The parent waits only after the setter is dead, finds the word already 1 and returns at
    // once; the next wait times out, and set and wait still pair up afterwards.
    EXPECT_TRUE(e.wait(20ms));
    EXPECT_FALSE(e.wait(20ms));
    EXPECT_TRUE(e.set());
    EXPECT_TRUE(e.wait(20ms));
}

TEST(NamedEvent, InvalidEventFailsQuietly) {
    // A default-constructed event has no object: set and both waits return false, and wait()
    // without limit returns instead of blocking.
    NamedEvent e;
    EXPECT_FALSE(e.valid());
    EXPECT_FALSE(e.set());
    EXPECT_FALSE(e.wait(10ms));
    EXPECT_FALSE(e.wait());
}

// ---- single instance -----------------------------------------------------------------------

TEST(SingleInstance, AnotherProcessCannotAcquireWhileItIsHeld) {
    const std::string name = "Talvane_SingleInstanceChecker";
    Unlinker u{name};
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.acquire(name)) << std::strerror(lock.error());
    EXPECT_TRUE(lock.held());
    struct stat st {};
    // The lock leaves an owner-only file in /dev/shm under the namespaced name.
    ASSERT_EQ(::stat(("/dev/shm/" + testNamespace() + "." + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Signal toChild, toParent;
    ASSERT_TRUE(toChild.ok() && toParent.ok());
    // The child must first be refused with EWOULDBLOCK and then, after the parent releases,
    // acquire; each failure has its own exit code.
    const pid_t child = forkChild([&] {
        {
            // The refused lock sits in its own scope so it is destroyed before the child waits for
            // the parent.
            SingleInstanceLock mine;
            if (mine.acquire(name)) return 1;
            if (mine.error() != EWOULDBLOCK) return 2;
        }
        toParent.notify();
        if (!toChild.waitFor(10s)) return 3;
        SingleInstanceLock mine;
        return mine.acquire(name) ? 0 : 4;
    });
    ASSERT_TRUE(toParent.waitFor(10s));
    lock.release();
    EXPECT_FALSE(lock.held());
    toChild.notify();
    EXPECT_EQ(waitChild(child), 0);

    // The holder's exit released it.
    SingleInstanceLock again;
    EXPECT_TRUE(again.acquire(name));
}

TEST(SingleInstance, ASecondLockInTheSameProcessIsRefused) {
    const std::string name = "SingleTwice";
    Unlinker u{name};
    SingleInstanceLock first;
    ASSERT_TRUE(first.acquire(name));
    // acquire on an object that already holds the lock returns true again.
    EXPECT_TRUE(first.acquire(name)) << "acquiring again while held";
    {
        SingleInstanceLock second;
        // A second lock object in the same process is refused just as another process would be.
        EXPECT_FALSE(second.acquire(name));
        EXPECT_EQ(second.error(), EWOULDBLOCK);
        EXPECT_FALSE(second.held());
    }
    // Moving hands the hold over; assigning a default lock to moved drops it, after which third
    // gets it.
    SingleInstanceLock moved(std::move(first));
    EXPECT_FALSE(first.held());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.held());
    SingleInstanceLock third;
    EXPECT_FALSE(third.acquire(name));
    moved = SingleInstanceLock();
    EXPECT_TRUE(third.acquire(name));
}

// A child that takes the lock `name` and holds it until it is killed; -1 (the child killed)
// when it did not take it in time.
pid_t childHoldingTheLock(const std::string& name) {
    // The Signal is made before the fork so parent and child share its pipe. The parent waits up
    // to 10 s for the child's notice; otherwise it kills and reaps the child and returns -1.
    Signal toParent;
    const pid_t child = forkChild([&] {
        SingleInstanceLock mine;
        if (!mine.acquire(name)) return 1;
        toParent.notify();
        ::pause();  // until killed
        return 2;
    });
    if (toParent.waitFor(10s)) return child;
    ::kill(child, SIGKILL);
    waitChild(child);
    return -1;
}

// A /dev/shm clean-up (or logind's RemoveIPC) removes the lock file under a running copy: the
// copy still holds the lock, lookers still see it, and the next copy gets it only at the
// holder's death. Looking (a connect to the socket) takes nothing either.
TEST(SingleInstance, ARemovedLockFileLetsNoSecondHolderIn) {
    const std::string name = "SingleRemoved";
    Unlinker u{name};
    // The lock file is removed while the child still holds the lock.
    const pid_t child = childHoldingTheLock(name);
    ASSERT_GT(child, 0) << "the child never took the lock";
    const std::string file = "/dev/shm/" + testNamespace() + "." + name;
    ASSERT_EQ(::unlink(file.c_str()), 0) << std::strerror(errno);

    // Lookers still see the lock held and acquiring is refused with EWOULDBLOCK; the refusal names
    // @ plus the namespaced name, not the removed file.
    EXPECT_TRUE(SingleInstanceLock::HeldByAnyone(name));
    SingleInstanceLock lock;
    EXPECT_FALSE(lock.acquire(name));
    EXPECT_EQ(lock.error(), EWOULDBLOCK);
    EXPECT_EQ(lock.failedObject(), "@" + testNamespace() + "." + name);
    EXPECT_TRUE(SingleInstanceLock::HeldByAnyone(name));

    ::kill(child, SIGKILL);
    // After the holder's death the same lock object acquires it.
    EXPECT_EQ(waitChild(child), 128 + SIGKILL);
    EXPECT_FALSE(SingleInstanceLock::HeldByAnyone(name));
    ASSERT_TRUE(lock.acquire(name)) << std::strerror(lock.error());
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << "the file is made again for the tools that look for it";
    EXPECT_TRUE(SingleInstanceLock::HeldByAnyone(name));
}

TEST(SingleInstance, ACrashedHolderReleasesIt) {
    const std::string name = "SingleCrash";
    Unlinker u{name};
    const pid_t child = childHoldingTheLock(name);
    ASSERT_GT(child, 0) << "the child never took the lock";
    SingleInstanceLock lock;
    // While the child holds it acquire fails; after the kill the same object gets it.
    EXPECT_FALSE(lock.acquire(name));
    ::kill(child, SIGKILL);
    EXPECT_EQ(waitChild(child), 128 + SIGKILL);
    EXPECT_TRUE(lock.acquire(name));
}

}  // namespace
}  // namespace talvane
