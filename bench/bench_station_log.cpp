// Cost of one station log line: formatting, the debug-area ring with its process figures,
// and the list; and of a flush of a full list to the file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "log/debug_ring.h"
#include "log/station_log.h"

namespace {

std::string scratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvane-bench-XXXXXX").string();
    return mkdtemp(pattern.data());
}

void BM_LogLineWithDebugArea(benchmark::State& state) {
    const std::string dir = scratchDir();
    std::vector<std::uint8_t> area(talvane::DebugAreaLayout::kSize);
    talvane::DebugRing(area.data()).clear();
    talvane::StationLog log;
    log.attachList();
    log.attachDebugArea(area.data());
    log.editFiles([&](talvane::LogFiles& f) {
        f.directory = dir;
        f.fileName = "bench.txt";
    });
    int i = 0;
    for (auto _ : state) log.LogLine("Received message from %s: op=%s serial=%d", "Dirvo", "Scene", ++i);
    std::filesystem::remove_all(dir);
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

}  // namespace

BENCHMARK_MAIN();
