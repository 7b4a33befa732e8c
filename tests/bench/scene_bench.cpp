// The real main sky: one idle frame (no input) and one frame with a finger
// held on the sky, with allocations per frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "alloc_counter.hpp"
#include "app/registry.hpp"
#include "engine/engine.hpp"
#include "engine/local_services.hpp"

using namespace asterism;

namespace {

struct MainSky {
    ManualClock clock;
    RecordingBrowser browser;
    MapSettings settings;
    DirectorySceneLibrary scenes{ASTERISM_SCENE_DIR};
    std::unique_ptr<Engine> engine;
    MainSky() {
        Services s;
        s.clock = &clock;
        s.browser = &browser;
        s.settings = &settings;
        engine = std::make_unique<Engine>(appRegistry(), s, scenes);
        std::string err;
        if (!engine->load("1", err)) {
            std::fprintf(stderr, "scene_bench: %s\n", err.c_str());
            std::exit(1);
        }
        for (int i = 0; i < 120; ++i) frame();
    }
    void frame() {
        clock.advance(1.0 / 60);
        engine->frame(1.0 / 60);
    }
};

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
