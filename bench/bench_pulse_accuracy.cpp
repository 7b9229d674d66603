// Width accuracy of short digital pulses (1-59 ms) ended by the threaded precise timer, and
// duration accuracy of counter/timer trains ended by the busy-wait (under 55 ms).
//
// Rows, interleaved in rounds so that a change of machine load falls on all alike:
//   pulse            SendPulse through the real precise timer; the error is the produced
//                    width (end write - start write, CLOCK_MONOTONIC at putSingleValue) minus
//                    the requested width
//   pulse+debug      the same with the station log mirrored into a debug area, as in Talvane
//   timer            a bare one-shot of the precise timer: callback time - (call time + delay)
//   busy pulse       the baseline: the same pulse ended by the bench's own thread, which
//                    busy-waits on the clock for the whole width and calls the same LevelOutBit
//   spin pulse       the same, the thread sleeping to 200 us before the deadline and spinning
//                    from there (what the precise timer's thread does)
//   spin             the spin pulse's bare lateness: time it stopped spinning - deadline
// then trains ended by the busy-wait: stopCT - startCT against pulses / frequency.
//
// A plain main(): the figures are distributions of single events, not loop throughput.
//   bench_pulse_accuracy [--rounds N] [--train-rounds N] [--report]
// --report prints only the rows of the benchmark report, and skips the trains.

#include <sys/prctl.h>
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/unit/fake_daq_library.h"
#include "bench_report.h"
#include "timed_board.h"
#include "daq/data_acquisition.h"
#include "log/station_log.h"
#include "platform/headless_window_thread.h"
#include "platform/hires_counter.h"
#include "platform/precise_timer.h"

namespace talvane {
namespace {

using bench::kLine;
using bench::monotonicNs;
using bench::TimedBoard;

constexpr int kShortestMs = 1;
constexpr int kLongestShortMs = 59;
constexpr std::int64_t kSpinMarginNs = 200000;

void sleepUntilNs(std::int64_t t) {
    timespec ts{static_cast<time_t>(t / 1000000000), static_cast<long>(t % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// ---- statistics ----------------------------------------------------------------------------

struct Summary {
    double min = 0, p50 = 0, p99 = 0, max = 0;
    std::size_t n = 0;
};

// Nearest rank, microseconds in and out.
Summary summarise(std::vector<double> us) {
    Summary s;
    if (us.empty()) return s;
    std::sort(us.begin(), us.end());
    const auto rank = [&](double p) {
        const auto i = static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(us.size()))));
        return us[std::min(i, us.size()) - 1];
    };
    return {us.front(), rank(0.50), rank(0.99), us.back(), us.size()};
}

void printRow(const char* name, const std::vector<double>& us) {
    const Summary s = summarise(us);
    std::printf("  %-16s n=%5zu  min %9.1f  p50 %9.1f  p99 %9.1f  max %9.1f us%s\n", name, s.n, s.min, s.p50, s.p99,
                s.max, s.min < 0 ? "   EARLY" : "");
}

// Error of one short pulse ended by the precise timer, in us.
double timedPulse(TimedBoard& board, int widthMs) {
    const std::size_t before = board.writeCount();
    if (board.daq().pulses.SendPulse(kLine, kPulsePositive, widthMs) != 0) std::abort();
    const auto [start, end] = board.waitForWrites(before + 2);
    return static_cast<double>(end - start - std::int64_t{widthMs} * 1000000) / 1000.0;
}

// A bare one-shot's lateness, in us.
double oneShotLateness(PreciseTimerService& timer, int delayMs) {
    std::mutex m;
    std::condition_variable cv;
    std::int64_t fired = 0;
    const std::int64_t deadline = monotonicNs() + std::int64_t{delayMs} * 1000000;
    timer.startOneShot(delayMs, 1, [&] {
        const std::int64_t t = monotonicNs();
        {
            std::lock_guard lock(m);
            fired = t;
        }
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return fired != 0; });
    return static_cast<double>(fired - deadline) / 1000.0;
}

// The baseline: the pulse's end timed by sleeping to just before the deadline and spinning,
// on this (long-lived) thread, then the same end step as the timer's.
struct SpinResult {
    double pulseErrorUs = 0;
    double latenessUs = 0;
};

// The plain busy-wait baseline: no sleep at all between the two writes.
double busyPulse(TimedBoard& board, int widthMs) {
    const std::size_t before = board.writeCount();
    board.daq().digital.LevelOutBit(kLine, kPulsePositive, 1);
    const std::int64_t deadline = monotonicNs() + std::int64_t{widthMs} * 1000000;
    while (monotonicNs() < deadline) {
    }
    board.daq().digital.LevelOutBit(kLine, kPulsePositive, 0);
    const auto [start, end] = board.waitForWrites(before + 2);
    return static_cast<double>(end - start - std::int64_t{widthMs} * 1000000) / 1000.0;
}

SpinResult spinPulse(TimedBoard& board, int widthMs) {
    const std::size_t before = board.writeCount();
    board.daq().digital.LevelOutBit(kLine, kPulsePositive, 1);
    const std::int64_t deadline = monotonicNs() + std::int64_t{widthMs} * 1000000;
    sleepUntilNs(deadline - kSpinMarginNs);
    std::int64_t stopped = 0;
    while ((stopped = monotonicNs()) < deadline) {
    }
    board.daq().digital.LevelOutBit(kLine, kPulsePositive, 0);
    const auto [start, end] = board.waitForWrites(before + 2);
    return {static_cast<double>(end - start - std::int64_t{widthMs} * 1000000) / 1000.0,
            static_cast<double>(stopped - deadline) / 1000.0};
}

// ---- trains --------------------------------------------------------------------------------

class TimedCounterLibrary : public test::FakeDaqLibrary {
public:
    DaqStatus startCT(DaqSubsystem h) override {
        started = monotonicNs();
        return FakeDaqLibrary::startCT(h);
    }
    DaqStatus stopCT(DaqSubsystem h) override {
        stopped = monotonicNs();
        return FakeDaqLibrary::stopCT(h);
    }
    std::int64_t started = 0;
    std::int64_t stopped = 0;
};

int run(int rounds, int trainRounds, bool report) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // as the precise timer's thread
    utsname u{};
    uname(&u);
    if (!report)
        std::printf("bench_pulse_accuracy: %s %s, %u hardware threads, %d rounds of widths %d-%d ms\n", u.sysname,
                    u.release, std::thread::hardware_concurrency(), rounds, kShortestMs, kLongestShortMs);

