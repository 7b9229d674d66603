#pragma once
// The board code on the manual clock: a stub library, a headless window thread and a precise
// timer that tests move by hand, the station log, and the messages posted to the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/log_assertions.h"
#include "daq/data_acquisition.h"
#include "fake_daq_library.h"
#include "log/station_log.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/precise_timer.h"

namespace talvane::test {

// The manual precise timer, with the resolutions asked for recorded and, on request, every
// one-shot refused.
class RecordingPreciseTimer : public PreciseTimerService {
public:
    explicit RecordingPreciseTimer(const Clock& clock) : inner(clock) {}
    int beginPeriod(std::uint32_t resolutionMs) override {
        begun.push_back(resolutionMs);
        return inner.beginPeriod(resolutionMs);
    }
    int endPeriod(std::uint32_t resolutionMs) override { return inner.endPeriod(resolutionMs); }
    std::uint32_t startOneShot(std::int32_t delayMs, std::uint32_t resolutionMs, Callback fn) override {
        oneShots.emplace_back(delayMs, resolutionMs);
        return refuse ? 0 : inner.startOneShot(delayMs, resolutionMs, std::move(fn));
    }
    bool cancel(std::uint32_t id) override { return inner.cancel(id); }

    ManualPreciseTimer inner;
    bool refuse = false;
    std::vector<std::uint32_t> begun;
    std::vector<std::pair<std::int32_t, std::uint32_t>> oneShots;  // (delay, resolution)
};

struct DaqRig {
    DaqRig() {
        window.setMessageHandler(
            [this](unsigned msg, std::intptr_t wParam, std::intptr_t) { posted.emplace_back(msg, wParam); });
    }

    // Builds the board from these subsystems and runs the start-up inventory.
    void init(std::vector<FakeSubsystem> subsystems) {
        library.subsystems = std::move(subsystems);
        daq.board.InitDaqBoard();
    }
    // Moves the manual clock: window timers fire at their deadlines, then due short pulses end.
    void advance(std::chrono::milliseconds d) {
        window.advance(d);
        precise.inner.fireDue();
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> texts;
        for (const LogItem& item : log.items()) texts.push_back(item.text);
        return texts;
    }
    std::size_t mark() const { return log.size(); }
    std::vector<std::string> linesSince(std::size_t mark) const {
        const std::vector<std::string> all = lines();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
    }
    bool logged(const std::string& line, std::size_t since = 0) const {
        const std::vector<std::string> all = linesSince(since);
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // The port writes the stub saw since `from` writes were recorded.
    std::vector<std::int32_t> writesSince(std::size_t from) const {
        const std::vector<std::int32_t> all = library.putValues();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    // Sets output line `line` to `level` (as a level request does) and returns the write count.
    std::size_t setLevel(int line, int level) {
        EXPECT_EQ(daq.digital.LevelOutBit(line, kPulseLevel, level), 0);
        return library.putValues().size();
    }
    DaqSubsystem ct(int element) const { return library.handle(ol::kCounterTimer, element); }

    ManualClock clock;
    HeadlessWindowThread window{clock};
    RecordingPreciseTimer precise{clock};
    StationLog log{clock};
    FakeDaqLibrary library;
    DataAcquisition daq{library, log, window, precise};
    std::vector<std::pair<unsigned, std::intptr_t>> posted;  // (message, wParam)
};

}  // namespace talvane::test
