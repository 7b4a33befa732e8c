// The search's per-frame match and the overlay's ladder and hover ray, on the
// real main sky. Each benchmark reports allocations per iteration: the match
// and every steady frame below must allocate nothing.
//
//   BM_SearchMatch           the 32-row match alone, over texts that match no
//                            row (each costs the full 32 comparisons)
//   BM_MainSky_PartialName   frames with a part of a name in the search field
//   BM_MainSky_Ladder/F      frames at field of view F (all ladder steps hold
//                            at small F, one at large F)
//   BM_MainSky_HoverFigure   physics-step frames looking at a figure (the hover
//                            ray hits the same numbered target every step)
//   BM_MainSky_HoverEmpty    the same looking at empty sky (the sentinel)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "alloc_counter.hpp"
#include "main_sky.hpp"
#include "presentation/constilation_script.hpp"
#include "search/dropdown_filter.hpp"
#include "sky/camera_lerp.hpp"

using namespace asterism;

namespace {

// A frame of one physics step, so that the hover ray runs in each; past the
// water fade's 98 frames and every first-frame step.
struct OverlaySky : MainSky {
    Object* camera = &ConstilationScript::instance.get(engine->world())->object();
    OverlaySky() : MainSky(0.02, 120) {}
    void look(Vec3 point) { camera->setRotation(lookRotation(point - camera->position())); }
};

template <class Step>
void perFrame(benchmark::State& state, OverlaySky& sky, Step step) {
    step();  // the first frame after a change may do one-off work
    long long before = gAllocations.load(), n = 0;
    for (auto _ : state) {
        step();
        ++n;
    }
    state.counters["allocs_per_iter"] = double(gAllocations.load() - before) / double(n);
}

void BM_SearchMatch(benchmark::State& state) {
    // Near misses of every kind: a letter short, a blank, a letter too many,
    // names misspelt in capitals (each is folded and compared with both forms).
    static const std::string_view kMisses[] = {"sagittariu", "ORIONS",        "leo ",    "Herculs",    "PERSEU", "Virgoo",
                                               "Ophiucus",   "camelopardali", "columbo", "andromedae", ""};
    long long before = gAllocations.load(), n = 0;
    int found = 0;
    for (auto _ : state) {
        for (std::string_view t : kMisses) found += matchAcceptedText(t) >= 0;
        benchmark::DoNotOptimize(found);
        ++n;
    }
    if (found) state.SkipWithError("a near miss matched a row");
    state.counters["allocs_per_iter"] = double(gAllocations.load() - before) / double(n);
    state.counters["texts_per_iter"] = double(std::size(kMisses));
}
BENCHMARK(BM_SearchMatch);

void BM_MainSky_PartialName(benchmark::State& state) {
    OverlaySky sky;
    DropdownFilter::instance.get(sky.engine->world())->mainInput->text = "andromed";
    perFrame(state, sky, [&] { sky.frame(); });
}
BENCHMARK(BM_MainSky_PartialName)->Unit(benchmark::kMicrosecond);

void BM_MainSky_Ladder(benchmark::State& state) {
    OverlaySky sky;
    sky.camera->get<Camera>()->fieldOfView = float(state.range(0));
    perFrame(state, sky, [&] { sky.frame(); });
}
BENCHMARK(BM_MainSky_Ladder)->Arg(90)->Arg(45)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_MainSky_HoverFigure(benchmark::State& state) {
    OverlaySky sky;
    sky.look(CameraLerp::instance.get(sky.engine->world())->constilationsHide[7]->position());
    perFrame(state, sky, [&] { sky.frame(); });
}
BENCHMARK(BM_MainSky_HoverFigure)->Unit(benchmark::kMicrosecond);

void BM_MainSky_HoverEmpty(benchmark::State& state) {
    OverlaySky sky;
    sky.look({0, 0, 100});  // the equator at right ascension 0: no figure
    perFrame(state, sky, [&] { sky.frame(); });
}
BENCHMARK(BM_MainSky_HoverEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
