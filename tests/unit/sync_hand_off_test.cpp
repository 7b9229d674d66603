#include "platform/sync_hand_off.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace talvane {
namespace {

using namespace std::chrono_literals;

// Only ends a wait that a fault would make endless; no duration is asserted.
constexpr auto kHangGuard = 30s;

// The loop of a window thread, reduced to what the hand-off needs: the test's thread is the
// loop's thread, and carried calls wait in a queue until the test takes and runs them.
class TestLoop {
public:
    TestLoop()
        : loopThread_(std::this_thread::get_id()),
          handOff_(std::make_unique<SyncHandOff>(
              [this] { return std::this_thread::get_id() == loopThread_; },
              [this](SyncHandOff::CallPtr call) {
                  if (beforeCarry_) beforeCarry_();
                  {
                      std::lock_guard lock(mutex_);
                      if (refuse_) return false;
                      queue_.push_back(std::move(call));
                  }
                  cv_.notify_all();
                  return true;
              })) {}

    SyncHandOff& handOff() { return *handOff_; }
    // As the window thread's destructor lets its hand-off go.
    void destroyHandOff() { handOff_.reset(); }
    // As a window that could not be made: nothing can be carried to it.
    void refuseCarries() {
        std::lock_guard lock(mutex_);
        refuse_ = true;
    }

    // Runs on the sender's thread as it carries its call, before the call is queued.
    void beforeCarry(std::function<void()> fn) { beforeCarry_ = std::move(fn); }

    // Waits until at least `count` calls are queued, then takes them all.
    std::vector<SyncHandOff::CallPtr> take(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, kHangGuard, [&] { return queue_.size() >= count; }))
            ADD_FAILURE() << "only " << queue_.size() << " of " << count << " calls were carried";
        return std::exchange(queue_, {});
    }
    std::size_t queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    const std::thread::id loopThread_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SyncHandOff::CallPtr> queue_;
    bool refuse_ = false;
    std::function<void()> beforeCarry_;
    std::unique_ptr<SyncHandOff> handOff_;
};

// A sender on a thread of its own; the future holds what its send() returned.
std::future<bool> sendFromAnotherThread(SyncHandOff& handOff, std::function<void()> work) {
    return std::async(std::launch::async, [&handOff, work = std::move(work)] { return handOff.send(work); });
}

bool returned(std::future<bool>& sent) {
    return sent.wait_for(kHangGuard) == std::future_status::ready;
}

