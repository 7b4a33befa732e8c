// The astronomy's calendar, worked examples of its theories, bad input and the
// places where formulas break down (the poles, the zenith and the nadir).
#include "astro/astro.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace astro = asterism::astro;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDeg = 3.14159265358979323846 / 180.0;

}  // namespace

TEST(AstroTime, JulianDaysOfKnownDatesAndBack) {
    struct Case {
        astro::CivilTime t;
        double jd;
    };
    const Case cases[] = {
        {{2000, 1, 1, 12, 0, 0}, 2451545.0},
        {{1987, 1, 27, 0, 0, 0}, 2446822.5},
        {{1987, 6, 19, 12, 0, 0}, 2446966.0},
        {{1988, 1, 27, 0, 0, 0}, 2447187.5},
        {{1900, 1, 1, 0, 0, 0}, 2415020.5},
        {{1957, 10, 4, 19, 26, 24}, 2436116.31},
        {{1800, 1, 1, 0, 0, 0}, 2378496.5},
        {{2200, 12, 31, 23, 59, 59}, 2524958.49998843},
        {{2024, 2, 29, 6, 30, 15.5}, 2460369.771012731},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(astro::julianDay(c.t), c.jd, 1e-8) << c.t.year << "-" << c.t.month << "-" << c.t.day;
        astro::CivilTime back = astro::civilFromJulianDay(c.jd);
        EXPECT_EQ(back.year, c.t.year);
        EXPECT_EQ(back.month, c.t.month);
        EXPECT_EQ(back.day, c.t.day);
        EXPECT_EQ(back.hour, c.t.hour);
        EXPECT_EQ(back.minute, c.t.minute);
        EXPECT_NEAR(back.second, c.t.second, 1e-3);
    }
    // A hair before midnight reads as the next day, not as 24:00 or 59.9999 s.
    astro::CivilTime t = astro::civilFromJulianDay(astro::julianDay({2023, 12, 31, 23, 59, 59.99996}));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    // Nonsense in, a valid date out.
    EXPECT_TRUE(astro::validDate(astro::civilFromJulianDay(kNaN)));
    EXPECT_TRUE(astro::validDate(astro::civilFromJulianDay(1e300)));
}

TEST(AstroTime, DeltaTFollowsItsPolynomialsWithoutJumps) {
    // Values of the polynomials at their own epochs.
    EXPECT_NEAR(astro::deltaT(astro::julianDay({1900, 1, 1})), -2.79, 0.1);
    EXPECT_NEAR(astro::deltaT(astro::julianDay({2000, 1, 1})), 63.86, 0.05);
    EXPECT_NEAR(astro::deltaT(astro::julianDay({1975, 1, 1})), 45.45, 0.05);
    // Consecutive days never differ by more than a few hundredths of a second,
    // across every joint of the pieces between 1800 and 2200.
    double prev = astro::deltaT(astro::julianDay({1800, 1, 1}));
    for (double jd = astro::julianDay({1800, 1, 2}); jd < astro::julianDay({2200, 12, 31}); jd += 1.0) {
        double dt = astro::deltaT(jd);
        ASSERT_LT(std::fabs(dt - prev), 0.6) << jd;
        prev = dt;
    }
    EXPECT_NEAR(astro::ttFromUt(2451545.0) - 2451545.0, 63.86 / 86400.0, 0.1 / 86400.0);
}

TEST(AstroTime, SiderealTimeAndNutationOfMeeusExamples) {
    // Meeus 12.a and 12.b: 1987 April 10, 0h and 19h21m UT.
    double jd = astro::julianDay({1987, 4, 10});
    EXPECT_NEAR(astro::greenwichMeanSidereal(jd), (13 + 10 / 60.0 + 46.3668 / 3600) * 15, 0.0005 / 240);
    EXPECT_NEAR(astro::greenwichApparentSidereal(jd), (13 + 10 / 60.0 + 46.1351 / 3600) * 15, 0.01 / 240);
    EXPECT_NEAR(astro::greenwichMeanSidereal(astro::julianDay({1987, 4, 10, 19, 21})), 128.7378734, 1e-6);
    EXPECT_NEAR(astro::localApparentSidereal(jd, -90), std::fmod(astro::greenwichApparentSidereal(jd) - 90 + 360, 360), 1e-9);
    // Meeus 22.a: 1987 April 10, 0h TD.
    astro::Nutation n = astro::nutation(2446895.5);
    EXPECT_NEAR(n.dpsi * 3600, -3.788, 0.002);
    EXPECT_NEAR(n.deps * 3600, 9.443, 0.002);
    EXPECT_NEAR(n.eps, 23 + 26 / 60.0 + 36.850 / 3600, 0.002 / 3600);
    // Sidereal time stays in [0, 360) across a day and far from J2000.
    for (double t : {2378496.5, 2451545.0, 2524958.9}) {
        for (double h = 0; h < 1; h += 0.05) {
            double g = astro::greenwichApparentSidereal(t + h);
            EXPECT_GE(g, 0);
            EXPECT_LT(g, 360);
        }
    }
}