    TimedBoard plain(false, makeThreadedPreciseTimer());
    TimedBoard mirrored(true, makeThreadedPreciseTimer());
    std::vector<double> pulse, pulseDebug, oneShot, busy, spinPulseErr, spin;
    // The report's figures per round: Talvane's pulse (with its debug area) and the baseline.
    std::vector<std::vector<double>> pulseRounds, busyRounds;
    std::mt19937 random(12345);
    std::vector<int> widths(kLongestShortMs - kShortestMs + 1);
    std::iota(widths.begin(), widths.end(), kShortestMs);
    for (int r = 0; r < rounds; ++r) {
        std::shuffle(widths.begin(), widths.end(), random);
        pulseRounds.emplace_back();
        busyRounds.emplace_back();
        for (int w : widths) {
            pulse.push_back(timedPulse(plain, w));
            pulseDebug.push_back(timedPulse(mirrored, w));
            oneShot.push_back(oneShotLateness(plain.timer(), w));
            busy.push_back(busyPulse(plain, w));
            pulseRounds.back().push_back(pulseDebug.back());
            busyRounds.back().push_back(busy.back());
            const SpinResult s = spinPulse(plain, w);
            spinPulseErr.push_back(s.pulseErrorUs);
            spin.push_back(s.latenessUs);
        }
        std::fprintf(stderr, "\r  round %d/%d", r + 1, rounds);
    }
    std::fprintf(stderr, "\n");
    if (report) {
        bench::printPulseRows("short pulse (1-59 ms, precise timer)", "plain busy-wait", pulseRounds, busyRounds, 2.0);
        return 0;
    }
    std::printf("Short pulses, produced width - requested width (pulse rows) or lateness (timer, spin):\n");
    printRow("pulse", pulse);
    printRow("pulse+debug", pulseDebug);
    printRow("timer", oneShot);
    printRow("busy pulse", busy);
    printRow("spin pulse", spinPulseErr);
    printRow("spin", spin);
    const double busyP99 = std::max(summarise(busy).p99, 0.001);
    std::printf("  p99 pulse+debug / p99 busy pulse = %.2f (goal: within 2)\n", summarise(pulseDebug).p99 / busyP99);

    // Trains at 1000 Hz of 1-54 pulses: 1-54 ms, all under the busy-wait limit.
    TimedCounterLibrary library;
    library.subsystems = test::FakeDaqLibrary::dt302();
    StationLog log;
    HeadlessWindowThread window;
    auto timer = makeThreadedPreciseTimer();
    DataAcquisition daq(library, log, window, *timer);
    daq.board.InitDaqBoard();
    const std::int64_t frequency = hiresCounterFrequency().value_or(0);
    daq.trains.setHighResCounter(frequency > 0, frequency);
    std::vector<double> trainErr;
    std::vector<int> counts(PulseTrains::kBusyWaitLimitMs - 1);
    std::iota(counts.begin(), counts.end(), 1);
    for (int r = 0; r < trainRounds; ++r) {
        std::shuffle(counts.begin(), counts.end(), random);
        for (int n : counts) {
            if (daq.trains.SendPulseTrain(0, 0, 1000.0, 100, n, false) != 0) std::abort();
            trainErr.push_back(static_cast<double>(library.stopped - library.started - std::int64_t{n} * 1000000) /
                               1000.0);
        }
    }
    std::printf("Trains ended by the busy-wait, produced duration (stopCT - startCT) - pulses / frequency:\n");
    printRow("busy-wait", trainErr);
    return 0;
}

}  // namespace
}  // namespace talvane

int main(int argc, char** argv) {
    int rounds = 10;
    int trainRounds = 10;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--train-rounds") == 0 && i + 1 < argc) {
            trainRounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--report") == 0) {
            report = true;
        } else {
            std::fprintf(stderr, "Usage: bench_pulse_accuracy [--rounds N] [--train-rounds N] [--report]\n");
            return 2;
        }
    }
    return talvane::run(rounds, trainRounds, report);
}
