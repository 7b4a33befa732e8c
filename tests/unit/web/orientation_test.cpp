// The device attitude from the browser's orientation angles, checked against
// the rotation matrix the orientation standard itself defines for them.
#include "web/orientation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace asterism::web {
namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;

using Matrix = std::array<std::array<double, 3>, 3>;

// The standard's matrix for alpha, beta, gamma (Z-X'-Y'', device frame in the
// Earth frame), written out as the standard gives it.
Matrix standardMatrix(double alpha, double beta, double gamma) {
    double cA = std::cos(alpha * kRad), sA = std::sin(alpha * kRad);
    double cB = std::cos(beta * kRad), sB = std::sin(beta * kRad);
    double cG = std::cos(gamma * kRad), sG = std::sin(gamma * kRad);
    return {{{cA * cG - sA * sB * sG, -cB * sA, cG * sA * sB + cA * sG},
             {cG * sA + cA * sB * sG, cA * cB, sA * sG - cA * cG * sB},
             {-cB * sG, sB, cB * cG}}};
}

// Rotation matrix of a unit quaternion (x, y, z, w).
Matrix matrixOf(Quat q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

Matrix times(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}

Matrix aboutZ(double degrees) {
    double c = std::cos(degrees * kRad), s = std::sin(degrees * kRad);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

void expectSame(const Matrix& want, const Matrix& got, const char* what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[r][c], want[r][c], 2e-6) << what << " row " << r << " column " << c;
}

struct Angles {
    const char* what;
    double alpha, beta, gamma;
};

constexpr Angles kCases[] = {
    {"flat on its back, top to the north", 0, 0, 0},
    {"upright, facing north", 0, 90, 0},
    {"turned to the east on the table", 90, 0, 0},
    {"rolled onto its right side", 0, 0, 90},
    {"all three at once", 30, 45, 60},
    {"pitched beyond upright and rolled left", 200, 120, -80},
    {"gamma at its limit", 359, -179, 89.9},
};

TEST(DeviceAttitude, MatchesTheStandardsRotationMatrix) {
    for (const Angles& a : kCases) {
        Quat q = deviceAttitude(a.alpha, a.beta, a.gamma);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-6) << a.what;
        expectSame(standardMatrix(a.alpha, a.beta, a.gamma), matrixOf(q), a.what);
    }
}

TEST(DeviceAttitude, UprightPhoneLooksNorthThroughItsBack) {
    // beta 90: a half-angle of 45 degrees about x, (sin 45, 0, 0, cos 45).
    Quat q = deviceAttitude(0, 90, 0);
    EXPECT_NEAR(q.x, 0.70710678, 1e-6);
    EXPECT_NEAR(q.y, 0, 1e-7);
    EXPECT_NEAR(q.z, 0, 1e-7);
    EXPECT_NEAR(q.w, 0.70710678, 1e-6);
    // The back camera looks along the device's -z; in the Earth frame that
    // is north (0, 1, 0) on the horizon.
    Matrix m = matrixOf(q);
    EXPECT_NEAR(-m[0][2], 0, 1e-6);
    EXPECT_NEAR(-m[1][2], 1, 1e-6);
    EXPECT_NEAR(-m[2][2], 0, 1e-6);
}

TEST(DeviceAttitude, TurnsWithTheScreensOrientation) {
    // The picture's frame is the device frame turned by -angle about z.
    for (double screen : {90.0, 180.0, 270.0, -90.0}) {
        for (const Angles& a : kCases) {
            Matrix want = times(standardMatrix(a.alpha, a.beta, a.gamma), aboutZ(-screen));
            expectSame(want, matrixOf(deviceAttitude(a.alpha, a.beta, a.gamma, screen)), a.what);
        }
    }
    // Held upright facing north but turned into landscape (the device's
    // right edge up, its top to the west): by the standard's matrix that pose
    // is alpha 90, beta 0, gamma -90. With the screen turned by 90 degrees
    // the picture stands as in portrait: the same attitude as (0, 90, 0).
    expectSame(matrixOf(deviceAttitude(0, 90, 0, 0)), matrixOf(deviceAttitude(90, 0, -90, 90)), "landscape upright");
}

}  // namespace
}  // namespace asterism::web
