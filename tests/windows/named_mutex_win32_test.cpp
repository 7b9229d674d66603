/*
 * Tests NamedMutex on Windows for both the named and the private kind. The owner may lock
 * recursively, and other threads get Busy until every lock is released. Two opens of one name
 * share one mutex under the namespaced name, and a default-made mutex fails every call. When the
 * owner thread or process ends while holding it, the next lock reports OwnerDied once.
 * tryLockOnOtherThread gives the view from another thread, and Partner with ReadySignal drives a
 * holder in another process.
 */
#include "platform/named_mutex.h"

#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>

namespace talvane {
namespace {

using test::Partner;
using test::ReadySignal;
using Result = NamedMutex::LockResult;

// Runs tryLock on a fresh async thread and waits for the result. If that thread got the mutex, it
// unlocks there, since only the owner can release it, so the caller's own hold count is left
// unchanged.
Result tryLockOnOtherThread(NamedMutex& m) {
    return std::async(std::launch::async, [&m] {
               const Result r = m.tryLock();
               if (NamedMutex::held(r)) m.unlock();
               return r;
           })
        .get();
}

// label names the parameterized case; make builds a fresh mutex for each test.
struct MutexKind {
    const char* label;
    std::function<NamedMutex()> make;
};

// Lets gtest print a case by its label instead of the struct's bytes.
void PrintTo(const MutexKind& kind, std::ostream* os) { *os << kind.label; }

class NamedMutexWin32Recursion : public ::testing::TestWithParam<MutexKind> {};

TEST_P(NamedMutexWin32Recursion, TheOwnerLocksAgainAndOthersWaitUntilEveryLockIsReleased) {
    NamedMutex m = GetParam().make();
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(m.lock(), Result::Acquired);
    EXPECT_EQ(m.lock(), Result::Acquired);
    EXPECT_EQ(m.tryLock(), Result::Acquired);
    // This thread holds three acquisitions here, from two locks and one tryLock. After two unlocks
    // one is still held, so 307 is still Busy, and only the third unlock frees it.
    EXPECT_EQ(tryLockOnOtherThread(m), Result::Busy);
    EXPECT_TRUE(m.unlock());
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(tryLockOnOtherThread(m), Result::Busy);
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(tryLockOnOtherThread(m), Result::Acquired);
    // Not held by this thread any more.
    EXPECT_FALSE(m.unlock());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NamedMutexWin32Recursion,
                         ::testing::Values(MutexKind{"Named", [] { return NamedMutex::open("SharedMemoryMutex"); }},
                                           MutexKind{"Private", [] { return NamedMutex::makePrivate(); }}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NamedMutexWin32, OpensOfOneNameShareOneMutexUnderTheNamespacedName) {
    NamedMutex a = NamedMutex::open("SharedMemoryMutex");
    NamedMutex b = NamedMutex::open("SharedMemoryMutex");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(b.valid());
    EXPECT_TRUE(a.created());
    EXPECT_FALSE(b.created());
    EXPECT_FALSE(a.isPrivate());
    EXPECT_EQ(a.name(), "SharedMemoryMutex");
    EXPECT_EQ(a.failure(), NamedSharedMemory::Failure::None);

    ASSERT_EQ(a.lock(), Result::Acquired);
    // b is a separate handle to the same mutex, so a's hold makes it Busy from another thread.
    EXPECT_EQ(tryLockOnOtherThread(b), Result::Busy);
    a.unlock();
    EXPECT_EQ(tryLockOnOtherThread(b), Result::Acquired);

    const std::string ns = std::getenv("TALVANE_IPC_NAMESPACE");
    const HANDLE raw = ::OpenMutexA(SYNCHRONIZE, FALSE, (ns + ".SharedMemoryMutex").c_str());
    EXPECT_NE(raw, nullptr);
    if (raw != nullptr) ::CloseHandle(raw);
}

TEST(NamedMutexWin32, AnInvalidMutexNeverLocks) {
    NamedMutex m;
    EXPECT_FALSE(m.valid());
    EXPECT_EQ(m.lock(), Result::Failed);
    EXPECT_EQ(m.tryLock(), Result::Failed);
    EXPECT_FALSE(m.unlock());
}

// After an owner that died holding it, the next lock holds it, says so once, and the mutex
// goes on as before.
void expectRecoveredAfterDeadOwner(NamedMutex& m) {
    // OwnerDied counts as holding the mutex: with the second lock there are two holds, hence the
    // two unlocks before the next plain Acquired.
    EXPECT_EQ(m.lock(), Result::OwnerDied);
    EXPECT_EQ(m.lock(), Result::Acquired);
    EXPECT_TRUE(m.unlock());
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(m.lock(), Result::Acquired);
    EXPECT_TRUE(m.unlock());
    // Another thread can take it, so no hold of this thread is left over.
    EXPECT_EQ(tryLockOnOtherThread(m), Result::Acquired);
}

TEST(NamedMutexWin32, AThreadThatEndsHoldingItLeavesItAbandoned) {
    NamedMutex m = NamedMutex::open("SharedMemoryMutex");
    ASSERT_TRUE(m.valid());
    // The thread returns without unlocking, so the mutex is left abandoned when it ends.
    std::thread([&m] { ASSERT_EQ(m.lock(), Result::Acquired); }).join();
    expectRecoveredAfterDeadOwner(m);
}

class NamedMutexWin32DeadProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(NamedMutexWin32DeadProcess, AProcessThatDiesHoldingItLeavesItAbandoned) {
    NamedMutex m = NamedMutex::open("SharedMemoryMutex");
    ASSERT_TRUE(m.valid());
    ReadySignal ready("PartnerHolds");
    Partner holder({"hold-mutex", "SharedMemoryMutex", ready.name(), GetParam()});
    ASSERT_TRUE(holder.started());
    // Checks begin only once the partner has signalled that it holds the mutex.
    ASSERT_TRUE(ready.waitFor(Partner::kGenerousMs));
    const std::string how = GetParam();
    if (how == "hang") {
        // While the hanging partner lives, the mutex is held; killing it leaves the mutex
        // abandoned.
        EXPECT_EQ(tryLockOnOtherThread(m), Result::Busy);
        ASSERT_TRUE(holder.kill());
    } else {
        ASSERT_EQ(holder.exitCode(), 0);
    }
    expectRecoveredAfterDeadOwner(m);
}

// "exit": ends without releasing; "hang": killed with TerminateProcess while holding it.
INSTANTIATE_TEST_SUITE_P(Ways, NamedMutexWin32DeadProcess, ::testing::Values("exit", "hang"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace talvane
