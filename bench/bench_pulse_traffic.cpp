// Width accuracy of long digital pulses (60 ms and more: ended by a window-less timer on the
// window thread) while a peer process sends Identify requests at a steady rate, against the
// same pulses with the peer idle. The window thread is the one the requests are handed to, as
// in Talvane: the real listener, dispatcher and station log (with a debug area) on a message
// area of the benchmark's own namespace. Quiet and busy rounds alternate, so that a change of
// machine load falls on both alike; the error is the produced width (end write - start write,
// CLOCK_MONOTONIC at putSingleValue) minus the requested width.
//
// A plain main(): the figures are distributions of single events, not loop throughput.
//   bench_pulse_traffic [--rounds N] [--rate PER_SECOND] [--report]

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_peer.h"
#include "bench_report.h"
#include "commands/dispatcher.h"
#include "messaging/listener.h"
#include "platform/clock.h"
#include "timed_board.h"

namespace talvane {
namespace {

using namespace bench;

constexpr int kShortestMs = 60;
constexpr int kLongestMs = 150;
constexpr int kStepMs = 10;

// The peer: a forked child on the area as Dirvo, sending one Identify per period and waiting
// for its reply while `mode` is Busy. It shares one page with us.
class TrafficPeer {
public:
    enum : std::uint32_t { Idle = 0, Busy = 1, Quit = 2 };

    TrafficPeer(DirvoSide& dirvo, int perSecond) {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return;
        shared_ = new (page) Shared{};
        pid_ = forkChild();
        if (pid_ == 0) serve(dirvo, 1000000000 / std::max(perSecond, 1));
    }
    ~TrafficPeer() {
        if (pid_ > 0) {
            shared_->mode.store(Quit);
            endChild(pid_);
        }
        if (shared_) ::munmap(shared_, 4096);
    }
    TrafficPeer(const TrafficPeer&) = delete;
    TrafficPeer& operator=(const TrafficPeer&) = delete;

