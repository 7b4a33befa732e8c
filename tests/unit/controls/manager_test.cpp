// The sky look controller: set-up of the camera container, the drag look's
// angles and orientations, the lower-limit snap, the gyroscope switch, toggle
// and follow, Reset, and the hand-over between drag and gyroscope.
//
// Expected orientations are worked out from the conventions: Euler (x, y, z)
// degrees -> q = qy * qx * qz with half angles h = deg * 0.017453292 / 2,
// qx = (sin hx, 0, 0, cos hx), qy = (0, sin hy, 0, cos hy); the drag sets the
// world orientation to Euler (yAngle, -xAngle, 0).
#include "controls/manager.hpp"

#include <cmath>

#include "rig.hpp"

namespace asterism::test {
namespace {

struct ManagerTest : ::testing::Test {
    Rig rig{800, 600};
    Camera& cam = rig.camera("Main Camera", {1, 2, 3});
    Object& camObj = cam.object();
    manager& look = rig.add<manager>(camObj);

    void SetUp() override {
        // Set-up must replace whatever orientation the scene gave the camera.
        camObj.setRotation(fromEuler(10, 20, 30));
        rig.awake();
        rig.frame();
    }
    Quat world() const { return camObj.rotation(); }
    Quat local() const { return camObj.localRotation(); }
};

TEST_F(ManagerTest, SetUpWrapsTheCameraInAContainerAndFacesForward) {
    ASSERT_NE(look.cameracontainer, nullptr);
    EXPECT_EQ(look.cameracontainer->name(), "Camera container");
    EXPECT_EQ(camObj.parent(), look.cameracontainer);
    EXPECT_EQ(look.cameracontainer->parent(), nullptr);
    EXPECT_EQ(look.cameracontainer->position(), (Vec3{1, 2, 3}));
    EXPECT_EQ(look.cameracontainer->rotation(), Quat::identity());
    expectVecNear(camObj.position(), {1, 2, 3});
    EXPECT_EQ(world(), Quat::identity());
    EXPECT_EQ(manager::instance.get(rig.world), &look);
    // No touch, gyroscope mode off: nothing turns the camera.
    rig.frames(10);
    EXPECT_EQ(world(), Quat::identity());
    EXPECT_EQ(look.xAngle, 0.0f);
    EXPECT_EQ(look.yAngle, 0.0f);
}

struct DragCase {
    const char* what;
    Vec2 from, to;
    float xAngle, yAngle;
    Quat world;
};

TEST_F(ManagerTest, DragLookAnglesAndOrientation) {
    // Screen 800 x 600. xAngle = (from.x - to.x) * -180 / 800,
    // yAngle = (to.y - from.y) * 90 / 600.
    const DragCase cases[] = {
        // xAngle = (0 - 800) * -180 / 800 = 180; Euler (0, -180, 0): hy = -90 deg -> (0, -1, 0, 0).
        {"right across the whole width", {0, 300}, {800, 300}, 180, 0, {0, -1, 0, 0}},
        // xAngle = (800 - 0) * -180 / 800 = -180; Euler (0, 180, 0) -> (0, 1, 0, 0).
        {"left across the whole width", {800, 300}, {0, 300}, -180, 0, {0, 1, 0, 0}},
        // yAngle = 600 * 90 / 600 = 90; Euler (90, 0, 0) -> (sin 45, 0, 0, cos 45), tipped down.
        {"up across the whole height", {400, 0}, {400, 600}, 0, 90, {0.707107f, 0, 0, 0.707107f}},
        // yAngle = -300 * 90 / 600 = -45 -> (sin -22.5, 0, 0, cos 22.5); x = -0.38 stays above the limit.
        {"down half the height", {400, 600}, {400, 300}, 0, -45, {-0.382683f, 0, 0, 0.923880f}},
        // xAngle = -200 * -180 / 800 = 45, yAngle = 150 * 90 / 600 = 22.5; Euler (22.5, -45, 0):
        // qy(-45) * qx(22.5) = (0.923880 * 0.195090, -0.382683 * 0.980785, 0.382683 * 0.195090, 0.923880 * 0.980785).
        {"a quarter each way", {400, 300}, {600, 450}, 45, 22.5f, {0.180240f, -0.375330f, 0.074658f, 0.906127f}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        look.xAngle = look.yAngle = 0;
        rig.feed.touchBegin(0, c.from);
        rig.frame();
        EXPECT_EQ(look.firstpoint, (Vec3{c.from.x, c.from.y, 0}));
        rig.feed.touchMove(0, c.to);
        rig.frame();
        EXPECT_EQ(look.secondpoint, (Vec3{c.to.x, c.to.y, 0}));
        EXPECT_FLOAT_EQ(look.xAngle, c.xAngle);
        EXPECT_FLOAT_EQ(look.yAngle, c.yAngle);
        expectQuatNear(world(), c.world);
        rig.feed.touchEnd(0);
        rig.frame();
        rig.frame();
    }
}

TEST_F(ManagerTest, DragsAccumulateAndAHeldTouchChangesNothing) {
    // Two drags of 200 px to the right: 45 each (200 * 180 / 800).
    rig.drag(0, {100, 300}, {300, 300});
    rig.feed.touchBegin(0, {500, 300});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngTemp, 45);
    rig.feed.touchMove(0, {700, 300});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngle, 90);
    // Euler (0, -90, 0) -> (0, -sin 45, 0, cos 45).
    expectQuatNear(world(), {0, -0.707107f, 0, 0.707107f});
    rig.feed.touchEnd(0);
    rig.frame();