TEST(AstroInput, PlacesAndDatesOutOfRangeAreRefused) {
    struct PlaceCase {
        astro::Place p;
        bool ok;
    };
    const PlaceCase places[] = {
        {{0, 0, 0}, true},        {{90, 180, 0}, true},   {{-90, -180, 10000}, true}, {{51.5, -0.1, -500}, true},
        {{90.0001, 0, 0}, false}, {{-91, 0, 0}, false},   {{0, 180.5, 0}, false},     {{0, -181, 0}, false},
        {{0, 0, -501}, false},    {{0, 0, 10001}, false}, {{kNaN, 0, 0}, false},      {{0, kInf, 0}, false},
        {{0, 0, -kInf}, false},   {{0, 0, kNaN}, false},
    };
    for (const auto& c : places) EXPECT_EQ(astro::validPlace(c.p), c.ok) << c.p.lat << " " << c.p.lon << " " << c.p.height;

    struct DateCase {
        astro::CivilTime t;
        bool ok;
    };
    const DateCase dates[] = {
        {{2026, 12, 25, 21, 30, 0}, true}, {{1800, 1, 1, 0, 0, 0}, true},     {{2200, 12, 31, 23, 59, 59.9}, true},
        {{2000, 2, 29, 0, 0, 0}, true},    {{1900, 2, 29, 0, 0, 0}, false},   {{2023, 2, 29, 0, 0, 0}, false},
        {{2023, 4, 31, 0, 0, 0}, false},   {{1799, 12, 31, 0, 0, 0}, false},  {{2201, 1, 1, 0, 0, 0}, false},
        {{2023, 0, 1, 0, 0, 0}, false},    {{2023, 13, 1, 0, 0, 0}, false},   {{2023, 1, 0, 0, 0, 0}, false},
        {{2023, 1, 1, 24, 0, 0}, false},   {{2023, 1, 1, -1, 0, 0}, false},   {{2023, 1, 1, 0, 60, 0}, false},
        {{2023, 1, 1, 0, 0, 60}, false},   {{2023, 1, 1, 0, 0, -0.5}, false}, {{2023, 1, 1, 0, 0, kNaN}, false},
        {{2023, 1, 1, 0, 0, kInf}, false},
    };
    for (const auto& c : dates)
        EXPECT_EQ(astro::validDate(c.t), c.ok)
            << c.t.year << "-" << c.t.month << "-" << c.t.day << " " << c.t.hour << ":" << c.t.minute << ":" << c.t.second;
}

