// The browser host's pointing work for one orientation reading, as it runs
// at each sensor event (one or two a frame): the place setting compared, the
// compass turned to true north and the reading smoothed (goal: the whole
// pointing mode within 0.2 ms of host CPU a frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "web/pointing.hpp"

namespace {

void BM_PointingReading(benchmark::State& state) {
    asterism::web::Pointing pointing;
    pointing.setSmoothing(state.range(0) != 0);
    const std::string place = "52.52 13.405 34";
    asterism::web::OrientationReading r;
    r.heading = asterism::web::Heading::Absolute;
    r.beta = 100;
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        r.alpha = std::fmod(r.alpha + 0.5, 360);
        r.timeSeconds = t;
        pointing.placeSetting(place, 2026.98);
        benchmark::DoNotOptimize(pointing.attitude(r));
    }
}
BENCHMARK(BM_PointingReading)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
