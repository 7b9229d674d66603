#include "platform/sync_hand_off.h"

#include <utility>

namespace talvane {

SyncHandOff::SyncHandOff(OnLoopThread onLoopThread, Carry carry)
    : onLoopThread_(std::move(onLoopThread)), carry_(std::move(carry)) {}

SyncHandOff::~SyncHandOff() {
    close();
}

// Not a plain blocking hand-off: the sender must be let go when the loop quits, or the loop's
// thread could wait at shut-down for a thread that waits for it.
bool SyncHandOff::send(std::function<void()> work) {
    if (onLoopThread_()) {
        work();
        return true;
    }
    // Not make_shared: the constructor is for the hand-off alone.
    const CallPtr call(new Call(*this, std::move(work)));
    {
        std::lock_guard lock(mutex_);
        if (released_) return false;
        ++activeSenders_;
    }
    // Outside the lock, so that the carry may take the loop's own locks. Counted as active
    // meanwhile: close() waits for it, so the owner the carry reaches is still there.
    const bool carried = carry_(call);
    std::unique_lock lock(mutex_);
    if (carried) {
        // A call already being run is waited for even after release: it may be reading the
        // sender's data.
        cv_.wait(lock, [&] {
            return call->state_ == Call::State::Done || (call->state_ == Call::State::Queued && released_);
        });
    }
    if (call->state_ == Call::State::Queued) call->state_ = Call::State::Abandoned;
    --activeSenders_;
    if (closing_) cv_.notify_all();
    return call->state_ == Call::State::Done;
}

void SyncHandOff::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    cv_.notify_all();
}

void SyncHandOff::close() {
    std::unique_lock lock(mutex_);
    released_ = true;
    closing_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return activeSenders_ == 0; });
}

bool SyncHandOff::Call::run() {
    {
        std::lock_guard lock(handOff_.mutex_);
        if (state_ != State::Queued) return false;
        state_ = State::Running;
    }
    // The sender waits while Running, so it must hear of the end even if the work throws.
    struct Finish {
        Call& call;
        ~Finish() {
            // Notified under the lock: the sender it lets go may let the hand-off go next.
            std::lock_guard lock(call.handOff_.mutex_);
            call.state_ = State::Done;
            call.handOff_.cv_.notify_all();
        }
    } finish{*this};
    work_();
    return true;
}

bool SyncHandOff::Call::pending() const {
    std::lock_guard lock(handOff_.mutex_);
    return state_ == State::Queued;
}

}  // namespace talvane