TEST(AstroInput, NoNaNAtThePolesTheZenithAndTheNadir) {
    const astro::Place places[] = {{90, 0, 0}, {-90, 180, 2835}, {90, -180, 10000}, {0, 0, -500}, {-90, -180, 0}};
    const double dates[] = {astro::julianDay({1800, 1, 1}), astro::julianDay({2026, 6, 21, 12}),
                            astro::julianDay({2200, 12, 31, 23, 59})};
    auto finite = [](double x) { return std::isfinite(x); };
    for (const auto& p : places) {
        for (double jd : dates) {
            for (const auto& s : astro::bodyStates(jd, p)) {
                for (double x : {s.apparent.ra, s.apparent.dec, s.apparent.distAu, s.horizontal.alt, s.horizontal.az, s.magnitude,
                                 s.phase, s.brightLimbDeg, s.angularDiameterDeg})
                    EXPECT_TRUE(finite(x)) << p.lat << " " << jd;
                EXPECT_GE(s.horizontal.alt, -90);
                EXPECT_LE(s.horizontal.alt, 90);
                EXPECT_GE(s.horizontal.az, 0);
                EXPECT_LT(s.horizontal.az, 360);
            }
            for (double x : astro::horizonFromJ2000(jd, p)) EXPECT_TRUE(finite(x));
            for (int b = 0; b < astro::kBodyCount; ++b) {
                astro::RiseSet r = astro::riseTransitSet(static_cast<astro::Body>(b), jd, p);
                for (const auto& t : {r.rise, r.set, r.transit})
                    if (t) {
                        EXPECT_TRUE(finite(*t) && *t >= jd && *t <= jd + 1);
                    }
            }
            if (std::fabs(p.lat) == 90) {
                astro::RiseSet star = astro::riseTransitSetStar({37.95, 89.26, 0}, jd, p);
                EXPECT_EQ(star.kind, p.lat > 0 ? astro::Daily::AlwaysUp : astro::Daily::NeverUp) << "Polaris";
            }
        }
    }
    // The zenith and the nadir themselves, and the celestial poles.
    for (double dec : {90.0, -90.0, 89.9999999}) {
        astro::Horizontal h = astro::horizontalFromEquatorial({123, dec, 0}, 10, dec);
        EXPECT_NEAR(h.alt, 90, 1e-6);
        EXPECT_TRUE(finite(h.az));
        h = astro::horizontalFromEquatorial({123, -dec, 0}, 10, dec);
        EXPECT_NEAR(h.alt, -90, 1e-6);
        astro::Equatorial a = astro::apparentFromJ2000({0, dec, 0}, 2460000.5);
        EXPECT_TRUE(finite(a.ra) && finite(a.dec));
    }
    // Refraction is finite, never negative, fades to nothing at the zenith and
    // at the nadir, and bends most at the horizon.
    double previous = astro::refraction(-90);
    EXPECT_EQ(previous, 0);
    double most = 0;
    for (double h = -90; h <= 90; h += 0.05) {
        double r = astro::refraction(h);
        ASSERT_TRUE(finite(r)) << h;
        ASSERT_GE(r, 0) << h;
        ASSERT_LT(std::fabs(r - previous), 0.02) << "a jump at " << h;
        if (h >= -1) {
            ASSERT_LE(r, previous + 1e-12) << "rises above the horizon at " << h;
        }
        most = std::max(most, r);
        previous = r;
    }
    EXPECT_NEAR(astro::refraction(90), 0, 1e-9);
    EXPECT_NEAR(astro::refraction(0), 28.98 / 60, 0.5 / 60);       // 29' at the true horizon
    EXPECT_NEAR(astro::refraction(-0.5667), 34.5 / 60, 0.5 / 60);  // lifts it to the apparent one
    EXPECT_NEAR(astro::refraction(45), 0.99 / 60, 0.05 / 60);
    EXPECT_TRUE(finite(astro::refraction(kNaN)));
    // Thinner air on a high site bends less: the standard atmosphere's density.
    EXPECT_DOUBLE_EQ(astro::airDensityRatio(0), 1);
    EXPECT_NEAR(astro::airDensityRatio(4000), 0.669, 0.002);
    EXPECT_NEAR(astro::airDensityRatio(10000), 0.337, 0.002);
    EXPECT_GT(astro::airDensityRatio(-500), 1);
    EXPECT_EQ(astro::airDensityRatio(kNaN), 1);
    EXPECT_NEAR(astro::refraction(0, 4000), astro::refraction(0) * 0.669, 0.002);
}

// What is seen at an apparent altitude is found where the air lifted it from:
// the inverse undoes the bending to well under a pixel of any view, across
// the horizon's clamp at -1 degree and up to the zenith, at the sea and high up.
TEST(AstroFrames, UnrefractedUndoesTheBending) {
    for (double height : {0.0, 40.0, 2400.0, 4200.0}) {
        double worst = 0;
        for (double h = -2; h <= 90; h += 0.01) {
            const double seen = h + astro::refraction(h, height);
            ASSERT_GE(seen, h) << height << " m, " << h;
            worst = std::max(worst, std::fabs(astro::unrefracted(seen, height) - h));
        }
        EXPECT_LT(worst, 1e-9) << "at " << height << " m";
    }
    // The horizon one sees (apparent 0) lies some 34' below it at sea level,
    // less high up; the zenith stays put; no number in, none out.
    EXPECT_NEAR(astro::unrefracted(0, 0), -0.5667, 0.02);
    EXPECT_GT(astro::unrefracted(0, 4200), astro::unrefracted(0, 0));
    EXPECT_NEAR(astro::unrefracted(90, 0), 90, 1e-12);
    EXPECT_TRUE(std::isnan(astro::unrefracted(kNaN, 0)));
}

