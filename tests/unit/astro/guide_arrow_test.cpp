// The guide arrow: which way it points and where it sits, for cameras turned
// in the scene's conventions.
#include "astro/guide_arrow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace astro = asterism::astro;
using asterism::Quat;
using asterism::Vec3;

namespace {

constexpr float kPi = 3.14159265f;

// A turn of `deg` about the unit axis (Hamilton, as the engine's quaternions).
Quat turn(float deg, Vec3 axis) {
    float h = deg * kPi / 360.0f;
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}

Vec3 fromAltAz(float alt, float az) {  // +x east, +y up, +z north
    float a = alt * kPi / 180, z = az * kPi / 180;
    return {std::cos(a) * std::sin(z), std::sin(a), std::cos(a) * std::cos(z)};
}

float angleGap(float a, float b) { return std::fabs(std::remainder(a - b, 360.0f)); }

}  // namespace

TEST(GuideArrow, PointsTheShortestWayAndSitsOnTheEdge) {
    // A portrait phone: 60 deg tall, half as wide (16.1 deg either side).
    const float fov = 60, aspect = 0.5f, margin = 0.05f;
    const Quat level = Quat::identity();    // looking north, level
    const Quat east = turn(90, {0, 1, 0});  // looking east
    const Quat up = turn(-60, {1, 0, 0});   // looking north, 60 deg up
    struct Case {
        const char* what;
        Quat camera;
        Vec3 target;
        bool onScreen;
        float angle;  // -1: do not check
    };
    const Case cases[] = {
        {"straight ahead", level, {0, 0, 1}, true, -1},
        {"15 deg right, inside the narrow width", level, fromAltAz(0, 15), true, 0},
        {"17 deg right, just outside it", level, fromAltAz(0, 17), false, 0},
        {"25 deg up, inside the height", level, fromAltAz(25, 0), true, 90},
        {"east while looking north", level, {1, 0, 0}, false, 0},
        {"west", level, {-1, 0, 0}, false, 180},
        {"the zenith", level, {0, 1, 0}, false, 90},
        {"below the horizon", level, fromAltAz(-40, 0), false, 270},
        {"up and to the right", level, fromAltAz(30, 30), false, -1},
        {"north while looking east is to the left", east, {0, 0, 1}, false, 180},
        {"south while looking east is to the right", east, {0, 0, -1}, false, 0},
        {"east while looking east", east, {1, 0, 0}, true, -1},
        {"the horizon below a raised view", up, {0, 0, 1}, false, 270},
        {"straight behind: turn right", level, {0, 0, -1}, false, 0},
    };
    for (const Case& c : cases) {
        astro::GuideArrow g = astro::guideArrow(c.camera, c.target, fov, aspect, margin);
        EXPECT_EQ(g.onScreen, c.onScreen) << c.what;
        if (c.angle >= 0) {
            EXPECT_LT(angleGap(g.angleDeg, c.angle), 0.01f) << c.what << ": " << g.angleDeg;
        }
        EXPECT_GE(g.angleDeg, 0) << c.what;
        EXPECT_LT(g.angleDeg, 360) << c.what;
        if (!g.onScreen) {
            // On the inset edge: one coordinate at its bound, the other within.
            float left = margin / aspect, bottom = margin;
            bool onX = std::fabs(g.position.x - left) < 1e-4f || std::fabs(g.position.x - (1 - left)) < 1e-4f;
            bool onY = std::fabs(g.position.y - bottom) < 1e-4f || std::fabs(g.position.y - (1 - bottom)) < 1e-4f;
            EXPECT_TRUE(onX || onY) << c.what << ": " << g.position.x << ", " << g.position.y;
            EXPECT_GE(g.position.x, left - 1e-4f) << c.what;
            EXPECT_LE(g.position.x, 1 - left + 1e-4f) << c.what;
            EXPECT_GE(g.position.y, bottom - 1e-4f) << c.what;
            EXPECT_LE(g.position.y, 1 - bottom + 1e-4f) << c.what;
        }
    }
    // Ahead: at the centre, nothing off it.
    astro::GuideArrow ahead = astro::guideArrow(level, {0, 0, 5}, fov, aspect);
    EXPECT_NEAR(ahead.position.x, 0.5f, 1e-6f);
    EXPECT_NEAR(ahead.position.y, 0.5f, 1e-6f);
    EXPECT_NEAR(ahead.offCentreDeg, 0, 0.01f);
    EXPECT_NEAR(astro::guideArrow(level, {0, 0, -1}, fov, aspect).offCentreDeg, 180, 0.01f);
}

