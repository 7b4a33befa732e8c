#include <gtest/gtest.h>

#include <cmath>

#include "platform/math.hpp"

using namespace asterism;

namespace {

void expectQuat(Quat a, Quat b, float tol = 1e-5f) {
    // q and -q are the same orientation.
    float same = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) + std::fabs(a.w - b.w);
    float neg = std::fabs(a.x + b.x) + std::fabs(a.y + b.y) + std::fabs(a.z + b.z) + std::fabs(a.w + b.w);
    EXPECT_LT(std::min(same, neg), tol * 4) << a.x << " " << a.y << " " << a.z << " " << a.w << " vs " << b.x << " " << b.y << " "
                                            << b.z << " " << b.w;
}

void expectVec(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(Math, EulerToQuaternionMatchesHandComputedValues) {
    // Single axes: (sin(a/2) on the axis, cos(a/2)).
    const float s45 = std::sin(45 * 0.017453292f * 0.5f), c45 = std::cos(45 * 0.017453292f * 0.5f);
    expectQuat(fromEuler(45, 0, 0), {s45, 0, 0, c45});
    expectQuat(fromEuler(0, 45, 0), {0, s45, 0, c45});
    expectQuat(fromEuler(0, 0, 45), {0, 0, s45, c45});
    // (90, 90, 0): qy * qx with both half angles 45 degrees:
    // qy = (0, s, 0, c), qx = (s, 0, 0, c) -> (c s, c s, -s s, c c) = (0.5, 0.5, -0.5, 0.5).
    expectQuat(fromEuler(90, 90, 0), {0.5f, 0.5f, -0.5f, 0.5f});
    // (0, 90, 90): qy * qz = (0, s, 0, c)(0, 0, s, c) = (s s, c s, c s, c c) = (0.5, 0.5, 0.5, 0.5).
    expectQuat(fromEuler(0, 90, 90), {0.5f, 0.5f, 0.5f, 0.5f});
}

TEST(Math, PositiveAnglesTipDownAndTurnRight) {
    Vec3 f = rotate(fromEuler(30, 0, 0), {0, 0, 1});
    EXPECT_LT(f.y, 0);  // tipped downward
    Vec3 r = rotate(fromEuler(0, 30, 0), {0, 0, 1});
    EXPECT_GT(r.x, 0);  // turned to the right
}

TEST(Math, QuaternionToEulerRoundTripsIntoZeroTo360) {
    struct Case {
        Vec3 in, out;
    };
    const Case cases[] = {
        {{10, 20, 30}, {10, 20, 30}},       {{-10, 0, 0}, {350, 0, 0}},
        {{0, -90, 0}, {0, 270, 0}},         {{-170.836f, -90, 89.99999f}, {0, 0, 0}},  // checked by orientation below, not angles
        {{28.241f, 0, 0}, {28.241f, 0, 0}}, {{0, 536.235f, 0}, {0, 176.235f, 0}},
    };
    for (const Case& c : cases) {
        Vec3 e = toEuler(fromEuler(c.in));
        for (float v : {e.x, e.y, e.z}) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, 360);
        }
        // Whatever the angles, they must give the same orientation back.
        expectQuat(fromEuler(e), fromEuler(c.in), 2e-4f);
        if (c.out.x != 0 || c.out.y != 0 || c.out.z != 0) expectVec(e, c.out, 2e-3f);
    }
}

TEST(Math, HamiltonProductOrder) {
    Quat a = fromEuler(0, 90, 0), b = fromEuler(90, 0, 0);
    // a * b applies b first, then a: forward tipped down by b, then turned right by a.
    Vec3 v = rotate(a * b, {0, 0, 1});
    expectVec(v, rotate(a, rotate(b, {0, 0, 1})));
    // With rot = (0, 0, 1, 0): q * rot = (q.y, -q.x, q.w, -q.z).
    Quat q{0.1f, 0.2f, 0.3f, 0.927f};
    Quat p = q * Quat{0, 0, 1, 0};
    EXPECT_FLOAT_EQ(p.x, q.y);
    EXPECT_FLOAT_EQ(p.y, -q.x);
    EXPECT_FLOAT_EQ(p.z, q.w);
    EXPECT_FLOAT_EQ(p.w, -q.z);
}

TEST(Math, LookRotationFacesThePoint) {
    struct Case {
        Vec3 dir;
    };
    for (Vec3 d : {Vec3{1, 0, 0}, Vec3{0, 0, -1}, Vec3{1, 1, 1}, Vec3{0, 1, 0.001f}, Vec3{-3, -2, 5}}) {
        Quat q = lookRotation(d);
        expectVec(rotate(q, {0, 0, 1}), d.normalized(), 1e-3f);
        // Up stays in the vertical plane through the forward axis (no roll).
        Vec3 right = rotate(q, {1, 0, 0});
        EXPECT_NEAR(right.y, 0, 1e-3f);
    }
    expectQuat(lookRotation({0, 0, 0}), Quat::identity());
}

TEST(Math, SmoothDampFollowsTheFormula) {
    // smoothTime 0.5, dt 0.1: omega 4, x 0.4, e = 1 / (1 + 0.4 + 0.0768 + 0.01504) = 0.6703131;
    // change = 0 - 10 = -10, temp = (0 + 4 * -10) * 0.1 = -4, velocity = (0 - 4 * -4) * e = 10.72501,
    // result = 10 + (-10 - 4) * e = 0.615617.
    float v = 0;
    float r = smoothDamp(0, 10, v, 0.5f, 0.1f);
    EXPECT_NEAR(r, 0.615617f, 1e-5f);
    EXPECT_NEAR(v, 10.72501f, 1e-4f);
    // The vector form clamps at the target when it would pass it.
    Vec3 vel{100, 0, 0};
    Vec3 out = smoothDamp({0, 0, 0}, {1, 0, 0}, vel, 0.1f, 0.5f);
    expectVec(out, {1, 0, 0}, 0);
    expectVec(vel, {0, 0, 0}, 0);
}

TEST(Math, ApproximatelyUsesRelativeAndTinyBounds) {
    EXPECT_TRUE(approximately(15.0f, 15.0f));
    EXPECT_TRUE(approximately(15.0f, 15.000001f));
    EXPECT_FALSE(approximately(15.0f, 15.0001f));
    EXPECT_TRUE(approximately(0.0f, 0.0f));
    EXPECT_FALSE(approximately(0.0f, 1e-30f));
}
