// The orbit camera (CameraRotation), the free-look drag (testrotate) and the
// one-finger pan of the main camera (MoveCamera1).
#include <cmath>

#include "controls/camera_rotation.hpp"
#include "controls/move_camera1.hpp"
#include "controls/testrotate.hpp"
#include "rig.hpp"

namespace asterism::test {
namespace {

// ---- CameraRotation ----

struct CameraRotationTest : ::testing::Test {
    Rig rig{800, 600};
    Object& target = rig.object("Target", {1, 2, 3});
    Camera& cam = rig.camera("Orbit Camera", {}, /*main=*/false);
    CameraRotation& orbit = rig.add<CameraRotation>(cam.object());
    void SetUp() override {
        orbit._target = &target;
        rig.awake();
    }
    Vec3 position() const { return cam.object().position(); }
};

TEST_F(CameraRotationTest, FirstFrameFollowsTheSmoothingFormula) {
    // "Mouse Y" 5 * sensitivity 3: _rotationX = 15. Smoothing over 1/60 s with
    // time 0.2: omega = 10, x = 1/6, e = 1 / (1 + x + 0.48 x^2 + 0.235 x^3) = 0.846677;
    // change = 0 - 15, temp = (0 + 10 * -15) / 60 = -2.5;
    // velocity = (0 - 10 * -2.5) * e = 21.166925; shown = 15 + (-15 - 2.5) * e = 0.183153.
    rig.feed.setAxis(Axis::MouseY, 5);
    rig.frame();
    EXPECT_FLOAT_EQ(orbit._rotationX, 15);
    EXPECT_FLOAT_EQ(orbit._rotationY, 0);
    EXPECT_NEAR(orbit._currentRotation.x, 0.183153f, 1e-5);
    EXPECT_NEAR(orbit._smoothVelocity.x, 21.166925f, 1e-4);
    EXPECT_EQ(orbit._currentRotation.y, 0.0f);
    // Pitch 0.183153 down: forward = (0, -sin p, cos p); position = target - 3 forward
    // = (1, 2 + 0.009590, 3 - 2.999985).
    expectVecNear(position(), {1, 2.009590f, 0.000015f});
}

TEST_F(CameraRotationTest, PitchStopsAtTheLimitAndTheShownAngleSettlesThere) {
    struct Case {
        const char* what;
        float mouseY;
        Vec2 minMax;
        float afterTwo;  // _rotationX after two frames of +-15
        float limit;
    };
    const Case cases[] = {
        {"steady positive Mouse Y stops at 40", 5, {-40, 40}, 30, 40},
        {"steady negative Mouse Y stops at -40", -5, {-40, 40}, -30, -40},
        {"the scene's own range", 5, {-10, 20}, 20, 20},  // 15 + 15 = 30 -> 20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orbit._rotationX = 0;
        orbit._currentRotation = {};
        orbit._smoothVelocity = {};
        orbit._rotationXMinMax = c.minMax;
        rig.feed.setAxis(Axis::MouseY, c.mouseY);
        rig.frames(2);
        EXPECT_FLOAT_EQ(orbit._rotationX, c.afterTwo);
        float furthest = 0;
        for (int i = 0; i < 300; ++i) {
            rig.frame();
            EXPECT_FLOAT_EQ(orbit._rotationX, c.limit);
            furthest = c.limit > 0 ? std::fmax(furthest, orbit._currentRotation.x)
                                   : std::fmin(furthest, orbit._currentRotation.x);
        }
        // Smooth approach: it never passes the limit, and it arrives.
        EXPECT_LE(std::fabs(furthest), std::fabs(c.limit) + 1e-4f);
        EXPECT_NEAR(orbit._currentRotation.x, c.limit, 1e-3);
    }
    // Settled at 40 down: forward = (0, -sin 40, cos 40) = (0, -0.642788, 0.766044);
    // position = target - 3 forward = (1, 2 + 1.928363, 3 - 2.298133), checked for the
    // first case again.
    orbit._rotationXMinMax = {-40, 40};
    rig.feed.setAxis(Axis::MouseY, 5);
    rig.frames(300);
    expectVecNear(position(), {1, 3.928363f, 0.701867f}, 1e-4f);
}

TEST_F(CameraRotationTest, HeadingIsNeverWrapped) {
    // "Mouse X" 10 * 3 = 30 degrees per frame; 13 frames = 390.
    rig.feed.setAxis(Axis::MouseX, 10);
    rig.frames(13);
    rig.feed.setAxis(Axis::MouseX, 0);
    rig.frames(600);
    EXPECT_FLOAT_EQ(orbit._rotationY, 390);
    EXPECT_NEAR(orbit._currentRotation.y, 390, 1e-3);
    // 390 shows as 30: forward = (sin 30, 0, cos 30); position = target - 3 forward
    // = (1 - 1.5, 2, 3 - 2.598076).
    expectVecNear(cam.object().forward(), {0.5f, 0, 0.866025f}, 1e-4f);
    expectVecNear(position(), {-0.5f, 2, 0.401924f}, 1e-4f);
}

TEST_F(CameraRotationTest, ZeroSmoothingTimeStaysFinite) {
    // A zero time would divide by zero; it is taken as 1e-4 s, which all but
    // reaches the target in one frame.
    orbit._smoothTime = 0;
    rig.feed.setAxis(Axis::MouseY, 5);
    rig.frame();
    EXPECT_TRUE(std::isfinite(orbit._currentRotation.x));
    EXPECT_TRUE(std::isfinite(orbit._smoothVelocity.x));
    EXPECT_NEAR(orbit._currentRotation.x, 15, 1e-2);
}

TEST_F(CameraRotationTest, WithoutATargetOnlyTheAnglesChange) {
    orbit._target = nullptr;
    cam.object().setPosition({4, 5, 6});
    rig.feed.setAxis(Axis::MouseX, 10);
    rig.frame();
    EXPECT_FLOAT_EQ(orbit._rotationY, 30);
    EXPECT_EQ(position(), (Vec3{4, 5, 6}));
    EXPECT_NE(cam.object().localRotation(), Quat::identity());
}

// ---- testrotate ----

struct TestRotateTest : ::testing::Test {
    Rig rig{800, 600};
    Camera& cam = rig.camera("Free Camera", {}, /*main=*/false);
    testrotate& look = rig.add<testrotate>(cam.object());
    void SetUp() override {
        cam.object().setRotation(fromEuler(10, 20, 30));
        rig.awake();
        rig.frame();
    }
};

TEST_F(TestRotateTest, SetUpFacesForward) {
    EXPECT_EQ(cam.object().rotation(), Quat::identity());
    EXPECT_EQ(look.xAngle, 0.0f);
}

TEST_F(TestRotateTest, TurnsTowardTheDragWithoutLimits) {
    struct Case {
        const char* what;
        Vec2 from, to;
        float xAngle, yAngle;
        Quat world;  // Euler (yAngle, xAngle, 0)
    };
    // xAngle = (to.x - from.x) * 180 / 800, yAngle = (to.y - from.y) * -90 / 600.
    const Case cases[] = {
        // Euler (0, 180, 0) = (0, 1, 0, 0).
        {"right across the whole width", {0, 300}, {800, 300}, 180, 0, {0, 1, 0, 0}},
        // Euler (-90, 0, 0) = (-sin 45, 0, 0, cos 45): tipped upward.
        {"up across the whole height", {400, 0}, {400, 600}, 0, -90, {-0.707107f, 0, 0, 0.707107f}},
        // 45 and -22.5: qy(45) * qx(-22.5) = (-0.180240, 0.375330, 0.074658, 0.906127).
        {"a quarter each way", {400, 300}, {600, 450}, 45, -22.5f, {-0.180240f, 0.375330f, 0.074658f, 0.906127f}},
        // Down twice the height: yAngle 180, Euler (180, 0, 0) = (1, 0, 0, 0); no limit.
        {"down twice the height", {400, 600}, {400, -600}, 0, 180, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        look.xAngle = look.yAngle = 0;
        rig.drag(0, c.from, c.to);
        EXPECT_FLOAT_EQ(look.xAngle, c.xAngle);
        EXPECT_FLOAT_EQ(look.yAngle, c.yAngle);
        EXPECT_EQ(look.secondpoint, (Vec3{c.to.x, c.to.y, 0}));
        expectQuatNear(cam.object().rotation(), c.world);
    }
}

TEST_F(TestRotateTest, OnlyTouchZeroCountsAndASecondFingerDoesNotStopIt) {
    rig.feed.touchBegin(0, {400, 300});
    rig.frame();
    rig.feed.touchBegin(1, {100, 100});
    rig.frame();
    // Two touches, touch 0 moves 200 px right: 200 * 180 / 800 = 45.
    rig.feed.touchMove(0, {600, 300});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngle, 45);
    // Only touch 1 moves: nothing changes.
    rig.feed.touchMove(1, {700, 500});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngle, 45);
    EXPECT_FLOAT_EQ(look.yAngle, 0);
}

// ---- MoveCamera1 ----

struct MoveCameraTest : ::testing::Test {
    // Orthographic, size 5, on 800 x 600: 1/60 unit per pixel both ways.
    Rig rig{800, 600};
    Camera& cam = rig.camera("Main Camera", {0, 0, -10});
    Object& host = rig.object("Mover");
    MoveCamera1& mover = rig.add<MoveCamera1>(host);
    void SetUp() override {
        cam.orthographic = true;
        cam.orthographicSize = 5;
        rig.awake();
        rig.frame();
    }
    Vec3 position() const { return cam.object().position(); }
};

TEST_F(MoveCameraTest, OrthographicGroundFollowsTheFinger) {
    rig.feed.touchBegin(0, {400, 300});
    rig.frame();
    expectVecNear(mover.worldStartPoint, {0, 0, -10});
    // 60 px right: d = (1, 0, 0), the camera moves by (-1, 0, 0).
    rig.feed.touchMove(0, {460, 300});
    rig.frame();
    expectVecNear(position(), {-1, 0, -10});
    // Re-anchored each frame: the next 60 px pan one more unit, not two.
    rig.feed.touchMove(0, {520, 300});
    rig.frame();
    expectVecNear(position(), {-2, 0, -10});
    rig.feed.touchMove(0, {520, 360});
    rig.frame();
    expectVecNear(position(), {-2, -1, -10});
    // The world point under the finger is still the one it touched down on.
    expectVecNear(cam.screenToWorldPoint({520, 360, 0}), {0, 0, -10});
}

TEST_F(MoveCameraTest, MovesAlongTheCamerasOwnAxes) {
    // Turned 90 degrees about z: its right is world +y, its up world -x. A finger
    // 60 px right gives d = (0, 1, 0) in the world; the move (-d.x, -d.y, 0) =
    // (0, -1, 0) in the camera's axes is -1 * up = (+1, 0, 0) in the world.
    cam.object().setRotation(fromEuler(0, 0, 90));
    rig.feed.touchBegin(0, {400, 300});
    rig.frame();
    rig.feed.touchMove(0, {460, 300});
    rig.frame();
    expectVecNear(position(), {1, 0, -10});
}

TEST_F(MoveCameraTest, PerspectiveCameraDoesNotMove) {
    cam.orthographic = false;
    rig.drag(0, {400, 300}, {700, 100});
    expectVecNear(position(), {0, 0, -10});
}

TEST_F(MoveCameraTest, LiftingASecondFingerNeverJumps) {
    // Either finger lifted; the one left moves 60 px twice: no pan in the first
    // one-finger frame (it only re-anchors), one unit in the second.
    for (int lifted : {0, 1}) {
        SCOPED_TRACE(lifted);
        cam.object().setPosition({0, 0, -10});
        const int kept = 1 - lifted;
        const Vec2 start[2] = {{100, 300}, {600, 300}};
        rig.feed.touchBegin(0, start[0]);
        rig.frame();
        rig.feed.touchBegin(1, start[1]);
        rig.frame();
        EXPECT_TRUE(mover.moreThenOneTouch);
        rig.feed.touchEnd(lifted);
        rig.frame();  // still two touches in this frame
        EXPECT_TRUE(mover.moreThenOneTouch);
        rig.feed.touchMove(kept, start[kept] + Vec2{60, 0});
        rig.frame();
        EXPECT_FALSE(mover.moreThenOneTouch);
        expectVecNear(position(), {0, 0, -10});
        rig.feed.touchMove(kept, start[kept] + Vec2{120, 0});
        rig.frame();
        expectVecNear(position(), {-1, 0, -10});
        rig.feed.touchEnd(kept);
        rig.frames(2);
    }
}

}  // namespace
}  // namespace asterism::test