// What becomes of one sender from another thread and its call, by what the loop does once
// the call has been carried to it.
TEST(SyncHandOff, ASendersCallRunsOnceOrIsDroppedAndTheSenderIsLetGoEitherWay) {
    enum class Loop { Runs, RunsAndThrows, ReleasesFirst, ClosesFirst };
    struct Case {
        const char* name;
        Loop loop;
        bool sendReturns;  // true: the call ran
        int runs;          // times the work ran
    };
    const Case cases[] = {
        {"the loop runs it", Loop::Runs, true, 1},
        {"its work throws", Loop::RunsAndThrows, true, 1},
        // The loop quit before it took the call: the sender is let go and the call, which may
        // point into the sender's stack, is never run later.
        {"released before it was taken", Loop::ReleasesFirst, false, 0},
        {"closed before it was taken", Loop::ClosesFirst, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLoop loop;
        std::atomic<int> runs{0};
        std::atomic<bool> ranOnTheLoop{true};
        const std::thread::id loopThread = std::this_thread::get_id();
        auto sent = sendFromAnotherThread(loop.handOff(), [&] {
            ++runs;
            ranOnTheLoop = ranOnTheLoop && std::this_thread::get_id() == loopThread;
            if (c.loop == Loop::RunsAndThrows) throw std::runtime_error("handler failed");
        });
        const auto calls = loop.take(1);
        ASSERT_EQ(calls.size(), 1u);
        const SyncHandOff::CallPtr& call = calls.front();
        EXPECT_TRUE(call->pending());
        // The sender waits until the loop has done something with its call.
        EXPECT_EQ(sent.wait_for(0s), std::future_status::timeout);

        switch (c.loop) {
        case Loop::Runs:
            EXPECT_TRUE(call->run());
            break;
        case Loop::RunsAndThrows:
            EXPECT_THROW(call->run(), std::runtime_error);
            break;
        case Loop::ReleasesFirst:
            loop.handOff().release();
            break;
        case Loop::ClosesFirst:
            loop.handOff().close();  // returns once the sender has left
            break;
        }
        ASSERT_TRUE(returned(sent));
        EXPECT_EQ(sent.get(), c.sendReturns);
        // Whatever became of it, a call is never run a second time, nor after its sender left.
        EXPECT_FALSE(call->pending());
        EXPECT_FALSE(call->run());
        EXPECT_EQ(runs, c.runs);
        EXPECT_TRUE(ranOnTheLoop);
    }
}

// The loop quits inside the handler of a sent message, as a handler that ends the program
// does: its sender must go on waiting, since the handler still uses the sender's data.
TEST(SyncHandOff, ReleaseWhileTheCallRunsStillLetsTheSenderWaitForItsEnd) {
    TestLoop loop;
    std::future<bool> sent;
    std::atomic<bool> senderSawTheWrite{false};
    auto sender = std::async(std::launch::async, [&] {
        int answer = 0;  // on the sender's stack: valid only while it waits
        const bool ran = loop.handOff().send([&] {
            loop.handOff().release();
            // A bounded wait for what must not happen (the sender returning now); it only
            // gives such a fault the chance to show.
            EXPECT_EQ(sent.wait_for(100ms), std::future_status::timeout);
            answer = 42;
        });
        senderSawTheWrite = answer == 42;
        return ran;
    });
    sent = std::move(sender);
    const auto calls = loop.take(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls.front()->run());
    ASSERT_TRUE(returned(sent));
    EXPECT_TRUE(sent.get());
    EXPECT_TRUE(senderSawTheWrite);
}

// The owner goes while a sender is still carrying its call (the carry reaches the owner's
// queue or window): close() returns only once that sender has left.
TEST(SyncHandOff, CloseWaitsForASenderStillCarryingItsCall) {
    TestLoop loop;
    std::promise<void> carrying;
    std::promise<void> mayCarry;
    std::shared_future<void> mayCarryNow = mayCarry.get_future().share();
    loop.beforeCarry([&] {
        carrying.set_value();
        mayCarryNow.wait();
    });
    auto sent = sendFromAnotherThread(loop.handOff(), [] {});
    EXPECT_EQ(carrying.get_future().wait_for(kHangGuard), std::future_status::ready);
    auto closed = std::async(std::launch::async, [&] { loop.handOff().close(); });
    // A bounded wait for what must not happen (close returning now); it only gives such a
    // fault the chance to show.
    EXPECT_EQ(closed.wait_for(100ms), std::future_status::timeout);
    mayCarry.set_value();
    ASSERT_TRUE(returned(sent));
    EXPECT_FALSE(sent.get());
    EXPECT_EQ(closed.wait_for(kHangGuard), std::future_status::ready);
    // Carried, but its sender had been let go: the loop drops it.
    const auto calls = loop.take(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls.front()->run());
}

TEST(SyncHandOff, OnTheLoopsThreadASendRunsAtOnceEvenAfterRelease) {
    TestLoop loop;
    int runs = 0;
    EXPECT_TRUE(loop.handOff().send([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    loop.handOff().release();
    EXPECT_TRUE(loop.handOff().send([&] { ++runs; }));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(loop.queued(), 0u);
}

// A sender that has nothing to wait for returns at once, carrying nothing.
TEST(SyncHandOff, ASendThatCannotBeHandledReturnsAtOnce) {
    enum class Before { Release, Close, RefuseCarries };
    struct Case {
        const char* name;
        Before before;
    };
    const Case cases[] = {
        {"after release", Before::Release},
        {"after close", Before::Close},
        {"when the carry fails", Before::RefuseCarries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLoop loop;
        switch (c.before) {
        case Before::Release:
            loop.handOff().release();
            break;
        case Before::Close:
            loop.handOff().close();
            break;
        case Before::RefuseCarries:
            loop.refuseCarries();
            break;
        }
        std::atomic<int> runs{0};
        auto sent = sendFromAnotherThread(loop.handOff(), [&] { ++runs; });
        ASSERT_TRUE(returned(sent));
        EXPECT_FALSE(sent.get());
        EXPECT_EQ(loop.queued(), 0u);
        EXPECT_EQ(runs, 0);
    }
}

TEST(SyncHandOff, ManySendersAtOnceEachHaveTheirCallRunOnce) {
    constexpr int kSenders = 16;
    TestLoop loop;
    std::vector<int> runsOf(kSenders, 0);  // written on the loop's thread only
    std::vector<std::future<bool>> sent;
    for (int i = 0; i < kSenders; ++i) sent.push_back(sendFromAnotherThread(loop.handOff(), [&, i] { ++runsOf[i]; }));
    // The loop takes the calls as they come.
    for (int ran = 0; ran < kSenders;) {
        for (const auto& call : loop.take(1)) ran += call->run() ? 1 : 0;
        if (::testing::Test::HasFailure()) break;
    }
    for (auto& s : sent) {
        ASSERT_TRUE(returned(s));
        EXPECT_TRUE(s.get());
    }
    EXPECT_EQ(runsOf, std::vector<int>(kSenders, 1));
}

// The owner goes while many senders wait: each is let go, and the hand-off is destroyed only
// once they have all left it (a sanitizer build sees a sender touching it afterwards).
TEST(SyncHandOff, DestroyingTheHandOffLetsEveryWaitingSenderGoWithoutRunningTheirCalls) {
    constexpr int kSenders = 16;
    TestLoop loop;
    std::atomic<int> runs{0};
    std::vector<std::future<bool>> sent;
    for (int i = 0; i < kSenders; ++i) sent.push_back(sendFromAnotherThread(loop.handOff(), [&] { ++runs; }));
    auto calls = loop.take(kSenders);
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kSenders));
    loop.destroyHandOff();
    for (auto& s : sent) {
        ASSERT_TRUE(returned(s));
        EXPECT_FALSE(s.get());
    }
    calls.clear();  // the loop's queue may outlive the hand-off
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace talvane