    bool ok() const { return pid_ > 0; }
    // Busy returns once the first replies have come back.
    bool set(std::uint32_t mode) {
        const std::uint64_t before = shared_->replies.load();
        shared_->mode.store(mode);
        if (mode != Busy) return true;
        const auto deadline = SteadyClock::now() + kReplyTimeout;
        while (shared_->replies.load() < before + 10) {
            if (SteadyClock::now() >= deadline || shared_->failed.load()) return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }
    std::uint64_t replies() const { return shared_->replies.load(); }
    bool failed() const { return shared_->failed.load(); }

private:
    struct Shared {
        std::atomic<std::uint32_t> mode{Idle};
        std::atomic<std::uint64_t> replies{0};
        std::atomic<bool> failed{false};
    };

    // Steady rate: each request is due one period after the last was due, not after its reply.
    [[noreturn]] void serve(DirvoSide& dirvo, std::int64_t periodNs) {
        std::int64_t due = monotonicNs();
        for (;;) {
            const std::uint32_t mode = shared_->mode.load();
            if (mode == Quit) ::_exit(0);
            if (mode != Busy) {
                std::this_thread::sleep_for(milliseconds(1));
                due = monotonicNs();
                continue;
            }
            if (dirvo.identify(kReplyTimeout))
                shared_->replies.fetch_add(1);
            else
                shared_->failed.store(true);
            due += periodNs;
            const timespec ts{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
            }
        }
    }

    Shared* shared_ = nullptr;
    pid_t pid_ = -1;
};

// Error of one long pulse, in us: sent on the window thread, as a DigitalOut request is.
double longPulse(TimedBoard& board, WindowThread& window, int widthMs) {
    const std::size_t before = board.writeCount();
    window.invoke([&board, widthMs] {
        if (board.daq().pulses.SendPulse(kLine, kPulsePositive, widthMs) != 0) std::abort();
    });
    const auto [start, end] = board.waitForWrites(before + 2);
    return static_cast<double>(end - start - std::int64_t{widthMs} * 1000000) / 1000.0;
}

struct Summary {
    double min = 0, p50 = 0, p99 = 0, max = 0;
};

Summary summarise(const std::vector<double>& us) {
    if (us.empty()) return {};
    return {*std::min_element(us.begin(), us.end()), percentile(us, 0.50), percentile(us, 0.99),
            *std::max_element(us.begin(), us.end())};
}

int run(int rounds, int rate, bool report) {
    const std::string ns = "ptbench-" + std::to_string(::getpid());
    ::setenv(kNamespaceVariable, ns.c_str(), 1);
    int result = 0;
    {
        // The area and the peer come before any thread of ours: the peer is forked.
        DirvoSide dirvo(ns);
        if (!dirvo.ok()) {
            std::fprintf(stderr, "bench_pulse_traffic: cannot create the message area\n");
            return 1;
        }
        TrafficPeer peer(dirvo, rate);
        CMessageArea area;
        if (!peer.ok() || area.Attach(CMessageArea::kAreaName, toInt(ProcessId::Talvane)) != 0) {
            std::fprintf(stderr, "bench_pulse_traffic: cannot start the peer or attach the area\n");
            return 1;
        }
        HeadlessWindowThread window;
        TimedBoard board(true, makeThreadedPreciseTimer(), &window);
        CommandDispatcher dispatcher(area, board.log(), systemClock());
        window.setMessageHandler([&](unsigned msg, std::intptr_t, std::intptr_t) {
            if (msg == WM_USER) dispatcher.onWmUser();
        });
        std::thread windowThread([&] { window.run(); });
        MessageListener listener(area, window, board.log());
        listener.start();

        std::vector<double> quiet;
        std::vector<double> busy;
        std::vector<std::vector<double>> quietRounds;  // the same, round by round
        std::vector<std::vector<double>> busyRounds;
        std::vector<int> widths((kLongestMs - kShortestMs) / kStepMs + 1);
        std::iota(widths.begin(), widths.end(), 0);
        for (int& w : widths) w = kShortestMs + w * kStepMs;
        std::mt19937 random(12345);
        const std::uint64_t replies0 = peer.replies();
        double busySeconds = 0;
        for (int r = 0; r < rounds && !g_interrupted && result == 0; ++r) {
            std::shuffle(widths.begin(), widths.end(), random);
            // Which comes first alternates, so that neither always follows the other.
            for (const bool withTraffic : {r % 2 == 0, r % 2 != 0}) {
                if (!peer.set(withTraffic ? TrafficPeer::Busy : TrafficPeer::Idle)) {
                    std::fprintf(stderr, "bench_pulse_traffic: the peer got no replies\n");
                    result = 1;
                    break;
                }
                const auto t0 = SteadyClock::now();
                auto& batches = withTraffic ? busyRounds : quietRounds;
                batches.emplace_back();
                for (const int w : widths) {
                    batches.back().push_back(longPulse(board, window, w));
                    (withTraffic ? busy : quiet).push_back(batches.back().back());
                }
                if (withTraffic) busySeconds += std::chrono::duration<double>(SteadyClock::now() - t0).count();
            }
            if (!report) std::fprintf(stderr, "\r  round %d/%d", r + 1, rounds);
        }
        peer.set(TrafficPeer::Idle);
        const double achieved = busySeconds > 0 ? static_cast<double>(peer.replies() - replies0) / busySeconds : 0;
        if (peer.failed()) result = 1;
        listener.stop();
        window.quit(0);
        windowThread.join();

        if (result == 0) {
            const Summary a = summarise(busy);
            const Summary b = summarise(quiet);
            if (report) {
                char what[96];
                std::snprintf(what, sizeof what, "long pulse (60-150 ms, window timer) under %.0f Identify/s", achieved);
                printPulseRows(what, "no traffic", busyRounds, quietRounds, 0);
            } else {
                std::fprintf(stderr, "\n");
                printMachine();
                std::printf("%d rounds of widths %d-%d ms; Identify traffic at %.0f replies/s while busy\n", rounds,
                            kShortestMs, kLongestMs, achieved);
                for (const auto& [name, s, n] : {std::tuple{"busy", a, busy.size()}, std::tuple{"quiet", b, quiet.size()}})
                    std::printf("  %-6s n=%4zu  min %8.1f  p50 %8.1f  p99 %8.1f  max %8.1f us%s\n", name, n, s.min,
                                s.p50, s.p99, s.max, s.min < 0 ? "   EARLY" : "");
                std::printf("  busy / quiet: p50 %.2fx, p99 %.2fx; medians of the per-round ratios: p50 %.2fx, p99 %.2fx\n",
                            a.p50 / std::max(b.p50, 0.001), a.p99 / std::max(b.p99, 0.001),
                            batchedPercentile(busyRounds, quietRounds, 0.50).ratio,
                            batchedPercentile(busyRounds, quietRounds, 0.99).ratio);
            }
        }
    }
    sweepNamespace(ns);
    return g_interrupted ? 130 : result;
}

}  // namespace
}  // namespace talvane

int main(int argc, char** argv) {
    int rounds = 6;
    int rate = 1000;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
            rate = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--report") == 0) {
            report = true;
        } else {
            std::fprintf(stderr, "Usage: bench_pulse_traffic [--rounds N] [--rate PER_SECOND] [--report]\n");
            return 2;
        }
    }
    std::signal(SIGINT, [](int) { talvane::bench::g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { talvane::bench::g_interrupted = 1; });
    return talvane::run(rounds, rate, report);
}
