// The smoothing of orientation readings: still when the hand is still,
// following a deliberate turn, steady on bad readings.
#include "astro/orientation_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace astro = asterism::astro;
using asterism::Quat;
using asterism::Vec3;

namespace {

constexpr float kPi = 3.14159265f;

Quat turn(float deg, Vec3 axis) {
    float n = axis.length(), h = deg * kPi / 360.0f;
    return {axis.x / n * std::sin(h), axis.y / n * std::sin(h), axis.z / n * std::sin(h), std::cos(h)};
}

// Sensor noise: a turn of up to `deg` about a random axis, from a fixed seed.
struct Jitter {
    std::uint32_t state = 12345;
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    }
    Quat apply(Quat q, float deg) {
        Vec3 axis{next(), next(), next()};
        if (axis.length() < 1e-3f) axis = {0, 1, 0};
        return q * turn(deg * next(), axis);
    }
};

constexpr double kFrame = 1.0 / 60.0;

}  // namespace

TEST(OrientationFilter, AStillHandSeesAStillSky) {
    astro::OrientationFilter f;
    Jitter j;
    const Quat truth = turn(30, {0, 1, 0}) * turn(-50, {1, 0, 0});
    Quat previous{};
    float worstDeviation = 0, worstStep = 0, rawStep = 0;
    Quat lastRaw = truth;
    for (int i = 0; i < 300; ++i) {
        Quat raw = j.apply(truth, 0.6f);
        Quat out = f.update(raw, i * kFrame);
        if (i >= 120) {  // after two seconds
            worstDeviation = std::max(worstDeviation, astro::angleBetweenDeg(out, truth));
            worstStep = std::max(worstStep, astro::angleBetweenDeg(out, previous));
            rawStep = std::max(rawStep, astro::angleBetweenDeg(raw, lastRaw));
        }
        previous = out;
        lastRaw = raw;
    }
    std::printf("  still: raw moves up to %.3f deg a frame, smoothed %.4f; off by %.3f deg\n", rawStep, worstStep,
                worstDeviation);
    EXPECT_GT(rawStep, 0.5f);         // the noise is there
    EXPECT_LT(worstStep, 0.05f);      // and gone from frame to frame
    EXPECT_LT(worstDeviation, 0.3f);  // without drifting off
}

TEST(OrientationFilter, FollowsADeliberateTurnAndSettlesWhereItStops) {
    struct Case {
        float degPerS;
        float jitter;
        float maxLag;
    };
    const Case cases[] = {{90, 0, 0.6f}, {90, 0.6f, 1.2f}, {30, 0.6f, 1.0f}, {200, 0.3f, 1.0f}};
    for (const Case& c : cases) {
        astro::OrientationFilter f;
        Jitter j;
        float worstLag = 0, yaw = 0;
        int frame = 0;
        for (; frame < 120; ++frame) {  // two seconds of turning
            yaw = c.degPerS * float(frame * kFrame);
            Quat truth = turn(yaw, {0, 1, 0});
            Quat out = f.update(j.apply(truth, c.jitter), frame * kFrame);
            if (frame >= 30) worstLag = std::max(worstLag, astro::angleBetweenDeg(out, truth));
        }
        std::printf("  turning %.0f deg/s with %.1f deg of jitter: %.3f deg behind at most\n", c.degPerS, c.jitter, worstLag);
        EXPECT_LT(worstLag, c.maxLag) << c.degPerS << " deg/s";
        // The hand stops: within half a second the sky stands where it was left.
        Quat still = turn(yaw, {0, 1, 0});
        Quat out{};
        for (int k = 0; k < 30; ++k, ++frame) out = f.update(j.apply(still, c.jitter), frame * kFrame);
        EXPECT_LT(astro::angleBetweenDeg(out, still), 0.3f + c.jitter / 2) << c.degPerS << " deg/s";
    }
}

