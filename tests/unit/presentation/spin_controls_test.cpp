// The spin controls: Rotate (idle spin or drag turn), Rotate1 (drag turn and
// its AutoRotate step) and RotateCons (fixed orientation or facing a target).
//
// A drag turn is -(d * frame time) / rotationspeed degrees about the object's
// own y (horizontal drag) or x (vertical) axis, d measured from where the
// touch began; an own-axis turn of a degrees about y from the identity gives
// (0, sin(a/2), 0, cos(a/2)), with degrees taken by the factor 0.017453292.
#include <cmath>

#include "../controls/rig.hpp"
#include "presentation/rotate.hpp"
#include "presentation/rotate1.hpp"
#include "presentation/rotate_cons.hpp"

namespace asterism::test {
namespace {

// ---- Rotate ----

struct RotateTest : ::testing::Test {
    Rig rig{800, 600};
    Object& model = rig.object("Model");
    Rotate& spin = rig.add<Rotate>(model);
    void SetUp() override { rig.awake(); }
    Quat q() const { return model.localRotation(); }
};

TEST_F(RotateTest, SpinsOneDegreePerFrameUnlessExactlyOneFingerIsDown) {
    // Ten frames: 10 degrees about z = (0, 0, sin 5, cos 5), whatever the frame time.
    rig.frames(5, 1.0 / 30);
    rig.frames(5, 1.0 / 120);
    expectQuatNear(q(), {0, 0, 0.087156f, 0.996195f});

    // One finger down and held still: no spin.
    const Quat held = q();
    rig.feed.touchBegin(0, {100, 100});
    rig.frame();
    rig.feed.touchStay(0);
    rig.frames(4);
    EXPECT_EQ(q(), held);

    // A second finger brings the spin back: 10 more frames, 20 degrees in all.
    rig.feed.touchBegin(1, {500, 500});
    rig.frames(10);
    expectQuatNear(q(), {0, 0, 0.173648f, 0.984808f});  // (0, 0, sin 10, cos 10)
}

struct DragCase {
    const char* what;
    Vec2 from, to;
    int rotationspeed;
    const char* direction;
    Quat afterMove;  // one turn
    Quat afterLift;  // the lifting frame adds the same turn again
};

TEST_F(RotateTest, DragTurnsAboutTheOwnAxesByTheDisplacement) {
    const DragCase cases[] = {
        // -(200 / 60) / 5 = -0.666667 about y; twice: -1.333333.
        {"right 200", {100, 100}, {300, 100}, 5, "right", {0, -0.005818f, 0, 0.999983f}, {0, -0.011635f, 0, 0.999932f}},
        // +(100 / 60) / 5 = 0.333333 about y.
        {"left 100", {100, 100}, {0, 100}, 5, "left", {0, 0.002909f, 0, 0.999996f}, {0, 0.005818f, 0, 0.999983f}},
        // An exact diagonal counts as vertical: -(150 / 60) / 5 = -0.5 about x.
        {"diagonal up 150", {100, 100}, {250, 250}, 5, "up", {-0.004363f, 0, 0, 0.999990f}, {-0.008727f, 0, 0, 0.999962f}},
        // +(90 / 60) / 5 = 0.3 about x.
        {"down 90", {100, 200}, {100, 110}, 5, "down", {0.002618f, 0, 0, 0.999997f}, {0.005236f, 0, 0, 0.999986f}},
        // rotationspeed 10 halves it: -(200 / 60) / 10 = -0.333333 about y.
        {"right 200, speed 10",
         {100, 100},
         {300, 100},
         10,
         "right",
         {0, -0.002909f, 0, 0.999996f},
         {0, -0.005818f, 0, 0.999983f}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        model.setLocalRotation(Quat::identity());
        spin.rotationspeed = c.rotationspeed;
        rig.feed.touchBegin(0, c.from);
        rig.frame();
        EXPECT_EQ(spin.startpos, c.from);
        EXPECT_EQ(q(), Quat::identity());
        rig.feed.touchMove(0, c.to);
        rig.frame();
        EXPECT_EQ(spin.endpos, c.to);
        EXPECT_EQ(spin.direction, c.direction);
        EXPECT_EQ(spin.t.position, c.to);
        expectQuatNear(q(), c.afterMove, 1e-6f);
        rig.feed.touchEnd(0);
        rig.frame();
        expectQuatNear(q(), c.afterLift, 1e-6f);
        rig.frame();  // no finger: the spin takes over again
    }
}

TEST_F(RotateTest, TurnIsMeasuredFromWhereTheTouchBegan) {
    // Right to 200 px, then back to 100 px: both moved frames turn the same way,
    // -0.666667 then -0.333333 about y: -1 in all = (0, sin -0.5, 0, cos 0.5).
    rig.feed.touchBegin(0, {100, 100});
    rig.frame();
    rig.feed.touchMove(0, {300, 100});
    rig.frame();
    rig.feed.touchMove(0, {200, 100});
    rig.frame();
    EXPECT_EQ(spin.direction, "right");
    expectQuatNear(q(), {0, -0.008727f, 0, 0.999962f}, 1e-6f);
}

TEST_F(RotateTest, TapAndCancelTurnNothing) {
    rig.feed.touchBegin(0, {100, 100});
    rig.frame();
    rig.feed.touchEnd(0);
    rig.frame();
    EXPECT_EQ(spin.direction, "tapped");
    EXPECT_EQ(q(), Quat::identity());
    rig.frame();  // spins one degree with no finger
    const Quat spun = q();
    rig.feed.touchBegin(0, {100, 100});
    rig.frame();
    rig.feed.touchCancel(0);
    rig.frame();
    EXPECT_EQ(q(), spun);
}

TEST_F(RotateTest, ZeroRotationSpeedTurnsNothingInsteadOfBreakingTheOrientation) {
    spin.rotationspeed = 0;
    rig.feed.touchBegin(0, {100, 100});
    rig.frame();
    rig.feed.touchMove(0, {300, 100});
    rig.frame();
    EXPECT_EQ(spin.direction, "right");
    EXPECT_EQ(q(), Quat::identity());
}

// ---- Rotate1 ----

struct Rotate1Test : ::testing::Test {
    Rig rig{800, 600};
    Object& model = rig.object("Model");
    Rotate1& spin = rig.add<Rotate1>(model);
    void SetUp() override { rig.awake(); }
    Quat q() const { return model.localRotation(); }
};

TEST_F(Rotate1Test, IdleDoesNothingAndAutoRotateStepsOneDegree) {
    rig.frames(10);
    EXPECT_EQ(q(), Quat::identity());
    const OperationInfo* op = spin.info().operation("AutoRotate");
    ASSERT_NE(op, nullptr);
    for (int i = 0; i < 10; ++i) op->call(spin, {});
    expectQuatNear(q(), {0, 0, 0.087156f, 0.996195f});  // 10 about z: (0, 0, sin 5, cos 5)
    rig.frames(10);
    expectQuatNear(q(), {0, 0, 0.087156f, 0.996195f});
}

TEST_F(Rotate1Test, DragsWithOneFingerOnly) {
    // Two fingers: nothing turns.
    rig.feed.touchBegin(0, {100, 100});
    rig.feed.touchBegin(1, {400, 400});
    rig.frame();
    rig.feed.touchMove(0, {300, 100});
    rig.frame();
    EXPECT_EQ(q(), Quat::identity());
    rig.feed.touchEnd(0);
    rig.feed.touchEnd(1);
    rig.frames(2);
    // One finger 200 px right: -0.666667 about y.
    rig.feed.touchBegin(0, {100, 100});
    rig.frame();
    rig.feed.touchMove(0, {300, 100});
    rig.frame();
    expectQuatNear(q(), {0, -0.005818f, 0, 0.999983f}, 1e-6f);
}

// ---- RotateCons ----

struct RotateConsTest : ::testing::Test {
    Rig rig{800, 600};
    Object& model = rig.object("Model", {0, 0, 0});
    RotateCons& cons = rig.add<RotateCons>(model);
    Object& target = rig.object("Target", {10, 0, 0});
    void SetUp() override {
        cons.rotation = {10, 20, 30};
        rig.awake();
    }
};

TEST_F(RotateConsTest, WithoutATargetItKeepsTheFixedOrientation) {
    // Euler (10, 20, 30): qy(20) * qx(10) * qz(30) = (0.127679, 0.144878, 0.239298, 0.951549).
    rig.frame();
    expectQuatNear(model.localRotation(), {0.127679f, 0.144878f, 0.239298f, 0.951549f});
    // Another turn lasts until the next frame only.
    model.rotateSelf({45, 0, 0});
    rig.frame();
    expectQuatNear(model.localRotation(), {0.127679f, 0.144878f, 0.239298f, 0.951549f});
}

TEST_F(RotateConsTest, WithATargetItFacesTheTargetEveryFrame) {
    cons.target = &target;
    struct Case {
        const char* what;
        Vec3 targetAt, rotation;
        Quat facing;
    };
    const Case cases[] = {
        // Forward onto +x: 90 about y = (0, sin 45, 0, cos 45).
        {"target on +x", {10, 0, 0}, {10, 20, 30}, {0, 0.707107f, 0, 0.707107f}},
        {"rotation changed: no effect", {10, 0, 0}, {-50, 70, 5}, {0, 0.707107f, 0, 0.707107f}},
        // Forward onto -z: half a turn about y = (0, 1, 0, 0).
        {"target behind", {0, 0, -10}, {10, 20, 30}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.setPosition(c.targetAt);
        cons.rotation = c.rotation;
        model.rotateSelf({0, 0, 33});
        rig.frame();
        expectQuatNear(model.rotation(), c.facing);
        expectVecNear(model.forward(), c.targetAt.normalized());
    }
}

}  // namespace
}  // namespace asterism::test
