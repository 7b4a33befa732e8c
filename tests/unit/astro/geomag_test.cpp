// The magnetic field against the values another implementation of the same
// model computes (tests/unit/astro/geomag_reference.json, written by
// tools/geomag/make_wmm.mjs), and the model's edges.
#include "astro/astro.hpp"
#include "astro/geomag.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>

namespace astro = asterism::astro;

TEST(Geomag, FieldAgreesWithTheReferenceImplementation) {
    std::ifstream in(ASTERISM_GEOMAG_REFERENCE);
    nlohmann::json ref = nlohmann::json::parse(in);
    ASSERT_GT(ref["cases"].size(), 10u);
    double worstDecl = 0;
    for (const auto& c : ref["cases"]) {
        astro::MagneticField f = astro::magneticField(c["lat"], c["lon"], c["km"], c["year"]);
        std::string where = c.dump();
        EXPECT_TRUE(f.withinModel) << where;
        EXPECT_NEAR(f.northNt, c["x"].get<double>(), 0.5) << where;
        EXPECT_NEAR(f.eastNt, c["y"].get<double>(), 0.5) << where;
        EXPECT_NEAR(f.downNt, c["z"].get<double>(), 0.5) << where;
        EXPECT_NEAR(f.inclinationDeg, c["incl"].get<double>(), 0.01) << where;
        double d = std::remainder(f.declinationDeg - c["decl"].get<double>(), 360.0);
        // Where the horizontal field is weak (near the magnetic poles) a
        // fraction of a nanotesla turns the needle more.
        EXPECT_LT(std::fabs(d), f.horizontalNt > 2000 ? 0.01 : 0.1) << where;
        worstDecl = std::max(worstDecl, std::fabs(d));
    }
    std::printf("  worst declination difference %.5f deg\n", worstDecl);
}

TEST(Geomag, OutsideTheModelYearsAndBadInput) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Years outside the model give the field of its nearest end, flagged.
    astro::MagneticField early = astro::magneticField(51.5, 0, 0, 2019.0);
    astro::MagneticField first = astro::magneticField(51.5, 0, 0, astro::kMagneticModelFirstYear);
    EXPECT_FALSE(early.withinModel);
    EXPECT_TRUE(first.withinModel);
    EXPECT_DOUBLE_EQ(early.declinationDeg, first.declinationDeg);
    astro::MagneticField late = astro::magneticField(51.5, 0, 0, 2031.0);
    EXPECT_FALSE(late.withinModel);
    EXPECT_DOUBLE_EQ(late.declinationDeg, astro::magneticDeclination(51.5, 0, 0, astro::kMagneticModelLastYear));
    // The field changes within the model's years.
    EXPECT_NE(first.declinationDeg, astro::magneticDeclination(51.5, 0, 0, 2029.0));

    for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
        for (const astro::MagneticField& f : {astro::magneticField(bad, 0, 0, 2026), astro::magneticField(0, bad, 0, 2026),
                                              astro::magneticField(0, 0, bad, 2026), astro::magneticField(0, 0, 0, bad)}) {
            EXPECT_FALSE(f.withinModel);
            EXPECT_EQ(f.declinationDeg, 0);
            EXPECT_EQ(f.totalNt, 0);
        }
    }
    // The geographic poles and beyond: finite, and a field of the right size.
    for (double lat : {90.0, -90.0, 95.0, -1000.0}) {
        for (double lon : {-180.0, 0.0, 77.0, 180.0}) {
            astro::MagneticField f = astro::magneticField(lat, lon, 0, 2026.5);
            EXPECT_TRUE(std::isfinite(f.declinationDeg) && std::isfinite(f.inclinationDeg)) << lat << " " << lon;
            EXPECT_GT(f.totalNt, 50000) << lat;
            EXPECT_LT(f.totalNt, 70000) << lat;
            EXPECT_GT(std::fabs(f.inclinationDeg), 70) << lat;
        }
    }
}

TEST(Geomag, DecimalYears) {
    struct Case {
        astro::CivilTime t;
        double year;
    };
    const Case cases[] = {
        {{2026, 1, 1, 0, 0, 0}, 2026.0},
        {{2026, 7, 2, 12, 0, 0}, 2026.5},
        {{2028, 7, 2, 0, 0, 0}, 2028.5},  // a leap year: 183 of 366 days
        {{2029, 12, 31, 23, 59, 59}, 2029.99999997},
    };
    for (const Case& c : cases) EXPECT_NEAR(astro::decimalYearFromJulianDay(astro::julianDay(c.t)), c.year, 1e-6) << c.t.year;
}