TEST(OrientationFilter, OffPassesReadingsAndJumpsAreTaken) {
    astro::OrientationFilter::Settings off;
    off.enabled = false;
    astro::OrientationFilter f(off);
    Jitter j;
    for (int i = 0; i < 20; ++i) {
        Quat raw = j.apply(turn(10.0f * i, {0, 1, 0}), 1);
        EXPECT_LT(astro::angleBetweenDeg(f.update(raw, i * kFrame), raw), 1e-3f);
    }
    // On: the first reading and a jump past the snap angle come through as read.
    astro::OrientationFilter on;
    EXPECT_LT(astro::angleBetweenDeg(on.update(turn(20, {1, 0, 0}), 0), turn(20, {1, 0, 0})), 1e-3f);
    EXPECT_LT(astro::angleBetweenDeg(on.update(turn(110, {1, 0, 0}), kFrame), turn(110, {1, 0, 0})), 1e-3f);
    // q and -q are one orientation: alternating them moves nothing.
    Quat q = turn(40, {0, 1, 1});
    Quat before = on.update(q, 1.0);
    for (int i = 0; i < 10; ++i) {
        Quat r = i % 2 ? Quat{-q.x, -q.y, -q.z, -q.w} : q;
        EXPECT_LT(astro::angleBetweenDeg(on.update(r, 1.0 + (i + 1) * kFrame), before), 0.01f);
    }
}

TEST(OrientationFilter, BadReadingsAndClocksKeepTheLastOutput) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    astro::OrientationFilter f;
    Quat first = f.update(turn(15, {0, 1, 0}), 1.0);
    struct Case {
        Quat q;
        double t;
    };
    const Case bad[] = {
        {{kNaN, 0, 0, 1}, 1.1},      {{0, 0, 0, 0}, 1.2},
        {turn(16, {0, 1, 0}), kNaN}, {turn(16, {0, 1, 0}), std::numeric_limits<double>::infinity()},
        {turn(16, {0, 1, 0}), 1.0},  {turn(16, {0, 1, 0}), 0.5},  // no time passed, or back in time
    };
    for (const Case& c : bad) {
        Quat out = f.update(c.q, c.t);
        for (float v : {out.x, out.y, out.z, out.w}) EXPECT_TRUE(std::isfinite(v));
        EXPECT_LT(astro::angleBetweenDeg(out, first), 1e-3f);
    }
    // A reading that is not of unit length is its direction.
    astro::OrientationFilter g;
    Quat q = turn(33, {1, 2, 3});
    Quat out = g.update({q.x * 5, q.y * 5, q.z * 5, q.w * 5}, 0);
    EXPECT_NEAR(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w, 1, 1e-5f);
    EXPECT_LT(astro::angleBetweenDeg(out, q), 1e-3f);
    // After reset, the next reading is taken as it comes.
    g.reset();
    EXPECT_FALSE(g.hasOutput());
    EXPECT_LT(astro::angleBetweenDeg(g.update(turn(170, {0, 0, 1}), 5), turn(170, {0, 0, 1})), 1e-3f);
}

TEST(OrientationFilter, SlerpAndAngles) {
    const Quat a = turn(10, {0, 1, 0}), b = turn(70, {0, 1, 0});
    EXPECT_NEAR(astro::angleBetweenDeg(a, b), 60, 1e-3f);
    EXPECT_NEAR(astro::angleBetweenDeg(a, {-a.x, -a.y, -a.z, -a.w}), 0, 1e-3f);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
        EXPECT_NEAR(astro::angleBetweenDeg(astro::slerpShortest(a, b, t), turn(10 + 60 * t, {0, 1, 0})), 0, 2e-2f);
    // The shorter way round, whichever sign b comes with.
    Quat nb{-b.x, -b.y, -b.z, -b.w};
    EXPECT_NEAR(astro::angleBetweenDeg(astro::slerpShortest(a, nb, 0.5f), turn(40, {0, 1, 0})), 0, 2e-2f);
    EXPECT_NEAR(astro::angleBetweenDeg(astro::slerpShortest(a, a, 0.5f), a), 0, 1e-3f);
}
