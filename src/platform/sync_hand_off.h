#pragma once
// The cross-thread half of a window thread's send(): a call handed from any thread to the
// loop's thread, its sender waiting until the loop has run it. The sender is let go when the
// loop quits or its owner goes, even while its call still waits in the loop's queue: such a
// call is dropped, never run later, since it may point into the sender's stack. A call the
// loop has already begun is waited for to its end, whether it returns or throws.
//
// Each window thread supplies only how to tell its own thread and how to carry a call to its
// loop (queue it there and wake the loop); the loop runs what it receives with Call::run().
// Portable code only: the Linux and the Windows window threads share it.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace talvane {

class SyncHandOff {
public:
    class Call;
    using CallPtr = std::shared_ptr<Call>;
    // True on the loop's own thread: a send there runs at once.
    using OnLoopThread = std::function<bool()>;
    // Queues the call for the loop and wakes it; false when it cannot (nothing to wait for).
    // Called without the hand-off's lock held.
    using Carry = std::function<bool(CallPtr)>;

    SyncHandOff(OnLoopThread onLoopThread, Carry carry);
    // close()
    ~SyncHandOff();
    SyncHandOff(const SyncHandOff&) = delete;
    SyncHandOff& operator=(const SyncHandOff&) = delete;

    // Runs `work` on the loop's thread and waits until it has run there: at once on that
    // thread, else through the carry. False when it did not run: the sender was let go before
    // the loop took it, or senders were released already, or the carry failed.
    bool send(std::function<void()> work);

    // The loop has quit: every waiting sender whose call was not taken is let go, and later
    // sends return at once. A call being run is still waited for.
    void release();
    // release(), then waits until every sender has left send(), so that the owner may go
    // (senders still touch it on their way out). Before the loop's owner is destroyed.
    void close();

    // One handed-off call. The loop's queue and the sender each hold a reference; it may
    // outlive the hand-off, but is run only while the hand-off lives.
    class Call {
    public:
        // On the loop's thread: runs the work unless its sender has been let go (or it ran
        // already); false when dropped. An exception from the work passes through, after the
        // sender has been told of the end.
        bool run();
        // Not yet taken by the loop nor given up by its sender.
        bool pending() const;

    private:
        friend class SyncHandOff;
        enum class State { Queued, Running, Done, Abandoned };
        Call(SyncHandOff& handOff, std::function<void()> work) : handOff_(handOff), work_(std::move(work)) {}

        SyncHandOff& handOff_;
        std::function<void()> work_;
        State state_ = State::Queued;  // under handOff_.mutex_
    };

private:
    const OnLoopThread onLoopThread_;
    const Carry carry_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;  // a call was finished, senders were released, or a sender left
    bool released_ = false;
    bool closing_ = false;
    int activeSenders_ = 0;
};

}  // namespace talvane
