// A warm frame of the main sky allocates nothing on the heap: idle, while a
// finger drags the sky, and while two fingers pinch. Any allocation in a
// steady frame shows up here, so the frame loop stays free of them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "alloc_counter.hpp"
#include "main_sky.hpp"

using namespace asterism;

namespace {

constexpr int kWarmFrames = 120;
constexpr int kCountedFrames = 300;

// Runs `input` then a frame, kWarmFrames times unmeasured and then
// kCountedFrames times counting allocations; returns how many happened.
long long allocationsOver(MainSky& sky, const std::function<void(int)>& input) {
    for (int i = 0; i < kWarmFrames; ++i) {
        input(i);
        sky.frame();
    }
    const long long before = gAllocations.load();
    for (int i = 0; i < kCountedFrames; ++i) {
        input(kWarmFrames + i);
        sky.frame();
    }
    return gAllocations.load() - before;
}

TEST(FrameAllocations, WarmMainSkyFramesAllocateNothing) {
    const struct {
        const char* what;
        std::function<void(InputFeed&, int)> input;
    } cases[] = {
        {"idle", [](InputFeed&, int) {}},
        {"one finger dragging the sky",
         [](InputFeed& in, int i) {
             // Back and forth across the middle of the screen.
             const Vec2 at{540 + 300 * std::sin(float(i) * 0.05f), 960};
             if (i == 0) in.touchBegin(0, at);
             else in.touchMove(0, at);
         }},
        {"two fingers pinching",
         [](InputFeed& in, int i) {
             const float spread = 200 + 150 * std::sin(float(i) * 0.04f);
             const Vec2 a{540 - spread, 960}, b{540 + spread, 960};
             if (i == 0) {
                 in.touchBegin(1, a);
                 in.touchBegin(2, b);
             } else {
                 in.touchMove(1, a);
                 in.touchMove(2, b);
             }
         }},
    };
    for (const auto& c : cases) {
        MainSky sky(1.0 / 60, 0);
        const long long n = allocationsOver(sky, [&](int i) { c.input(sky.engine->input(), i); });
        EXPECT_EQ(n, 0) << c.what << ": " << n << " allocations in " << kCountedFrames << " warm frames";
    }
}

}  // namespace
