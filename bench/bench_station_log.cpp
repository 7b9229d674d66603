// Cost of one station log line: formatting, the debug-area ring with its process figures,
// and the list; and of a flush of a full list to the file.
//
// With --versus-spdlog (built when spdlog is found): the same lines through the station log
// (formatting, the debug-area ring, the list, and the file write of every 1000th line) and
// through spdlog's single-threaded basic file sink with the log file's own line pattern, in
// interleaved batches; prints the median over batches of the cost per line of each and of
// their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef TALVANE_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

#include "bench_report.h"
#include "log/debug_ring.h"
#include "log/station_log.h"

namespace {

std::string scratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvane-bench-XXXXXX").string();
    return mkdtemp(pattern.data());
}

// A station log as Talvane has it: the list, a debug area and a file in a scratch directory.
struct LogWithDebugArea {
    explicit LogWithDebugArea(const char* fileName) : area(talvane::DebugAreaLayout::kSize) {
        talvane::DebugRing(area.data()).clear();
        log.attachList();
        log.attachDebugArea(area.data());
        log.editFiles([&](talvane::LogFiles& f) {
            f.directory = dir;
            f.fileName = fileName;
        });
    }
    ~LogWithDebugArea() { std::filesystem::remove_all(dir); }

    const std::string dir = scratchDir();
    std::vector<std::uint8_t> area;
    talvane::StationLog log;
};

void BM_LogLineWithDebugArea(benchmark::State& state) {
    LogWithDebugArea station("bench.txt");
    int i = 0;
    for (auto _ : state) station.log.LogLine("Received message from %s: op=%s serial=%d", "Dirvo", "Scene", ++i);
}
BENCHMARK(BM_LogLineWithDebugArea);

void BM_LogLineListOnly(benchmark::State& state) {
    talvane::StationLog log;
    log.attachList();
    log.editFiles([](talvane::LogFiles& f) { f.fileName.clear(); });
    int i = 0;
    for (auto _ : state) log.LogLine("Received message from %s: op=%s serial=%d", "Dirvo", "Scene", ++i);
}
BENCHMARK(BM_LogLineListOnly);

void BM_FlushThousandLines(benchmark::State& state) {
    const std::string dir = scratchDir();
    talvane::StationLog log;
    log.attachList();
    log.editFiles([&](talvane::LogFiles& f) {
        f.directory = dir;
        f.fileName = "bench.txt";
    });
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(dir + "/bench.txt");
        for (int i = 0; i < 999; ++i) log.WriteLog("Scene select laser: input is 1, already there", false);
        state.ResumeTiming();
        log.WriteLog("", true);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FlushThousandLines)->Unit(benchmark::kMicrosecond);

#ifdef TALVANE_HAVE_SPDLOG

using SteadyClock = std::chrono::steady_clock;

// Lines of a batch: a multiple of the flush limit, so that each batch pays the same flushes.
constexpr int kLinesPerBatch = 20 * static_cast<int>(talvane::StationLog::kFlushLimit);

// Nanoseconds per line of `body(i)` over one batch.
template <typename F>
double nanosPerLine(F&& body) {
    const auto t0 = SteadyClock::now();
    for (int i = 0; i < kLinesPerBatch; ++i) body(i);
    return std::chrono::duration<double, std::nano>(SteadyClock::now() - t0).count() / kLinesPerBatch;
}

int versusSpdlog(int batches, bool report) {
    LogWithDebugArea station("station.txt");
    talvane::StationLog& log = station.log;
    const std::string& dir = station.dir;
    // The log file's own line: UTC "HH:MM:SS " and the text.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(dir + "/spdlog.txt", true);
    spdlog::logger logger("bench", sink);
    logger.set_pattern("%H:%M:%S %v", spdlog::pattern_time_type::utc);
    logger.set_level(spdlog::level::info);
    logger.flush_on(spdlog::level::off);

    const auto ours = [&](int i) { log.LogLine("Received message from %s: op=%s serial=%d", "Dirvo", "Scene", i); };
    const auto theirs = [&](int i) { logger.info("Received message from {}: op={} serial={}", "Dirvo", "Scene", i); };
    nanosPerLine(ours);  // warm-up: page cache, allocations, the first figures read
    nanosPerLine(theirs);
    std::vector<double> a;
    std::vector<double> b;
    for (int batch = 0; batch < batches; ++batch) {
        a.push_back(nanosPerLine(ours));
        b.push_back(nanosPerLine(theirs));
    }
    logger.flush();
    using talvane::bench::median;
    const double ratio = talvane::bench::medianRatio(a, b);
    if (report) {
        char figure[32];
        char baseline[32];
        std::snprintf(figure, sizeof figure, "%.2f us", median(a) / 1000);
        std::snprintf(baseline, sizeof baseline, "%.2f us", median(b) / 1000);
        talvane::bench::printReportRow({"station log line (ring + file) vs spdlog basic_file_sink_st, per line",
                                        figure, baseline, ratio, 1.5});
    } else {
        talvane::bench::printMachine();
        std::printf("%d interleaved batches of %d lines; per line, ns\n", batches, kLinesPerBatch);
        std::printf("batch  station log   spdlog   ratio\n");
        for (std::size_t i = 0; i < a.size(); ++i)
            std::printf("%5zu  %11.0f %8.0f %7.2f\n", i + 1, a[i], b[i], a[i] / b[i]);
        std::printf("median %10.0f %8.0f %7.2f (goal <= 1.5x: %s)\n", median(a), median(b), ratio,
                    ratio <= 1.5 ? "met" : "missed");
    }
    return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--versus-spdlog") == 0) {
        int batches = 15;
        bool report = false;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--batches") == 0 && i + 1 < argc)
                batches = std::max(1, std::atoi(argv[++i]));
            else if (std::strcmp(argv[i], "--report") == 0)
                report = true;
        }
#ifdef TALVANE_HAVE_SPDLOG
        return versusSpdlog(batches, report);
#else
        // The report says what is missing rather than failing as a whole.
        (void)batches;
        if (report)
            talvane::bench::printReportRow({"station log line vs spdlog: not built (libspdlog-dev missing)", "-", "", 0, 0});
        std::fprintf(stderr, "bench_station_log: built without spdlog (apt-get install libspdlog-dev)\n");
        return report ? 0 : 3;
#endif
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
