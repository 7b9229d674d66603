/*
 * Checks SingleInstanceLock on Windows, where the lock is a named mutex under the
 * TALVANE_IPC_NAMESPACE prefix. A second holder, in this process or another, is refused with
 * EWOULDBLOCK, while the holder may acquire again. Release removes the mutex name, the hold moves
 * with the object, and it ends when the holding process is killed. The partner's instance and
 * hold-instance commands give the other process's view.
 */
#include "platform/single_instance.h"

#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace talvane {
namespace {

using test::Partner;
using test::ReadySignal;

constexpr const char* kName = "Talvane_SingleInstanceChecker";

bool mutexExists(const std::string& fullName) {
    const HANDLE h = ::OpenMutexA(SYNCHRONIZE, FALSE, fullName.c_str());
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

TEST(SingleInstanceWin32, ASecondHolderIsRefusedUntilTheFirstReleases) {
    const std::string fullName = std::string(std::getenv("TALVANE_IPC_NAMESPACE")) + "." + kName;
    SingleInstanceLock first;
    ASSERT_TRUE(first.acquire(kName));
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(first.acquire(kName));  // again while held
    EXPECT_TRUE(mutexExists(fullName));

    SingleInstanceLock second;
    // A second object is refused even on the same thread, so the hold belongs to the object.
    EXPECT_FALSE(second.acquire(kName));
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.error(), EWOULDBLOCK);

    first.release();
    EXPECT_FALSE(first.held());
    // Release closes the handle, so no mutex of that name remains when the second object tries.
    EXPECT_FALSE(mutexExists(fullName));
    EXPECT_TRUE(second.acquire(kName));
}

TEST(SingleInstanceWin32, AnotherProcessSeesTheHolderAndTheHolderMovesWithTheObject) {
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.acquire(kName));
    SingleInstanceLock moved = std::move(lock);
    EXPECT_FALSE(lock.held());
    ASSERT_TRUE(moved.held());
    Partner refused({"instance", kName});
    EXPECT_EQ(refused.exitCode(), 1);

    moved.release();
    Partner allowed({"instance", kName});
    EXPECT_EQ(allowed.exitCode(), 0);
}

TEST(SingleInstanceWin32, AKilledHolderGivesItUp) {
    ReadySignal ready("PartnerHoldsInstance");
    Partner holder({"hold-instance", kName, ready.name()});
    ASSERT_TRUE(holder.started());
    // Waiting for the signal makes sure the partner holds the lock before this process tries it.
    ASSERT_TRUE(ready.waitFor(Partner::kGenerousMs));
    SingleInstanceLock lock;
    EXPECT_FALSE(lock.acquire(kName));
    EXPECT_EQ(lock.error(), EWOULDBLOCK);
    // kill waits until the process is gone, so its hold has ended before the next acquire.
    ASSERT_TRUE(holder.kill());
    EXPECT_TRUE(lock.acquire(kName));
}

}  // namespace
}  // namespace talvane
