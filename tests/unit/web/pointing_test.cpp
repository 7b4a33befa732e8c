// Pointing the phone: the camera the sky look controller makes from the
// attitude faces the true direction the back of the phone faces, in the
// horizon frame (+x east, +y up, +z north).
#include "web/pointing.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/geomag.hpp"
#include "controls/manager.hpp"
#include "web/orientation.hpp"

namespace asterism::web {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
const astro::Place kBerlin{52.52, 13.405, 34};
constexpr double kYear = 2026.5;

// Where the main camera faces (azimuth from north through east, altitude),
// as the sky look controller places it for an attitude: in its container,
// turned once by kContainerEuler, at attitude * kGyroCorrection.
struct Direction {
    double az, alt;
    Vec3 up;
};
Direction cameraFacing(Quat attitude) {
    Quat cam = fromEuler(manager::kContainerEuler) * (attitude * manager::kGyroCorrection);
    Vec3 f = rotate(cam, {0, 0, 1});
    double az = std::atan2(double(f.x), double(f.z)) / kDeg;
    if (az < 0) az += 360;
    return {az, std::asin(std::clamp(double(f.y), -1.0, 1.0)) / kDeg, rotate(cam, {0, 1, 0})};
}

double azDiff(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

TEST(PointingTest, PlaceSettingTexts) {
    struct Case {
        const char* text;
        bool ok;
        double lat, lon, height;
    };
    for (const Case& c : {Case{"52.52 13.405 34", true, 52.52, 13.405, 34}, Case{" -33.87   151.21 ", true, -33.87, 151.21, 0},
                          Case{"90 -180", true, 90, -180, 0}, Case{"", false, 0, 0, 0}, Case{"none", false, 0, 0, 0},
                          Case{"95 10", false, 0, 0, 0}, Case{"10 181", false, 0, 0, 0}, Case{"52 x", false, 0, 0, 0},
                          Case{"1 2 3 4", false, 0, 0, 0}, Case{"nan 1", false, 0, 0, 0}, Case{"52", false, 0, 0, 0},
                          Case{"1 2 20000", false, 0, 0, 0}}) {
        auto p = placeFromSetting(c.text);
        ASSERT_EQ(p.has_value(), c.ok) << '"' << c.text << '"';
        if (!p) continue;
        EXPECT_DOUBLE_EQ(p->lat, c.lat) << c.text;
        EXPECT_DOUBLE_EQ(p->lon, c.lon) << c.text;
        EXPECT_DOUBLE_EQ(p->height, c.height) << c.text;
    }
}

// The phone held with its back toward true azimuth `az` and altitude `alt`
// (portrait, not rolled): alpha counts counter-clockwise, beta 90 is upright.
OrientationReading facing(double az, double alt, double declination, Heading kind) {
    OrientationReading r;
    double magneticHeading = az - declination;
    r.alpha = std::fmod(720 - magneticHeading, 360);
    r.beta = 90 + alt;
    r.heading = kind;
    if (kind == Heading::Compass) {
        r.compassHeading = std::fmod(magneticHeading + 360, 360);
        r.alpha = 123;  // a relative alpha, of no meaning
    }
    return r;
}

TEST(PointingTest, CentreFacesTheTrueDirectionOfThePhonesBack) {
    Pointing p;
    p.setSmoothing(false);
    p.placeSetting("52.52 13.405 34", kYear);
    const double d = astro::magneticDeclination(kBerlin.lat, kBerlin.lon, kBerlin.height / 1000, kYear);
    ASSERT_NEAR(p.declinationDeg(), d, 1e-9);
    ASSERT_GT(std::abs(d), 1.0);  // the correction is there to be seen
    struct Case {
        double az, alt;
        Heading kind;
    };
    for (const Case& c : {Case{0, 0, Heading::Absolute}, Case{90, 0, Heading::Absolute}, Case{200, 30, Heading::Absolute},
                          Case{315, -20, Heading::Absolute}, Case{45, 75, Heading::Absolute}, Case{0, 0, Heading::Compass},
                          Case{135, 40, Heading::Compass}, Case{270, -45, Heading::Compass}}) {
        Direction got = cameraFacing(p.attitude(facing(c.az, c.alt, d, c.kind)));
        EXPECT_TRUE(p.pointing());
        EXPECT_LT(azDiff(got.az, c.az), 0.01) << "az " << c.az << " alt " << c.alt << " kind " << int(c.kind) << ": " << got.az;
        EXPECT_NEAR(got.alt, c.alt, 0.01) << "az " << c.az << " alt " << c.alt;
        // Not rolled: the screen's top is up in the sky.
        EXPECT_GT(got.up.y, 0.2f) << "az " << c.az << " alt " << c.alt;
    }
}

TEST(PointingTest, TurningTheScreenKeepsWhereTheBackFaces) {
    Pointing p;
    p.setSmoothing(false);
    p.placeSetting("-33.87 151.21", kYear);
    for (double angle : {90.0, 180.0, 270.0}) {
        OrientationReading r = facing(120, 25, p.declinationDeg(), Heading::Absolute);
        r.gamma = 10;
        Direction upright = cameraFacing(p.attitude(r));
        r.screenAngle = angle;
        Direction turned = cameraFacing(p.attitude(r));
        EXPECT_LT(azDiff(turned.az, upright.az), 0.01) << angle;
        EXPECT_NEAR(turned.alt, upright.alt, 0.01) << angle;
    }
}

TEST(PointingTest, WithoutPlaceOrCompassTheGyroscopeModeIsAsBefore) {
    OrientationReading r = facing(200, 30, 0, Heading::Absolute);
    r.gamma = 7;
    r.screenAngle = 90;
    const Quat raw = deviceAttitude(r.alpha, r.beta, r.gamma, r.screenAngle);
    auto same = [](Quat a, Quat b) {
        return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) + std::abs(a.w - b.w) < 1e-6f;
    };
    Pointing p;
    EXPECT_TRUE(same(p.attitude(r), raw)) << "no place";
    EXPECT_FALSE(p.pointing());
    p.placeSetting("52.52 13.405", kYear);
    r.heading = Heading::Relative;
    EXPECT_TRUE(same(p.attitude(r), raw)) << "relative readings";
    EXPECT_FALSE(p.pointing());
    p.placeSetting("none", kYear);
    r.heading = Heading::Absolute;
    EXPECT_TRUE(same(p.attitude(r), raw)) << "place forgotten";
}

TEST(PointingTest, SmoothingStillsJitterAndCanBeSwitchedOff) {
    for (bool smooth : {true, false}) {
        Pointing p;
        p.setSmoothing(smooth);
        p.placeSetting("52.52 13.405", kYear);
        const double d = p.declinationDeg();
        OrientationReading r = facing(100, 20, d, Heading::Absolute);
        r.timeSeconds = 1;
        Direction first = cameraFacing(p.attitude(r));
        EXPECT_LT(azDiff(first.az, 100), 0.01) << "the first reading is taken as it comes";
        // A jitter of one degree, a frame later.
        r = facing(101, 20, d, Heading::Absolute);
        r.timeSeconds = 1 + 1.0 / 60;
        Direction next = cameraFacing(p.attitude(r));
        if (smooth) EXPECT_LT(azDiff(next.az, 100), 0.2) << next.az;
        else EXPECT_LT(azDiff(next.az, 101), 0.01) << next.az;
    }
}

}  // namespace
}  // namespace asterism::web
