#include "app/log_follower.h"

#include <utility>

namespace talvane {

LogFollower::LogFollower(StationLog& log) : log_(log), link_(std::make_shared<Link>()) {}

LogFollower::~LogFollower() {
    setWake(nullptr);
}

void LogFollower::setWake(std::function<void()> wake) {
    std::lock_guard lock(link_->mutex);
    link_->wake = std::move(wake);
}

std::function<void()> LogFollower::observer() {
    return [link = link_] {
        if (link->pending.exchange(true)) return;
        std::lock_guard lock(link->mutex);
        if (link->wake) link->wake();
    };
}

LogFollower::Update LogFollower::refresh(std::size_t shown) {
    // Cleared first: a change after this point asks for a refresh of its own.
    link_->pending.store(false);

    // The count and the lines must belong to one state of the log: a flush between the two
    // reads would otherwise be missed or half seen.
    Update update;
    std::uint64_t flushes = log_.flushCount();
    for (;;) {
        update.items = log_.items();
        const std::uint64_t after = log_.flushCount();
        if (after == flushes) break;
        flushes = after;
    }

    update.first = shown;
    if (shownFlushCount_ != flushes || update.items.size() < shown) {
        update.rebuild = true;
        update.first = 0;
    }
    shownFlushCount_ = flushes;
    return update;
}

}  // namespace talvane
