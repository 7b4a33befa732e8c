// The real sky on the real main sky: turning the whole sky (the stars and
// figures through their roots, the bodies from the astronomy) for a new time,
// and an idle frame with a place known while the clock runs on, with
// allocations per frame.
#include <benchmark/benchmark.h>

#include "alloc_counter.hpp"
#include "main_sky.hpp"
#include "realsky/real_sky.hpp"

using namespace asterism;

namespace {

constexpr const char* kBerlin = "52.52 13.405 34";

void BM_RealSky_TurnForNewTime(benchmark::State& state) {
    MainSky sky(1.0 / 60, 120, kBerlin);
    RealSky* real = RealSky::of(sky.engine->world());
    if (!real || !real->place()) {
        state.SkipWithError("the main sky has no real sky with a place");
        return;
    }
    double jd = *real->now();
    for (auto _ : state) {
        jd += 0.37;  // far enough for a full refresh every time
        real->turnTo(jd);
        benchmark::DoNotOptimize(real->frame());
    }
}
BENCHMARK(BM_RealSky_TurnForNewTime)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RealSky_IdleFrame(benchmark::State& state) {
    MainSky sky(1.0 / 60, 120, kBerlin);
    long long before = gAllocations.load(), frames = 0;
    for (auto _ : state) {
        sky.frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames);
}
BENCHMARK(BM_RealSky_IdleFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
