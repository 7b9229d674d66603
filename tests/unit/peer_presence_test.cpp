// Looking for the other processes without disturbing them: whether Talvane holds its
// single-instance lock, and whether the coordinator's window is there. Both only look.

#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "platform/window_posts.h"

namespace talvane {
namespace {

TEST(PeerPresence, TheSingleInstanceLockIsSeenOnlyWhileHeldAndLookingTakesNothing) {
    const std::string name = "PresenceChecker";
    EXPECT_FALSE(SingleInstanceLock::HeldByAnyone(name));
    {
        SingleInstanceLock lock;
        ASSERT_TRUE(lock.acquire(name));
        EXPECT_TRUE(SingleInstanceLock::HeldByAnyone(name));
    }
    EXPECT_FALSE(SingleInstanceLock::HeldByAnyone(name));
    // Having looked, a copy that starts still gets the lock.
    SingleInstanceLock lock;
    EXPECT_TRUE(lock.acquire(name));
}

TEST(PeerPresence, AWindowExistsWhileItsOwnerHasIt) {
    EXPECT_FALSE(WindowExists(0));
    std::int32_t handle = 0;
    {
        WindowPostQueue window(4251);
        ASSERT_TRUE(window.valid());
        handle = window.window();
        EXPECT_TRUE(WindowExists(handle));
        EXPECT_FALSE(window.receive()) << "looking posts nothing";
    }
    EXPECT_FALSE(WindowExists(handle));
}

}  // namespace
}  // namespace talvane