    // A touch that begins and is held does not move the view.
    const Quat before = world();
    rig.feed.touchBegin(0, {10, 10});
    rig.frame();
    rig.feed.touchStay(0);
    rig.frames(5);
    EXPECT_FLOAT_EQ(look.xAngle, 90);
    EXPECT_FLOAT_EQ(look.yAngle, 0);
    EXPECT_EQ(world(), before);
}

struct LimitCase {
    const char* what;
    int headingDrags;  // full-width drags to the right first, 180 each
    float dy;          // then a vertical drag of this many pixels
    float yAngle;
    bool snaps;
    Quat dragWorld;  // the drag orientation when it does not snap
};

TEST_F(ManagerTest, LowerLimitSnapsOnTheXComponentOfTheOrientation) {
    // Snapped: Euler (-99.659, 0, 0) relative to the (identity) container:
    // h = -49.8295 deg -> (sin h, 0, 0, cos h) = (-0.764128, 0, 0, 0.645064).
    const Quat snapped{-0.764128f, 0, 0, 0.645064f};
    // The test is x = cos(xAngle/2) sin(yAngle/2) < -0.672986.
    const LimitCase cases[] = {
        // sin(-42) = -0.669131 > -0.672986: just short of the limit.
        {"heading 0, tipped up 84", 0, -560, -84, false, {-0.669131f, 0, 0, 0.743145f}},
        // yAngle = -567 * 0.15 = -85.05; sin(-42.525) = -0.675912: past it.
        {"heading 0, tipped up 85.05", 0, -567, -85.05f, true, {}},
        {"heading 0, tipped up 90", 0, -600, -90, true, {}},
        // cos(-90) ~ 0: no tip reaches the limit at heading 180.
        // Euler (-90, -180, 0) = (0, -0.707107, -0.707107, 0).
        {"heading 180, tipped up 90", 1, -600, -90, false, {0, -0.707107f, -0.707107f, 0}},
        // Euler (-180, -180, 0) = (0, 0, -1, 0).
        {"heading 180, tipped up 180", 1, -1200, -180, false, {0, 0, -1, 0}},
        // cos(-180) = -1: at heading 360 a downward tip trips it, -sin(45) = -0.707107.
        {"heading 360, tipped down 90", 2, 600, 90, true, {}},
        // The top of the range is open: tipped down over the zenith, x = sin(90) = 1.
        {"heading 0, tipped down 180", 0, 1200, 180, false, {1, 0, 0, 0}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        look.xAngle = look.yAngle = 0;
        for (int k = 0; k < c.headingDrags; ++k) rig.drag(0, {0, 300}, {800, 300});
        const float y0 = c.dy < 0 ? 600 : 0;
        rig.feed.touchBegin(0, {400, y0});
        rig.frame();
        rig.feed.touchMove(0, {400, y0 + c.dy});
        rig.frame();
        EXPECT_FLOAT_EQ(look.yAngle, c.yAngle);
        EXPECT_FLOAT_EQ(look.xAngle, 180.0f * float(c.headingDrags));
        if (c.snaps) {
            expectQuatNear(local(), snapped);
            // Held still beyond the limit, the snap repeats; the angles stay.
            rig.feed.touchStay(0);
            rig.frame();
            expectQuatNear(local(), snapped);
            EXPECT_FLOAT_EQ(look.yAngle, c.yAngle);
            // A drag back returns to the drag orientation: yAngle = -45 or 45.
            rig.feed.touchMove(0, {400, y0 + c.dy / 2});
            rig.frame();
            EXPECT_LT(std::fabs(world().x), 0.672986f);
            EXPECT_FLOAT_EQ(look.yAngle, c.yAngle / 2);
        } else {
            expectQuatNear(world(), c.dragWorld);
        }
        rig.feed.touchEnd(0);
        rig.frame();
        rig.frame();
    }
}

TEST_F(ManagerTest, UnderTheFingerADragTurnsByTheAngleItCoversThroughTheFieldOfView) {
    // Screen 800 x 600, vertical field of view 60: tan(30) = 0.577350, the
    // horizontal half-width's tangent 0.577350 * 800 / 600 = 0.769800. A pixel
    // p of n lies atan((2p/n - 1) * tan) off the middle (degrees, worked out
    // apart from the code): x = 800 -> 37.589089, 700 -> 21.045..., 600 -> 12.097...
    ASSERT_EQ(cam.fieldOfView, 60.0f);
    look.SkyUnderFingerOn();
    const DragCase cases[] = {
        {"middle to the right edge", {400, 300}, {800, 300}, 37.589089f, 0, {}},
        {"the right edge back to the middle", {800, 300}, {400, 300}, -37.589089f, 0, {}},
        {"the whole width: the horizontal field of view", {0, 300}, {800, 300}, 75.178179f, 0, {}},
        // atan(0.5 * 0.7698) - atan(0.25 * 0.7698) = 21.045... - 12.097... = 8.948276
        {"an eighth of the width off the middle", {600, 300}, {700, 300}, 8.948276f, 0, {}},
        {"middle to the top: half the vertical field", {400, 300}, {400, 600}, 0, 30, {}},
        {"the whole height down", {400, 600}, {400, 0}, 0, -60, {}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        look.xAngle = look.yAngle = 0;
        rig.drag(0, c.from, c.to);
        EXPECT_NEAR(look.xAngle, c.xAngle, 1e-4);
        EXPECT_NEAR(look.yAngle, c.yAngle, 1e-4);
        expectQuatNear(world(), fromEuler(c.yAngle, -c.xAngle, 0));
    }
    // A narrower view turns less for the same finger: at 30 degrees the
    // middle-to-top drag covers 15.
    cam.fieldOfView = 30;
    look.xAngle = look.yAngle = 0;
    rig.drag(0, {400, 300}, {400, 600});
    EXPECT_NEAR(look.yAngle, 15, 1e-4);
    cam.fieldOfView = 60;

    // The same lower limit: tipped up 50, then the whole height down (60
    // more) passes it and snaps to Euler (-99.659, 0, 0).
    look.xAngle = 0;
    look.yAngle = -50;
    rig.feed.touchBegin(0, {400, 600});
    rig.frame();
    rig.feed.touchMove(0, {400, 0});
    rig.frame();
    EXPECT_NEAR(look.yAngle, -110, 1e-4);
    expectQuatNear(local(), {-0.764128f, 0, 0, 0.645064f});
    rig.feed.touchEnd(0);
    rig.frame();

    // Off again: the fixed rate, 180 degrees per width.
    look.SkyUnderFingerOff();
    look.xAngle = look.yAngle = 0;
    rig.drag(0, {400, 300}, {800, 300});
    EXPECT_FLOAT_EQ(look.xAngle, 90);
}

TEST_F(ManagerTest, GyroscopeToggleSwitchesTheSensorAndTheFollow) {
    // Attitude a = (0.1, 0.2, 0.3, sqrt(0.86)); a * (0, 0, 1, 0) = (a.y, -a.x, a.w, -a.z).
    const Quat a{0.1f, 0.2f, 0.3f, 0.927362f};
    const Quat follow{0.2f, -0.1f, 0.927362f, -0.3f};
    rig.feed.gyroAttitude(a);
    rig.frame();

    struct Step {
        const char* what;
        void (*op)(manager&);
        bool gyroenable, gyroKeepOn, sensorOn, follows;
    };
    const Step steps[] = {
        {"gyroButton while drag only: sensor on, toggle off", [](manager& m) { m.gyroButton(); }, true, false, true, false},
        {"gyroscopeClose: on", [](manager& m) { m.gyroscopeClose(); }, true, true, true, true},
        {"gyroscopeClose: off", [](manager& m) { m.gyroscopeClose(); }, true, false, false, false},
        {"gyroscopeClose: on again", [](manager& m) { m.gyroscopeClose(); }, true, true, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        camObj.setLocalRotation(Quat::identity());
        s.op(look);
        EXPECT_EQ(look.gyroenable, s.gyroenable);
        EXPECT_EQ(look.gyroKeepOn, s.gyroKeepOn);
        EXPECT_EQ(rig.world.input().gyro().enabled, s.sensorOn);
        EXPECT_EQ(look.rot, (Quat{0, 0, 1, 0}));
        // Euler (90, 90, 0) = (0.5, 0.5, -0.5, 0.5), kept after the sensor goes off.
        expectQuatNear(look.cameracontainer->rotation(), {0.5f, 0.5f, -0.5f, 0.5f});
        rig.frame();
        if (s.follows) expectQuatNear(local(), follow);
        else EXPECT_EQ(local(), Quat::identity());
    }
}

TEST_F(ManagerTest, WithoutAGyroscopeTheSwitchChangesNothingButTheToggleFlips) {
    rig.feed.gyroNone();
    rig.frame();
    const OperationInfo* enable = look.info().operation("EnableGyro");
    const OperationInfo* disable = look.info().operation("EnableGyro2");
    ASSERT_TRUE(enable && disable);
    EXPECT_TRUE(enable->hasResult);
    EXPECT_FALSE(enable->call(look, {}).b);
    EXPECT_FALSE(disable->call(look, {}).b);
    EXPECT_EQ(look.gyro, nullptr);
    EXPECT_EQ(look.rot, Quat::identity());

    look.gyroscopeClose();
    EXPECT_FALSE(look.gyroenable);
    EXPECT_TRUE(look.gyroKeepOn);
    EXPECT_EQ(look.cameracontainer->rotation(), Quat::identity());
    rig.frames(3);
    EXPECT_EQ(world(), Quat::identity());
    look.gyroscopeClose();
    EXPECT_FALSE(look.gyroenable);
    EXPECT_FALSE(look.gyroKeepOn);

    // With a gyroscope the same operation reports true.
    rig.feed.gyroAttitude(Quat::identity());
    rig.frame();
    EXPECT_TRUE(enable->call(look, {}).b);
}

TEST_F(ManagerTest, SecondFingerStopsTheDragAndHandsOverToTheGyroscope) {
    const Quat a{0.1f, 0.2f, 0.3f, 0.927362f};
    rig.feed.gyroAttitude(a);
    rig.frame();
    look.gyroscopeClose();
    rig.frame();
    // (a.y, -a.x, a.w, -a.z) relative to the container.
    expectQuatNear(local(), {0.2f, -0.1f, 0.927362f, -0.3f});

    // One finger: the drag owns the camera. xAngle = (400 - 600) * -180 / 800 = 45.
    rig.feed.touchBegin(0, {400, 300});
    rig.frame();
    rig.feed.touchMove(0, {600, 300});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngle, 45);
    expectQuatNear(world(), {0, -0.382683f, 0, 0.923880f});

    // A second finger: no drag, the follow runs with this frame's attitude.
    rig.feed.touchBegin(1, {100, 100});
    rig.frame();
    expectQuatNear(local(), {0.2f, -0.1f, 0.927362f, -0.3f});
    rig.feed.gyroAttitude(Quat::identity());  // identity * rot = rot
    rig.feed.touchMove(0, {800, 300});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngle, 45);
    expectQuatNear(local(), {0, 0, 1, 0});
    rig.feed.touchEnd(1);
    rig.frame();
    expectQuatNear(local(), {0, 0, 1, 0});

    // Back to one finger: the drag resumes from the angles stored when the
    // touch began: xAngle = 0 + (400 - 700) * -180 / 800 = 67.5,
    // Euler (0, -67.5, 0) = (0, -0.555570, 0, 0.831470) in the world.
    rig.feed.touchMove(0, {700, 300});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngle, 67.5f);
    expectQuatNear(world(), {0, -0.555570f, 0, 0.831470f});

    // Finger lifted: the gyroscope takes over again in the next frame.
    rig.feed.touchEnd(0);
    rig.frame();
    expectQuatNear(world(), {0, -0.555570f, 0, 0.831470f});
    rig.frame();
    expectQuatNear(local(), {0, 0, 1, 0});
}

TEST_F(ManagerTest, ResetThenDragJumpsBackToTheStoredAngles) {
    rig.drag(0, {400, 300}, {600, 300});  // xAngle 45
    look.Reset();
    EXPECT_EQ(local(), Quat::identity());
    EXPECT_FLOAT_EQ(look.xAngle, 45);
    EXPECT_EQ(look.cameracontainer->rotation(), Quat::identity());
    // xAngle = 45 + (400 - 500) * -180 / 800 = 67.5.
    rig.feed.touchBegin(0, {400, 300});
    rig.frame();
    EXPECT_EQ(local(), Quat::identity());
    rig.feed.touchMove(0, {500, 300});
    rig.frame();
    EXPECT_FLOAT_EQ(look.xAngle, 67.5f);
    expectQuatNear(world(), {0, -0.555570f, 0, 0.831470f});
}

TEST_F(ManagerTest, AfterTheGyroscopeTheSnapAndResetActInTheTurnedContainer) {
    rig.feed.gyroAttitude(Quat::identity());
    rig.frame();
    look.gyroscopeClose();
    look.gyroscopeClose();  // off again; the container keeps its turn
    const Quat c{0.5f, 0.5f, -0.5f, 0.5f};
    expectQuatNear(look.cameracontainer->rotation(), c);

    // Drag straight down the whole height at heading 0: yAngle = -90, past the limit.
    rig.feed.touchBegin(0, {400, 600});
    rig.frame();
    rig.feed.touchMove(0, {400, 0});
    rig.frame();
    // Local (-99.659, 0, 0) = l = (-0.764128, 0, 0, 0.645064); the Hamilton
    // product c * l = (0.5 lx + 0.5 lw, 0.5 lw - 0.5 lx, -0.5 lw - 0.5 lx, 0.5 lw - 0.5 lx)
    // = (-0.059532, 0.704596, 0.059532, 0.704596).
    expectQuatNear(local(), {-0.764128f, 0, 0, 0.645064f});
    expectQuatNear(world(), {-0.059532f, 0.704596f, 0.059532f, 0.704596f});
    rig.feed.touchEnd(0);
    rig.frame();

    look.Reset();
    EXPECT_EQ(local(), Quat::identity());
    expectQuatNear(world(), c);
}

TEST(ManagerSetUpTest, AGyroscopeSwitchBeforeTheFirstFrameStillTurnsTheContainer) {
    Rig rig{800, 600};
    Camera& cam = rig.camera("Main Camera", {});
    manager& look = rig.add<manager>(cam.object());
    rig.awake();
    rig.feed.gyroAttitude(Quat{0.1f, 0.2f, 0.3f, 0.927362f});
    look.gyroscopeClose();
    rig.frame();
    ASSERT_NE(look.cameracontainer, nullptr);
    expectQuatNear(look.cameracontainer->rotation(), {0.5f, 0.5f, -0.5f, 0.5f});
    // The same frame's follow: (a.y, -a.x, a.w, -a.z) relative to it.
    expectQuatNear(cam.object().localRotation(), {0.2f, -0.1f, 0.927362f, -0.3f});
}

TEST_F(ManagerTest, DisabledItTurnsNothingAndKeepsItsFields) {
    rig.drag(0, {400, 300}, {600, 300});  // xAngle 45
    const Quat before = world();
    look.setEnabled(false);
    rig.drag(0, {0, 0}, {800, 600});
    EXPECT_FLOAT_EQ(look.xAngle, 45);
    EXPECT_EQ(world(), before);
    look.setEnabled(true);
    rig.drag(0, {400, 300}, {600, 300});
    EXPECT_FLOAT_EQ(look.xAngle, 90);
}

TEST_F(ManagerTest, AScreenWithoutAreaLeavesTheAnglesFinite) {
    rig.world.setScreen(0, 0);
    rig.drag(0, {0, 0}, {100, 100});
    EXPECT_EQ(look.xAngle, 0.0f);
    EXPECT_EQ(look.yAngle, 0.0f);
    EXPECT_EQ(world(), Quat::identity());
}

}  // namespace
}  // namespace asterism::test
