// Per-frame cost of the camera and input controls and the spin controls: each
// controller alone on a small world, driven by a repeating input script that
// takes it through all of its paths (one-finger drags, two-finger pinches,
// mouse drags, button presses, axes, the gyroscope). The argument is the
// number of frames run before timing: equal times after 10 and after 100,000
// frames show that the work per frame does not grow with what came before.
// allocs_per_frame must be 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "alloc_counter.hpp"
#include "app/registry.hpp"
#include "controls/camera_rotation.hpp"
#include "controls/manager.hpp"
#include "controls/move_camera1.hpp"
#include "controls/pan_zoom.hpp"
#include "controls/perspective_pan.hpp"
#include "controls/pinch_zoom.hpp"
#include "controls/testrotate.hpp"
#include "controls/zoom.hpp"
#include "engine/input_feed.hpp"
#include "platform/world.hpp"
#include "presentation/rotate.hpp"
#include "presentation/rotate1.hpp"
#include "presentation/rotate_cons.hpp"

using namespace asterism;

namespace {

constexpr int kCycle = 160;  // frames in one round of the input script

struct Bench {
    std::unique_ptr<World> world;
    std::unique_ptr<InputFeed> feed;
    Camera* camera = nullptr;
    Object* target = nullptr;
    long long frameIndex = 0;

    Bench() {
        world = std::make_unique<World>(appRegistry(), Services{});
        world->setScreen(1080, 1920);
        feed = std::make_unique<InputFeed>(world->input());
        Object& camObj = world->createObject("Main Camera");
        camObj.setTag("MainCamera");
        camera = &world->add<Camera>(camObj);
        target = &world->createObject("Target");
        target->setPosition({0, 0, 10});
        feed->gyroAttitude(Quat{0.1f, 0.2f, 0.3f, 0.927362f});
    }

    // The input of frame i of the script, handed to the feed before the frame.
    void script(long long i) {
        const int k = int(i % kCycle);
        const float s = float(k);
        if (k == 0) feed->touchBegin(0, {400, 900});
        else if (k < 39) feed->touchMove(0, {400 + 7 * s, 900 - 5 * s});
        else if (k == 39) feed->touchEnd(0);
        else if (k == 41) {
            feed->touchBegin(0, {300, 900});
            feed->touchBegin(1, {700, 900});
        } else if (k < 79) {
            const float spread = 40 * std::sin(s * 0.3f);
            feed->touchMove(0, {300 - spread, 900});
            feed->touchMove(1, {700 + spread, 900});
        } else if (k == 79) {
            feed->touchEnd(0);
            feed->touchEnd(1);
        } else if (k == 80) {
            feed->pointer({500, 900});
            feed->button(0, true);
        } else if (k < 119) {
            feed->pointer({500 + 4 * (s - 80), 900 + 3 * (s - 80)});
        } else if (k == 119) {
            feed->button(0, false);
        } else if (k == 120) {
            feed->button(1, true);
        } else if (k == 121) {
            feed->button(1, false);
        } else if (k < 159) {
            feed->setAxis(Axis::MouseX, std::sin(s));
            feed->setAxis(Axis::MouseY, std::cos(s));
            feed->addPulseAxis(Axis::MouseScrollWheel, 0.1f * std::sin(s));
        } else {
            feed->setAxis(Axis::MouseX, 0);
            feed->setAxis(Axis::MouseY, 0);
        }
    }

    void frame() {
        script(frameIndex++);
        feed->beginFrame(world->time().time + 1.0 / 60);
        world->frame(1.0 / 60);
    }
};

// What each controller needs from the scene beyond being on the camera.
template <class T>
void configure(T&, Bench&) {}
void configure(manager& m, Bench& b) {
    b.frame();           // set-up: the container
    m.gyroscopeClose();  // gyroscope mode on, so the follow runs between touches
}
void configure(PanZoom&, Bench& b) { b.camera->orthographic = true; }
void configure(MoveCamera1&, Bench& b) { b.camera->orthographic = true; }
void configure(PerspectivePan& p, Bench& b) { p.cam = b.camera; }
void configure(CameraRotation& c, Bench& b) { c._target = b.target; }
void configure(RotateCons& r, Bench& b) {
    r.target = b.target;
    r.rotation = {10, 20, 30};
}

template <class T>
void BM_Controller(benchmark::State& state) {
    Bench b;
    T& c = b.world->add<T>(b.camera->object());
    b.world->awakeAll();
    configure(c, b);
    for (long long i = 0; i < state.range(0); ++i) b.frame();
    const long long before = gAllocations.load();
    long long frames = 0;
    for (auto _ : state) {
        b.frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames);
}

#define CONTROLLER_BENCH(T) \
    BENCHMARK_TEMPLATE(BM_Controller, T) \
        ->Arg(10) \
        ->Arg(100000) \
        ->Unit(benchmark::kNanosecond) \
        ->Repetitions(3) \
        ->ReportAggregatesOnly(true)

CONTROLLER_BENCH(manager);
CONTROLLER_BENCH(PinchZoom);
CONTROLLER_BENCH(zoom);
CONTROLLER_BENCH(PanZoom);
CONTROLLER_BENCH(PerspectivePan);
CONTROLLER_BENCH(CameraRotation);
CONTROLLER_BENCH(testrotate);
CONTROLLER_BENCH(MoveCamera1);
CONTROLLER_BENCH(Rotate);
CONTROLLER_BENCH(Rotate1);
CONTROLLER_BENCH(RotateCons);

}  // namespace

BENCHMARK_MAIN();