TEST(GuideArrow, AgreesWithWhereTheTargetIsDrawn) {
    // For every direction in front, the arrow's angle is the direction from
    // the screen's centre to the target's drawn place, in pixels, and the
    // place is where a perspective camera projects it.
    const float fov = 50, aspect = 16.0f / 9.0f;
    const Quat camera = turn(35, {0, 1, 0}) * turn(-20, {1, 0, 0}) * turn(10, {0, 0, 1});
    Vec3 forward = asterism::rotate(camera, {0, 0, 1});
    float tanV = std::tan(fov / 2 * kPi / 180);
    for (float alt = -60; alt <= 80; alt += 7) {
        for (float az = 0; az < 360; az += 11) {
            Vec3 t = fromAltAz(alt, az);
            astro::GuideArrow g = astro::guideArrow(camera, t, fov, aspect);
            Vec3 d = asterism::rotate(asterism::conjugate(camera), t);
            EXPECT_NEAR(g.offCentreDeg, std::acos(std::fmin(1.0f, asterism::dot(forward, t))) * 180 / kPi, 0.05f);
            if (d.z <= 0.05f) continue;
            float sx = d.x / d.z / (tanV * aspect), sy = d.y / d.z / tanV;
            EXPECT_EQ(g.onScreen, std::fabs(sx) <= 1 && std::fabs(sy) <= 1) << alt << " " << az;
            if (g.onScreen) {
                EXPECT_NEAR(g.position.x, 0.5f + sx / 2, 1e-4f);
                EXPECT_NEAR(g.position.y, 0.5f + sy / 2, 1e-4f);
            }
            float pixelAngle = std::atan2(sy, sx * aspect) * 180 / kPi;
            if (std::hypot(sx, sy) > 1e-3f) {
                EXPECT_LT(angleGap(g.angleDeg, pixelAngle), 0.05f) << alt << " " << az;
            }
        }
    }
}

TEST(GuideArrow, BadInputGivesASteadyArrow) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const Quat level = Quat::identity();
    // A quaternion that is not of unit length turns the same way.
    astro::GuideArrow a = astro::guideArrow(turn(40, {0, 1, 0}), {1, 0, 0}, 60, 0.5f);
    Quat q = turn(40, {0, 1, 0});
    astro::GuideArrow b = astro::guideArrow({q.x * 3, q.y * 3, q.z * 3, q.w * 3}, {1, 0, 0}, 60, 0.5f);
    EXPECT_NEAR(a.angleDeg, b.angleDeg, 1e-3f);
    EXPECT_EQ(a.onScreen, b.onScreen);
    struct Case {
        Quat camera;
        Vec3 target;
        float fov, aspect, margin;
    };
    const Case cases[] = {
        {level, {0, 0, 0}, 60, 0.5f, 0.05f},        {level, {kNaN, 0, 1}, 60, 0.5f, 0.05f},
        {{0, 0, 0, 0}, {0, 0, 1}, 60, 0.5f, 0.05f}, {{kNaN, 0, 0, 1}, {0, 0, 1}, 60, 0.5f, 0.05f},
        {level, {1, 0, 0}, kNaN, 0.5f, 0.05f},      {level, {1, 0, 0}, 0, -1, 0.05f},
        {level, {1, 0, 0}, 200, 0, kNaN},           {level, {1, 0, 0}, 60, 0.5f, 3},
    };
    for (const Case& c : cases) {
        astro::GuideArrow g = astro::guideArrow(c.camera, c.target, c.fov, c.aspect, c.margin);
        for (float v : {g.angleDeg, g.position.x, g.position.y, g.offCentreDeg}) EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(g.position.x, 0);
        EXPECT_LE(g.position.x, 1);
        EXPECT_GE(g.position.y, 0);
        EXPECT_LE(g.position.y, 1);
    }
}
