// Pinch zoom, the zoom toggle, pan-and-zoom, perspective pan and Remap.
//
// Screen 800 x 600 throughout (aspect 4/3). An orthographic camera of size 5
// spans 2 * 5 * 4/3 = 13.333 units across 800 px, 1/60 unit per pixel.
#include <stdexcept>

#include "controls/extension_methods.hpp"
#include "controls/pan_zoom.hpp"
#include "controls/perspective_pan.hpp"
#include "controls/pinch_zoom.hpp"
#include "controls/zoom.hpp"
#include "rig.hpp"

namespace asterism::test {
namespace {

// Two fingers down in one frame, then both moved in the next.
void pinch(Rig& rig, Vec2 from0, Vec2 from1, Vec2 to0, Vec2 to1) {
    rig.feed.touchBegin(0, from0);
    rig.feed.touchBegin(1, from1);
    rig.frame();
    rig.feed.touchMove(0, to0);
    rig.feed.touchMove(1, to1);
    rig.frame();
}

void release(Rig& rig, int fingers) {
    for (int id = 0; id < fingers; ++id) rig.feed.touchEnd(id);
    rig.frame();
    rig.frame();
}

// ---- PinchZoom ----

struct PinchZoomTest : ::testing::Test {
    Rig rig{800, 600};
    Camera& cam = rig.camera("Main Camera", {});
    PinchZoom& pz = rig.add<PinchZoom>(cam.object());
    void SetUp() override { rig.awake(); }
};

TEST_F(PinchZoomTest, TakesItsCameraAndPublishesItselfBeforeTheFirstFrame) {
    EXPECT_EQ(pz.camera, nullptr);
    rig.frame();
    EXPECT_EQ(pz.camera, &cam);
    EXPECT_EQ(PinchZoom::instance.get(rig.world), &pz);
}

struct PinchCase {
    const char* what;
    bool ortho;
    float start;  // field of view or orthographic size
    float speed;  // the speed of the camera's kind
    Vec2 from0, from1, to0, to1;
    float expected;
};

TEST_F(PinchZoomTest, PinchSignSpeedAndClamps) {
    // d = previous distance - current distance; fov += d * speed, clamped to
    // [30, 120]; size += d * speed, at least 0.1.
    const PinchCase cases[] = {
        // 200 -> 240 px: d = -40, 60 - 40 * 0.5 = 40 (apart zooms in).
        {"apart by 40", false, 60, 0.5f, {300, 300}, {500, 300}, {280, 300}, {520, 300}, 40},
        // 200 -> 100 px: d = 100, 60 + 50 = 110 (together zooms out).
        {"together by 100", false, 60, 0.5f, {300, 300}, {500, 300}, {350, 300}, {450, 300}, 110},
        // Euclidean: |(300, 400)| = 500 -> |(240, 320)| = 400: d = 100, 60 + 50 = 110.
        {"diagonal, 500 to 400", false, 60, 0.5f, {100, 100}, {400, 500}, {100, 100}, {340, 420}, 110},
        // 60 - 40 * 0.25 = 50.
        {"speed 0.25", false, 60, 0.25f, {300, 300}, {500, 300}, {280, 300}, {520, 300}, 50},
        // 35 - 20 = 15, clamped to 30.
        {"never below 30", false, 35, 0.5f, {300, 300}, {500, 300}, {280, 300}, {520, 300}, 30},
        // 100 + 50 = 150, clamped to 120.
        {"never above 120", false, 100, 0.5f, {300, 300}, {500, 300}, {350, 300}, {450, 300}, 120},
        // 200 -> 196 px: d = 4, 5 + 4 * 0.5 = 7.
        {"orthographic, together by 4", true, 5, 0.5f, {300, 300}, {500, 300}, {302, 300}, {498, 300}, 7},
        // 200 -> 220 px: d = -20, 5 - 10 = -5, floored at 0.1.
        {"orthographic, never below 0.1", true, 5, 0.5f, {300, 300}, {500, 300}, {290, 300}, {510, 300}, 0.1f},
    };
    rig.frame();
    for (const PinchCase& c : cases) {
        SCOPED_TRACE(c.what);
        cam.orthographic = c.ortho;
        cam.fieldOfView = 60;
        cam.orthographicSize = 5;
        (c.ortho ? cam.orthographicSize : cam.fieldOfView) = c.start;
        (c.ortho ? pz.orthoZoomSpeed : pz.perspectiveZoomSpeed) = c.speed;
        pinch(rig, c.from0, c.from1, c.to0, c.to1);
        EXPECT_FLOAT_EQ(c.ortho ? cam.orthographicSize : cam.fieldOfView, c.expected);
        // The other kind's value is left alone.
        EXPECT_FLOAT_EQ(c.ortho ? cam.fieldOfView : cam.orthographicSize, c.ortho ? 60.0f : 5.0f);
        release(rig, 2);
        pz.perspectiveZoomSpeed = pz.orthoZoomSpeed = 0.5f;
    }
}

TEST_F(PinchZoomTest, OnlyExactlyTwoTouchesCount) {
    rig.frame();
    cam.fieldOfView = 10;  // outside the range: any two-touch frame would pull it in
    for (int fingers : {1, 3}) {
        SCOPED_TRACE(fingers);
        for (int id = 0; id < fingers; ++id) rig.feed.touchBegin(id, {100.0f + 200.0f * float(id), 300});
        rig.frame();
        for (int id = 0; id < fingers; ++id) rig.feed.touchMove(id, {50.0f + 300.0f * float(id), 300});
        rig.frame();
        EXPECT_EQ(cam.fieldOfView, 10.0f);
        release(rig, fingers);
    }
}

TEST_F(PinchZoomTest, FingersHeldStillPullAnOutOfRangeFieldOfViewBack) {
    rig.frame();
    struct Case {
        float start, expected;
    };
    // d = 0: 60 stays; 10 and 150 come back to the nearer bound.
    for (Case c : {Case{60, 60}, Case{10, 30}, Case{150, 120}}) {
        SCOPED_TRACE(c.start);
        cam.fieldOfView = c.start;
        rig.feed.touchBegin(0, {300, 300});
        rig.feed.touchBegin(1, {500, 300});
        rig.frame();
        EXPECT_EQ(cam.fieldOfView, c.expected);
        rig.frames(3);
        EXPECT_EQ(cam.fieldOfView, c.expected);
        release(rig, 2);
    }
}

TEST_F(PinchZoomTest, DisabledItLeavesTheFieldOfView) {
    rig.frame();
    pz.setEnabled(false);
    pinch(rig, {300, 300}, {500, 300}, {280, 300}, {520, 300});
    EXPECT_EQ(cam.fieldOfView, 60.0f);
}

// ---- zoom ----

struct ZoomTest : ::testing::Test {
    Rig rig{800, 600};
    Camera& cam = rig.camera("Zoom Camera", {}, /*main=*/false);
    zoom& z = rig.add<zoom>(cam.object());
    void SetUp() override {
        rig.awake();
        rig.frame(0);  // start, no easing in a frame of no duration
    }
};

TEST_F(ZoomTest, TwoTouchesFlipTheToggleInEveryFrame) {
    // t = (1/60) * 5 = 1/12 per frame; fov += (target - fov) / 12.
    rig.feed.touchBegin(0, {300, 300});
    rig.feed.touchBegin(1, {500, 300});
    rig.frame();
    EXPECT_TRUE(z.isZoom);
    EXPECT_NEAR(cam.fieldOfView, 56.666667f, 1e-4);  // 60 + (20 - 60) / 12
    rig.frame();                                     // both held still: still two touches
    EXPECT_FALSE(z.isZoom);
    EXPECT_NEAR(cam.fieldOfView, 56.944444f, 1e-4);  // 56.666667 + (60 - 56.666667) / 12
    rig.feed.touchEnd(0);
    rig.feed.touchEnd(1);
    rig.frame();  // ended touches still count in their frame
    EXPECT_TRUE(z.isZoom);
    EXPECT_NEAR(cam.fieldOfView, 53.865741f, 1e-4);  // 56.944444 + (20 - 56.944444) / 12
    // No touches: the last flip's target (zoomed, 20) holds; a long frame reaches it.
    rig.frame();
    EXPECT_TRUE(z.isZoom);
    rig.frame(0.5);  // t = 2.5 -> 1
    EXPECT_EQ(cam.fieldOfView, 20.0f);
}

TEST_F(ZoomTest, SecondaryButtonFlipsOnceWhenItGoesDown) {
    rig.feed.button(1, true);
    rig.frame();
    EXPECT_TRUE(z.isZoom);
    rig.frame();  // held: no flip
    EXPECT_TRUE(z.isZoom);
    rig.feed.button(1, false);
    rig.frame();
    EXPECT_TRUE(z.isZoom);
    // With two touches in the same frame the two flips cancel out.
    rig.feed.button(1, true);
    rig.feed.touchBegin(0, {300, 300});
    rig.feed.touchBegin(1, {500, 300});
    rig.frame();
    EXPECT_TRUE(z.isZoom);
}

TEST_F(ZoomTest, EasingRateAndLongFrames) {
    struct Case {
        const char* what;
        bool isZoom;
        float start, dt, expected;
    };
    const Case cases[] = {
        {"half way: t = 0.1 * 5", true, 60, 0.1f, 40},         // 60 + (20 - 60) * 0.5
        {"a frame of exactly 1/smooth", false, 45, 0.2f, 60},  // t = 1
        {"a frame longer than 1/smooth", true, 60, 3.0f, 20},  // t = 15 -> 1
        {"no time, no change", true, 60, 0.0f, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        z.isZoom = c.isZoom;
        cam.fieldOfView = c.start;
        rig.frame(c.dt);
        EXPECT_FLOAT_EQ(cam.fieldOfView, c.expected);
    }
    // The scene's own values: zooming 10, normal 90.
    z.zooming = 10;
    z.normal = 90;
    z.isZoom = false;
    rig.frame(1.0);
    EXPECT_EQ(cam.fieldOfView, 90.0f);
}

// ---- PanZoom ----

struct PanZoomTest : ::testing::Test {
    Rig rig{800, 600};
    Camera& cam = rig.camera("Main Camera", {0, 0, -10});
    Object& host = rig.object("Pan host");
    PanZoom& pan = rig.add<PanZoom>(host);
    void SetUp() override {
        cam.orthographic = true;
        cam.orthographicSize = 5;
        rig.awake();
        rig.frame();
    }
};

TEST_F(PanZoomTest, OrthographicDragKeepsTheGrabbedPointUnderThePointer) {
    rig.feed.pointer({400, 300});
    rig.feed.button(0, true);
    rig.frame();
    // Screen centre at depth 0 is the camera's own position.
    expectVecNear(pan.touchStart, {0, 0, -10});
    expectVecNear(cam.object().position(), {0, 0, -10});
    // 80 px right: world point (80 / 60, 0, -10); direction = start - point.
    rig.feed.pointer({480, 300});
    rig.frame();
    expectVecNear(cam.object().position(), {-1.333333f, 0, -10});
    // The point under the pointer is the grabbed one again: no further move.
    rig.feed.pointer({480, 300});
    rig.frame();
    expectVecNear(cam.object().position(), {-1.333333f, 0, -10});
    expectVecNear(cam.screenToWorldPoint({480, 300, 0}), pan.touchStart);
    // 60 px down: one more unit up.
    rig.feed.pointer({480, 240});
    rig.frame();
    expectVecNear(cam.object().position(), {-1.333333f, 1, -10});
    // Released: nothing moves.
    rig.feed.button(0, false);
    rig.feed.pointer({0, 0});
    rig.frame();
    expectVecNear(cam.object().position(), {-1.333333f, 1, -10});
}

TEST_F(PanZoomTest, PerspectiveDragMovesNothingButZoomStillChangesTheSize) {
    cam.orthographic = false;
    rig.feed.pointer({400, 300});
    rig.feed.button(0, true);
    rig.frame();
    rig.feed.pointer({700, 100});
    rig.frame();
    // Depth 0 on a perspective camera is its position, whatever the pointer.
    expectVecNear(cam.object().position(), {0, 0, -10});
    rig.feed.addPulseAxis(Axis::MouseScrollWheel, 2);
    rig.frame();
    EXPECT_FLOAT_EQ(cam.orthographicSize, 3);
}

TEST_F(PanZoomTest, PinchAndWheelChangeTheOrthographicSize) {
    // Spread 200 -> 240 px: zoom((240 - 200) * 0.01) = zoom(0.4): 5 - 0.4.
    pinch(rig, {300, 300}, {500, 300}, {280, 300}, {520, 300});
    EXPECT_FLOAT_EQ(cam.orthographicSize, 4.6f);
    release(rig, 2);
    // Together 200 -> 100 px: zoom(-1): 4.6 + 1.
    pinch(rig, {300, 300}, {500, 300}, {350, 300}, {450, 300});
    EXPECT_FLOAT_EQ(cam.orthographicSize, 5.6f);
    release(rig, 2);
    // Wheel forward 1.5 zooms in: 5.6 - 1.5; the pulse lasts one frame.
    rig.feed.addPulseAxis(Axis::MouseScrollWheel, 1.5f);
    rig.frame();
    EXPECT_FLOAT_EQ(cam.orthographicSize, 4.1f);
    rig.frame();
    EXPECT_FLOAT_EQ(cam.orthographicSize, 4.1f);
}

TEST_F(PanZoomTest, ZoomOperationClampsToItsRange) {
    const OperationInfo* op = pan.info().operation("zoom");
    ASSERT_NE(op, nullptr);
    ASSERT_EQ(op->params.size(), 1u);
    struct Case {
        float start, increment, min, max, expected;
    };
    const Case cases[] = {
        {5, 2, 1, 100, 3},       // 5 - 2
        {5, -2, 1, 100, 7},      // 5 + 2
        {5, 10, 1, 100, 1},      // -5 -> the minimum
        {5, -200, 1, 100, 100},  // 205 -> the maximum
        {5, 1, 4.5f, 6, 4.5f},   // the scene's own minimum
    };
    for (const Case& c : cases) {
        cam.orthographicSize = c.start;
        pan.zoomOutMin = c.min;
        pan.zoomOutMax = c.max;
        const Value arg[] = {Value::real(c.increment)};
        op->call(pan, arg);
        EXPECT_FLOAT_EQ(cam.orthographicSize, c.expected) << c.start << " - " << c.increment;
    }
}

// ---- PerspectivePan ----

struct PerspectivePanTest : ::testing::Test {
    Rig rig{800, 600};
    Camera& cam = rig.camera("Pan Camera", {0, 0, -10}, /*main=*/false);
    Object& host = rig.object("Pan host");
    PerspectivePan& pan = rig.add<PerspectivePan>(host);
    void SetUp() override {
        cam.fieldOfView = 60;
        pan.cam = &cam;
        rig.awake();
        rig.frame();
    }
    Vec3 worldAt(Vec2 pointer, float z) {
        rig.feed.pointer(pointer);
        rig.frame();
        return pan.GetWorldPosition(z);
    }
};

TEST_F(PerspectivePanTest, WorldPositionOnThePlane) {
    // The ray leaves the camera at (0, 0, -10) with slope (0.2 * tan 30 * 4/3, 0, 1)
    // for a pointer 80 px right of centre (ndc 0.2); at z = 0 that is 10 * 0.153960.
    expectVecNear(worldAt({400, 300}, 0), {0, 0, 0});
    expectVecNear(worldAt({480, 300}, 0), {1.539601f, 0, 0});
    expectVecNear(worldAt({400, 300}, 5), {0, 0, 5});
    // Behind the camera (t < 0) the point is returned too.
    expectVecNear(worldAt({400, 300}, -20), {0, 0, -20});
    // Through `call`, with its 3-vector result.
    const OperationInfo* op = pan.info().operation("GetWorldPosition");
    ASSERT_TRUE(op && op->hasResult);
    const Value arg[] = {Value::real(0)};
    const Value v = op->call(pan, arg);
    ASSERT_EQ(v.kind, Value::Kind::Vec3);
    EXPECT_NEAR(v.v[0], 0, 1e-5);
    EXPECT_NEAR(v.v[2], 0, 1e-5);
}

TEST_F(PerspectivePanTest, ARayParallelToThePlaneGivesItsOrigin) {
    // (0.5, 0.5, 0.5, 0.5) turns z onto x exactly, so the centre ray runs along
    // x with a z component of exactly 0; its origin is 0.3 (near clip) ahead.
    cam.object().setRotation({0.5f, 0.5f, 0.5f, 0.5f});
    expectVecNear(worldAt({400, 300}, 0), {0.3f, 0, -10});
}

TEST_F(PerspectivePanTest, DragKeepsTheGroundPointUnderThePointer) {
    rig.feed.pointer({400, 300});
    rig.feed.button(0, true);
    rig.frame();
    expectVecNear(pan.touchStart, {0, 0, 0});
    expectVecNear(cam.object().position(), {0, 0, -10});
    rig.feed.pointer({480, 300});
    rig.frame();
    // direction = (0, 0, 0) - (1.539601, 0, 0).
    expectVecNear(cam.object().position(), {-1.539601f, 0, -10});
    expectVecNear(pan.GetWorldPosition(0), {0, 0, 0});
    rig.feed.button(0, false);
    rig.feed.pointer({700, 300});
    rig.frame();
    expectVecNear(cam.object().position(), {-1.539601f, 0, -10});
}

TEST_F(PerspectivePanTest, WithoutACameraNothingPansAndTheCallSaysWhy) {
    pan.cam = nullptr;
    rig.feed.button(0, true);
    rig.frame();
    const OperationInfo* op = pan.info().operation("GetWorldPosition");
    const Value arg[] = {Value::real(0)};
    try {
        op->call(pan, arg);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PerspectivePan::GetWorldPosition(): cam is not bound");
    }
}

// ---- ExtensionMethods.Remap ----

TEST(RemapTest, LinearMapWithoutClamping) {
    struct Case {
        float value, from1, to1, from2, to2, expected;
    };
    const Case cases[] = {
        {5, 0, 10, 0, 100, 50},    // 5/10 * 100
        {-5, 0, 10, 0, 100, -50},  // below the range: not clamped
        {30, 0, 10, -1, 1, 5},     // 3 * 2 - 1
        {15, 10, 20, 1, 0, 0.5f},  // 0.5 * (0 - 1) + 1: a falling target range
        {2, 4, 0, 0, 8, 4},        // (2 - 4) / (0 - 4) = 0.5, * 8
    };
    const StaticFunction* fn = ExtensionMethods::staticInfo().function("Remap");
    ASSERT_NE(fn, nullptr);
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ExtensionMethods::Remap(c.value, c.from1, c.to1, c.from2, c.to2), c.expected);
        const Value args[] = {Value::real(c.value), Value::real(c.from1), Value::real(c.to1), Value::real(c.from2),
                              Value::real(c.to2)};
        const Value r = fn->call(args);
        EXPECT_EQ(r.kind, Value::Kind::Float);
        EXPECT_FLOAT_EQ(float(r.d), c.expected);
    }
    // Not a component: it cannot be put on an object.
    EXPECT_FALSE(ExtensionMethods::staticInfo().make);
}

TEST(RemapTest, AnEmptySourceRangeIsAnError) {
    const StaticFunction* fn = ExtensionMethods::staticInfo().function("Remap");
    const Value args[] = {Value::real(1), Value::real(3), Value::real(3), Value::real(0), Value::real(1)};
    try {
        fn->call(args);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("ExtensionMethods::Remap(): from1 and to1 are equal"), std::string::npos);
    }
}

}  // namespace
}  // namespace asterism::test
