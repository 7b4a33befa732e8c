// The astronomy's cost per frame and per question.
//
//   BM_AstroSkyForNewTime: what the real sky needs for a new time: the one
//     matrix that turns the celestial sphere and the state of all nine bodies
//     (goal: well inside the 0.2 ms of a whole sky turn; allocs_per_frame 0).
//   BM_AstroBodyStateEach: the same nine bodies asked one at a time.
//   BM_AstroRiseTransitSet/<body>: one body's next rise, transit and set.
//   BM_AstroTwilight: tonight's civil, nautical and astronomical twilight.
//   BM_PointingFrame: pointing mode's work per frame (smoothing, declination,
//     guide arrow; goal: well inside 0.2 ms, allocs_per_frame 0).
#include "alloc_counter.hpp"
#include "astro/astro.hpp"
#include "astro/geomag.hpp"
#include "astro/guide_arrow.hpp"
#include "astro/orientation_filter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace astro = asterism::astro;

namespace {

const astro::Place kPlace{51.4769, -0.0005, 46};
const double kStart = 2461399.5;  // 2026-12-25 0h UT

void BM_AstroSkyForNewTime(benchmark::State& state) {
    double jd = kStart;
    long long before = gAllocations.load();
    long long frames = 0;
    for (auto _ : state) {
        jd += 1.0 / 86400.0;  // a new time every frame
        astro::Mat3 m = astro::horizonFromJ2000(jd, kPlace);
        auto bodies = astro::bodyStates(jd, kPlace);
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(bodies);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames);
}
BENCHMARK(BM_AstroSkyForNewTime)->Unit(benchmark::kMicrosecond);

void BM_AstroBodyStateEach(benchmark::State& state) {
    double jd = kStart;
    for (auto _ : state) {
        jd += 1.0 / 86400.0;
        for (int b = 0; b < astro::kBodyCount; ++b)
            benchmark::DoNotOptimize(astro::bodyState(static_cast<astro::Body>(b), jd, kPlace));
    }
}
BENCHMARK(BM_AstroBodyStateEach)->Unit(benchmark::kMicrosecond);

void BM_AstroRiseTransitSet(benchmark::State& state) {
    auto body = static_cast<astro::Body>(state.range(0));
    state.SetLabel(std::string(astro::bodyName(body)));
    double jd = kStart;
    for (auto _ : state) {
        jd += 1.0;
        benchmark::DoNotOptimize(astro::riseTransitSet(body, jd, kPlace));
    }
}
BENCHMARK(BM_AstroRiseTransitSet)->DenseRange(0, astro::kBodyCount - 1)->Unit(benchmark::kMicrosecond);

void BM_AstroTwilight(benchmark::State& state) {
    double jd = kStart;
    for (auto _ : state) {
        jd += 1.0;
        for (auto k : {astro::Twilight::Civil, astro::Twilight::Nautical, astro::Twilight::Astronomical})
            benchmark::DoNotOptimize(astro::twilight(k, jd, kPlace));
    }
}
BENCHMARK(BM_AstroTwilight)->Unit(benchmark::kMicrosecond);

// Pointing mode's host work per frame: the reading smoothed, the compass
// turned to true north, the guide arrow placed (goal: well inside 0.2 ms).
void BM_PointingFrame(benchmark::State& state) {
    asterism::astro::OrientationFilter filter;
    double t = 0;
    float yaw = 0;
    long long before = gAllocations.load(), frames = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        yaw += 0.5f;
        asterism::Quat reading{0, std::sin(yaw * 0.0087266f), 0, std::cos(yaw * 0.0087266f)};
        asterism::Quat q = filter.update(reading, t);
        double decl = astro::magneticDeclination(kPlace.lat, kPlace.lon, kPlace.height / 1000, 2026.98);
        benchmark::DoNotOptimize(decl);
        benchmark::DoNotOptimize(astro::guideArrow(q, {0.3f, 0.5f, -0.8f}, 60, 0.5f));
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames);
}
BENCHMARK(BM_PointingFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
