#pragma once
// A data-acquisition board on the stub library whose port writes are timestamped
// (CLOCK_MONOTONIC at putSingleValue), so that a pulse's produced width is the time between
// its two writes.

#include <time.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "../tests/unit/fake_daq_library.h"
#include "daq/data_acquisition.h"
#include "log/debug_ring.h"
#include "log/station_log.h"
#include "platform/headless_window_thread.h"
#include "platform/precise_timer.h"

namespace talvane::bench {

constexpr int kLine = 1;

inline std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class TimedBoard {
public:
    // `window` ends the long pulses (nullptr: a window thread of its own, never run, for
    // short pulses only).
    TimedBoard(bool debugArea, std::unique_ptr<PreciseTimerService> timer, WindowThread* window = nullptr)
        : timer_(std::move(timer)), window_(window ? *window : ownWindow_) {
        library_.subsystems = test::FakeDaqLibrary::dt302();
        if (debugArea) {
            area_.assign(DebugAreaLayout::kSize, 0xFF);
            log_.attachDebugArea(area_.data());
        }
        library_.onPut = [this](DaqSubsystem, std::int32_t) {
            const std::int64_t t = monotonicNs();
            {
                std::lock_guard lock(mutex_);
                writes_.push_back(t);
            }
            cv_.notify_all();
        };
        daq_.board.InitDaqBoard();
        daq_.digital.LevelOutBit(kLine, kPulseLevel, 0);
    }

    DataAcquisition& daq() { return daq_; }
    StationLog& log() { return log_; }
    PreciseTimerService& timer() { return *timer_; }

    std::size_t writeCount() {
        std::lock_guard lock(mutex_);
        return writes_.size();
    }
    // Waits until `count` writes were made; returns the last two.
    std::pair<std::int64_t, std::int64_t> waitForWrites(std::size_t count) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return writes_.size() >= count; });
        return {writes_[count - 2], writes_[count - 1]};
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::int64_t> writes_;
    std::vector<std::uint8_t> area_;
    test::FakeDaqLibrary library_;
    StationLog log_;
    std::unique_ptr<PreciseTimerService> timer_;
    HeadlessWindowThread ownWindow_;
    WindowThread& window_;
    DataAcquisition daq_{library_, log_, window_, *timer_};
};

}  // namespace talvane::bench
