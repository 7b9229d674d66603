// Message area throughput: Enqueue + DequeueFirst on a created 65536-byte area, with the
// queue kept at a given depth. At depth 0 the slot taken is always the top one and is given
// back at once; deeper queues take from below the top, so the store fills and Enqueue
// compacts it every few hundred messages.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace {

using namespace talvane;

// Named objects of its own, so that a running suite is not disturbed; removed at the end.
class BenchArea {
public:
    BenchArea() {
        ::setenv("TALVANE_IPC_NAMESPACE", ("tvbench" + std::to_string(::getpid())).c_str(), 1);
        area_ = std::make_unique<CMessageArea>();
        ok_ = area_->Create(65536, CMessageArea::kAreaName) == 0;
        area_->Reset();
    }
    ~BenchArea() {
        area_.reset();
        NamedSharedMemory::unlink(CMessageArea::kAreaName);
        NamedMutex::unlink(CMessageArea::kMutexName);
        for (const char* name : CMessageArea::kEventNames) NamedEvent::unlink(name);
    }
    bool ok() const { return ok_; }
    CMessageArea& area() { return *area_; }

private:
    std::unique_ptr<CMessageArea> area_;
    bool ok_ = false;
};

void BM_EnqueueDequeueFirst(benchmark::State& state) {
    BenchArea bench;
    if (!bench.ok()) {
        state.SkipWithError("cannot create the message area");
        return;
    }
    CMessageArea& area = bench.area();
    CMessage request;
    request.setFrom(ProcessId::Dirvo);
    request.setTo(ProcessId::Talvane);
    request.setOp(MessageOp::Scene);
    request.setParamCount(1);
    for (std::int64_t i = 0; i < state.range(0); ++i) area.Enqueue(request, true);

    CMessage out;
    for (auto _ : state) {
        if (area.Enqueue(request, true) != 0 || !area.DequeueFirst(2, out)) {
            state.SkipWithError("the area refused a message");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnqueueDequeueFirst)->Arg(0)->Arg(16)->Arg(160);

// Selective dequeue from the back of a queue of the given depth: the search walks it.
void BM_DequeueBySerialAtTheBack(benchmark::State& state) {
    BenchArea bench;
    if (!bench.ok()) {
        state.SkipWithError("cannot create the message area");
        return;
    }
    CMessageArea& area = bench.area();
    CMessage m;
    m.setFrom(ProcessId::Dirvo);
    m.setTo(ProcessId::Talvane);
    for (std::int64_t i = 0; i < state.range(0); ++i) area.Enqueue(m, true);

    CMessage out;
    for (auto _ : state) {
        area.Enqueue(m, true);
        if (!area.DequeueBySerial(2, m.serial(), out)) {
            state.SkipWithError("the message was not found");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DequeueBySerialAtTheBack)->Arg(16)->Arg(160);

}  // namespace

// The entry check for an object cut short, as each operation makes it: with the mapping
// guarded, one read of its last byte (WholeGuarded); the fstat it replaced (SizeByFstat).
void entryCheck(benchmark::State& state, bool guarded) {
    BenchArea bench;
    NamedSharedMemory mapping = NamedSharedMemory::openExisting(CMessageArea::kAreaName, true);
    if (!bench.ok() || !mapping.valid() || (guarded && !mapping.guard())) {
        state.SkipWithError("cannot map the message area");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(guarded ? mapping.whole() : mapping.objectSize() >= 65536);
}
void BM_EntryCheckWholeGuarded(benchmark::State& state) { entryCheck(state, true); }
void BM_EntryCheckSizeByFstat(benchmark::State& state) { entryCheck(state, false); }
BENCHMARK(BM_EntryCheckWholeGuarded);
BENCHMARK(BM_EntryCheckSizeByFstat);

BENCHMARK_MAIN();
