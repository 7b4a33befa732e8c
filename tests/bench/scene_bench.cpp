// The real main sky: one idle frame (no input) and one frame with a finger
// held on the sky, with allocations per frame.
#include <benchmark/benchmark.h>

#include "alloc_counter.hpp"
#include "main_sky.hpp"

using namespace asterism;

namespace {

void BM_MainSky_IdleFrame(benchmark::State& state) {
    MainSky sky;
    long long before = gAllocations.load(), frames = 0;
    for (auto _ : state) {
        sky.frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames);
}
BENCHMARK(BM_MainSky_IdleFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MainSky_FingerHeld(benchmark::State& state) {
    MainSky sky;
    sky.engine->input().touchBegin(0, {540, 960});
    sky.frame();
    long long before = gAllocations.load(), frames = 0;
    for (auto _ : state) {
        sky.engine->input().touchStay(0);
        sky.frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames);
}
BENCHMARK(BM_MainSky_FingerHeld)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
