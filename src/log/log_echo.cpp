#include "log/log_echo.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace talvane {

namespace {

// "hh:mm:ss " and the line feed.
constexpr std::size_t kStampBytes = 10;

void appendStamp(std::string& out, std::uint32_t time) {
    const LocalTime t = toUtcTime(std::chrono::system_clock::time_point{std::chrono::seconds{time}});
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
    out += stamp;
}

void appendLine(std::string& out, const LogItem& item) {
    appendStamp(out, item.time);
    out += item.text;
    out += '\n';
}

// Stamped with the time of the last line it stands for.
void appendNotice(std::string& out, std::uint64_t lines, std::uint32_t time) {
    appendStamp(out, time);
    char text[96];
    std::snprintf(text, sizeof text, "[%llu log line%s not echoed: standard output was not read]\n",
                  static_cast<unsigned long long>(lines), lines == 1 ? "" : "s");
    out += text;
}

}  // namespace

struct LogEcho::State {
    struct Entry {
        LogItem item;
        std::uint64_t droppedBefore = 0;  // lines not echoed just before this one
        std::uint32_t droppedTime = 0;
    };

    Writer write;
    std::size_t limit;
    std::mutex mutex;
    std::condition_variable wake;      // lines queued, or the end
    std::condition_variable finished;  // the writer has ended
    std::deque<Entry> queue;
    std::size_t queuedBytes = 0;
    // Lines counted instead of queued (only while the queue is full, so all after the queued
    // ones), or lost to a failed write with nothing queued since.
    std::uint64_t dropped = 0;
    std::uint32_t droppedTime = 0;
    bool ending = false;
    bool closed = false;
    bool done = false;
};

LogEcho::LogEcho(Writer writer, std::size_t queueLimit) : state_(std::make_shared<State>()) {
    state_->write = std::move(writer);
    state_->limit = queueLimit;
    writer_ = std::thread(run, state_);
}

LogEcho::~LogEcho() { finish(kEndLimit); }

void LogEcho::push(const LogItem& item) {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.ending || s.closed) return;
    const std::size_t size = item.text.size() + kStampBytes;
    if (!s.queue.empty() && s.queuedBytes + size > s.limit) {
        ++s.dropped;
        s.droppedTime = item.time;
        return;
    }
    s.queue.push_back({item, std::exchange(s.dropped, 0), s.droppedTime});
    s.queuedBytes += size;
    s.wake.notify_one();
}

void LogEcho::finish(std::chrono::milliseconds limit) {
    if (!writer_.joinable()) return;
    bool done = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->ending = true;
        state_->wake.notify_all();
        done = state_->finished.wait_for(lock, limit, [this] { return state_->done; });
    }
    // The thread owns its share of the state, so it may outlive this object.
    if (done) {
        writer_.join();
    } else {
        writer_.detach();
    }
}

void LogEcho::run(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return !s.queue.empty() || s.ending; });
        if (s.queue.empty() && s.dropped == 0) break;  // ending, all written
        // Everything queued in one write; lines counted after it are told right behind it,
        // since the reader has taken what came before them.
        std::string text;
        std::uint64_t lines = 0;
        std::uint32_t lastTime = s.droppedTime;
        for (const State::Entry& e : s.queue) {
            if (e.droppedBefore != 0) appendNotice(text, e.droppedBefore, e.droppedTime);
            appendLine(text, e.item);
            lines += e.droppedBefore + 1;
            lastTime = e.item.time;
        }
        s.queue.clear();
        s.queuedBytes = 0;
        if (s.dropped != 0) {
            appendNotice(text, s.dropped, s.droppedTime);
            lines += std::exchange(s.dropped, 0);
            lastTime = s.droppedTime;
        }
        lock.unlock();
        const OutputWrite result = s.write(text);
        lock.lock();
        if (result == OutputWrite::Closed) {
            s.closed = true;
            s.queue.clear();
            s.queuedBytes = 0;
            s.dropped = 0;
            break;
        }
        if (result == OutputWrite::Failed) {
            // Lost (a full disk behind the output, say): counted before whatever came since.
            if (!s.queue.empty()) {
                s.queue.front().droppedBefore += lines;
                s.queue.front().droppedTime = std::max(s.queue.front().droppedTime, lastTime);
            } else {
                s.dropped += lines;
                s.droppedTime = lastTime;
                if (s.ending) break;  // no reader to catch up with the count
            }
        }
    }
    s.done = true;
    s.finished.notify_all();
}

}  // namespace talvane
