// Reading a control file grows linearly with its length, also when nearly every line draws a
// message (a damaged or hostile file must not stall start-up).

#include <benchmark/benchmark.h>

#include <string>

#include "config/control_file.h"
#include "config/control_parameters.h"
#include "platform/operator_prompt.h"

namespace {

class CountingPrompt : public talvane::OperatorPrompt {
public:
    int show(const std::string&, const std::string&, talvane::PromptIcon, talvane::PromptButtons,
             std::optional<std::chrono::milliseconds>) override {
        ++count;
        return talvane::kPromptOk;
    }
    std::size_t count = 0;
};

void BM_ReadDamagedControlFile(benchmark::State& state) {
    std::string contents;
    for (int i = 0; i < state.range(0) / 2; ++i) contents += "AInChan_Aux[3] 7\nnot a keyword\n";
    for (auto _ : state) {
        talvane::ControlParameters params;
        CountingPrompt prompt;
        benchmark::DoNotOptimize(talvane::ReadControlFileText(contents, params, prompt));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadDamagedControlFile)->RangeMultiplier(10)->Range(10'000, 1'000'000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
