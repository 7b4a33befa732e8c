// The engine's own costs: an idle frame of a large scene, and a ray cast
// against many colliders. Prints allocations per frame next to the timings.
#include <benchmark/benchmark.h>

#include <cmath>

#include "alloc_counter.hpp"
#include "engine/input_feed.hpp"
#include "platform/world.hpp"

using namespace asterism;

namespace {

// A script component that does a little work each frame, as controllers do.
class Spinner : public Component {
    ASTERISM_COMPONENT(Spinner)
public:
    float speed = 1;

protected:
    void update() override { object().rotateSelf({0, speed * world().deltaTime(), 0}); }
    void fixedUpdate() override {}
};

const ClassInfo& Spinner::staticInfo() {
    static const ClassInfo info = ClassBuilder<Spinner>("Spinner").field("speed", &Spinner::speed).build();
    return info;
}

struct Scene {
    Registry registry;
    std::unique_ptr<World> world;
    std::unique_ptr<InputFeed> feed;
    Scene(int objects, int scripts, int colliders) {
        registerEngineKinds(registry);
        registry.add(Spinner::staticInfo());
        world = std::make_unique<World>(registry, Services{});
        Object* parent = nullptr;
        for (int i = 0; i < objects; ++i) {
            // Shallow trees, as real scenes are: a parent every 10 objects.
            Object& o = world->createObject("o" + std::to_string(i), i % 10 ? parent : nullptr);
            if (i % 10 == 0) parent = &o;
            float a = float(i) * 0.1f;
            o.setLocalPosition({100 * std::cos(a), float(i % 50) - 25, 100 * std::sin(a)});
            if (i < scripts) world->add<Spinner>(o);
            if (i < colliders) world->add<Collider>(o).radius = 0.5f;
        }
        feed = std::make_unique<InputFeed>(world->input());
        world->awakeAll();
        for (int i = 0; i < 10; ++i) frame();
    }
    void frame() {
        feed->beginFrame(world->time().time + 1.0 / 60);
        world->frame(1.0 / 60);
    }
};

void BM_IdleFrame_2000Objects_300Scripts(benchmark::State& state) {
    Scene s(2000, 300, 0);
    long long before = gAllocations.load();
    long long frames = 0;
    for (auto _ : state) {
        s.frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames);
}
BENCHMARK(BM_IdleFrame_2000Objects_300Scripts)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Raycast_500Colliders(benchmark::State& state) {
    Scene s(500, 0, 500);
    Ray ray{{0, 0, 0}, Vec3{0.3f, 0.1f, 1}.normalized()};
    long long before = gAllocations.load();
    long long casts = 0;
    for (auto _ : state) {
        auto hit = s.world->raycast(ray);
        benchmark::DoNotOptimize(hit);
        ++casts;
    }
    state.counters["allocs_per_cast"] = double(gAllocations.load() - before) / double(casts);
}
BENCHMARK(BM_Raycast_500Colliders)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