TEST(AstroFrames, OneMatrixTurnsTheSkyIntoTheHorizonFrame) {
    const double jd = astro::julianDay({2026, 12, 25, 21, 30});
    const astro::Place places[] = {{51.4769, 0, 46}, {-33.87, 151.21, 40}, {90, 0, 0}, {-77.84, 166.69, 10}};
    const astro::Equatorial stars[] = {
        {101.287, -16.716, 0}, {279.235, 38.784, 0}, {37.95, 89.26, 0}, {186.65, -63.10, 0}, {0, 0, 0}};
    for (const auto& p : places) {
        astro::Mat3 m = astro::horizonFromJ2000(jd, p);
        // Orthogonal, and mirrored: the scene's frame is left-handed.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double d = m[i * 3] * m[j * 3] + m[i * 3 + 1] * m[j * 3 + 1] + m[i * 3 + 2] * m[j * 3 + 2];
                EXPECT_NEAR(d, i == j ? 1 : 0, 1e-12);
            }
        double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
        EXPECT_NEAR(det, -1, 1e-12);
        double lst = astro::localApparentSidereal(jd, p.lon);
        for (const auto& s : stars) {
            double x = std::cos(s.dec * kDeg) * std::cos(s.ra * kDeg), y = std::cos(s.dec * kDeg) * std::sin(s.ra * kDeg),
                   z = std::sin(s.dec * kDeg);
            double east = m[0] * x + m[1] * y + m[2] * z, up = m[3] * x + m[4] * y + m[5] * z,
                   north = m[6] * x + m[7] * y + m[8] * z;
            astro::Horizontal h = astro::horizontalFromEquatorial(astro::apparentFromJ2000(s, astro::ttFromUt(jd)), lst, p.lat);
            // The matrix leaves out only the annual aberration (at most 20.5").
            double ex = std::cos(h.alt * kDeg) * std::sin(h.az * kDeg), ey = std::sin(h.alt * kDeg),
                   ez = std::cos(h.alt * kDeg) * std::cos(h.az * kDeg);
            double gap = std::acos(std::min(1.0, east * ex + up * ey + north * ez)) / kDeg * 3600;
            EXPECT_LT(gap, 21.0) << s.ra << " from " << p.lat;
        }
    }
    // The point of date overhead is at +y.
    astro::Place place{40, -75, 0};
    astro::Mat3 m = astro::horizonFromJ2000(jd, place);
    astro::Mat3 pn = astro::precessionNutation(astro::ttFromUt(jd));
    double lst = astro::localApparentSidereal(jd, place.lon);
    double v[3] = {std::cos(40 * kDeg) * std::cos(lst * kDeg), std::cos(40 * kDeg) * std::sin(lst * kDeg), std::sin(40 * kDeg)};
    // Back from the true equator of date to J2000 with the transpose.
    double j[3];
    for (int i = 0; i < 3; ++i) j[i] = pn[i] * v[0] + pn[3 + i] * v[1] + pn[6 + i] * v[2];
    EXPECT_NEAR(m[3] * j[0] + m[4] * j[1] + m[5] * j[2], 1.0, 1e-12);
}

TEST(AstroBodies, NamesAndSoundDailyAnswersAtThePoles) {
    for (int b = 0; b < astro::kBodyCount; ++b) {
        auto body = static_cast<astro::Body>(b);
        EXPECT_EQ(astro::bodyFromName(astro::bodyName(body)), body);
    }
    EXPECT_FALSE(astro::bodyFromName("sun"));
    EXPECT_FALSE(astro::bodyFromName("Pluto"));
    EXPECT_FALSE(astro::bodyFromName(""));

    struct Case {
        astro::Place place;
        astro::CivilTime when;
        astro::Daily sun, civil;
    };
    const Case cases[] = {
        {{90, 0, 0}, {2026, 6, 21}, astro::Daily::AlwaysUp, astro::Daily::AlwaysUp},
        {{90, 0, 0}, {2026, 12, 21}, astro::Daily::NeverUp, astro::Daily::NeverUp},
        {{-90, 0, 2835}, {2026, 6, 21}, astro::Daily::NeverUp, astro::Daily::NeverUp},
        {{-90, 0, 2835}, {2026, 12, 21}, astro::Daily::AlwaysUp, astro::Daily::AlwaysUp},
        // Polar night with a civil twilight at noon; a midsummer night that
        // never gets darker than civil twilight.
        {{69.65, 18.96, 10}, {2026, 12, 21}, astro::Daily::NeverUp, astro::Daily::Normal},
        {{69.65, 18.96, 10}, {2026, 6, 21}, astro::Daily::AlwaysUp, astro::Daily::AlwaysUp},
        {{63.43, 10.39, 10}, {2026, 6, 21}, astro::Daily::Normal, astro::Daily::AlwaysUp},
        {{1.35, 103.82, 15}, {2026, 6, 21}, astro::Daily::Normal, astro::Daily::Normal},
    };
    for (const auto& c : cases) {
        double jd = astro::julianDay(c.when);
        astro::RiseSet sun = astro::riseTransitSet(astro::Body::Sun, jd, c.place);
        astro::RiseSet civil = astro::twilight(astro::Twilight::Civil, jd, c.place);
        EXPECT_EQ(sun.kind, c.sun) << c.place.lat << " " << c.when.month;
        EXPECT_EQ(civil.kind, c.civil) << c.place.lat << " " << c.when.month;
        EXPECT_TRUE(sun.transit) << "the Sun culminates daily, up or not";
        if (sun.kind == astro::Daily::Normal) {
            EXPECT_TRUE(sun.rise && sun.set);
        }
    }
}
