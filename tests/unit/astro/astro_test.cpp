// The positional astronomy against an independent reference
// (tests/unit/astro/reference.json, written by tools/astro-oracle/make_reference.mjs
// from another astronomy package), plus its calendar, bad input and edge cases.
#include "astro/astro.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>

namespace astro = asterism::astro;
using nlohmann::json;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

const json& reference() {
    static const json j = [] {
        std::ifstream in(ASTERISM_ASTRO_REFERENCE);
        return json::parse(in);
    }();
    return j;
}

astro::Place placeAt(int i) {
    const json& p = reference()["places"][i];
    return {p["lat"].get<double>(), p["lon"].get<double>(), p["height"].get<double>()};
}

// Angle between two directions given as (longitude, latitude) pairs, arcseconds.
double separation(double lon1, double lat1, double lon2, double lat2) {
    double a1 = lon1 * kDeg, b1 = lat1 * kDeg, a2 = lon2 * kDeg, b2 = lat2 * kDeg;
    double x = std::cos(b1) * std::cos(a1) - std::cos(b2) * std::cos(a2);
    double y = std::cos(b1) * std::sin(a1) - std::cos(b2) * std::sin(a2);
    double z = std::sin(b1) - std::sin(b2);
    double chord = std::sqrt(x * x + y * y + z * z);
    return 2.0 * std::asin(std::min(1.0, chord / 2.0)) / kDeg * 3600.0;
}

// Worst error per name, printed at the end of a test so a run shows the figures.
struct Worst {
    std::map<std::string, double> value;
    void note(const std::string& name, double v) {
        double& w = value[name];
        if (v > w) w = v;
    }
    void print(const char* what, const char* unit) const {
        for (const auto& [name, v] : value) std::printf("  worst %s %-10s %8.2f %s\n", what, name.c_str(), v, unit);
    }
};

bool polar(const astro::Place& p) { return std::fabs(p.lat) > 66.0; }

// The altitude of the centre at which a body rises or sets (see riseTransitSet).
double eventAltitude(astro::Body b, double jd, const astro::Place& place) {
    double horizon = -34.0 / 60 * astro::airDensityRatio(place.height);
    if (b != astro::Body::Sun && b != astro::Body::Moon) return horizon;
    return horizon - astro::bodyState(b, jd, place).angularDiameterDeg / 2;
}

// The geometric topocentric altitude of a body (no refraction).
double geometricAltitude(astro::Body b, double jd, const astro::Place& place) {
    astro::BodyState s = astro::bodyState(b, jd, place);
    return astro::horizontalFromEquatorial(s.apparent, astro::localApparentSidereal(jd, place.lon), place.lat).alt;
}

}  // namespace

TEST(AstroReference, BodiesGeocentricAndTopocentricAgreeWithTheOracle) {
    Worst geo, topo, horizon;
    for (const json& d : reference()["dates"]) {
        double jd = d["jdUt"];
        for (int b = 0; b < astro::kBodyCount; ++b) {
            auto body = static_cast<astro::Body>(b);
            std::string name(astro::bodyName(body));
            const json& g = d["geocentric"][name];
            astro::Equatorial eq = astro::geocentricApparent(body, jd);
            geo.note(name, separation(eq.ra, eq.dec, g[0], g[1]));
            // The oracle's light-time is barycentric, ours heliocentric: 0.005 AU at Neptune.
            EXPECT_NEAR(eq.distAu, g[2].get<double>(), 2e-4 * g[2].get<double>()) << name << " at " << jd;
        }
        for (const json& row : d["topocentric"]) {
            astro::Place place = placeAt(row["place"]);
            auto states = astro::bodyStates(jd, place);
            for (int b = 0; b < astro::kBodyCount; ++b) {
                auto body = static_cast<astro::Body>(b);
                std::string name(astro::bodyName(body));
                const json& r = row["bodies"][name];
                const astro::BodyState& s = states[b];
                topo.note(name, separation(s.apparent.ra, s.apparent.dec, r["ra"], r["dec"]));
                // The geometric horizon place (no refraction), then the refracted altitude.
                double lst = astro::localApparentSidereal(jd, place.lon);
                astro::Horizontal h = astro::horizontalFromEquatorial(s.apparent, lst, place.lat);
                horizon.note(name, separation(h.az, h.alt, r["az"], r["alt"]));
                if (r["alt"].get<double>() > 0.5) {
                    // The oracle's refraction is for sea level; ours thins with the air.
                    double lift = (r["altRefracted"].get<double>() - r["alt"].get<double>()) *
                                  astro::airDensityRatio(place.height);
                    EXPECT_NEAR(s.horizontal.alt, r["alt"].get<double>() + lift, 0.5 / 60)
                        << name << " at " << jd << " place " << row["place"];
                }
                // bodyState gives what bodyStates gives.
                astro::BodyState one = astro::bodyState(body, jd, place);
                EXPECT_DOUBLE_EQ(one.apparent.ra, s.apparent.ra);
                EXPECT_DOUBLE_EQ(one.horizontal.alt, s.horizontal.alt);
            }
        }
    }
    geo.print("geocentric", "arcsec");
    topo.print("topocentric", "arcsec");
    horizon.print("alt/az", "arcsec");
    for (const auto* table : {&geo, &topo, &horizon})
        for (const auto& [name, v] : table->value) EXPECT_LT(v, name == "Moon" ? 120.0 : 60.0) << name;
}

TEST(AstroReference, SiderealTimeAgreesWithinATenthOfASecond) {
    double worst = 0;
    for (const json& d : reference()["dates"]) {
        double mine = astro::greenwichApparentSidereal(d["jdUt"]) / 15.0;
        double diff = std::remainder(mine - d["gastHours"].get<double>(), 24.0) * 3600.0;
        worst = std::max(worst, std::fabs(diff));
    }
    std::printf("  worst sidereal time %.4f s\n", worst);
    EXPECT_LT(worst, 0.1);
}

TEST(AstroReference, StarsFromJ2000ToTheirApparentPlace) {
    Worst w;
    for (const json& s : reference()["stars"]) {
        astro::Equatorial j2000{s["ra"], s["dec"], 0};
        for (const json& a : s["apparent"]) {
            astro::Equatorial eq = astro::apparentFromJ2000(j2000, astro::ttFromUt(a[0]));
            w.note(s["name"], separation(eq.ra, eq.dec, a[1], a[2]));
        }
    }
    w.print("star", "arcsec");
    for (const auto& [name, v] : w.value) EXPECT_LT(v, 60.0) << name;
}

TEST(AstroReference, MagnitudesAndPhases) {
    Worst mag, phase;
    for (const json& d : reference()["dates"]) {
        double jd = d["jdUt"];
        astro::BodyState sun = astro::bodyState(astro::Body::Sun, jd, astro::Place{});
        EXPECT_NEAR(sun.magnitude, d["magnitude"]["Sun"].get<double>(), 0.05);
        for (int b = 1; b < astro::kBodyCount; ++b) {
            auto body = static_cast<astro::Body>(b);
            std::string name(astro::bodyName(body));
            astro::BodyState s = astro::bodyState(body, jd, astro::Place{});
            double k = d["phase"][name];
            phase.note(name, std::fabs(astro::illuminatedFraction(body, jd) - k));
            // A thin crescent of Venus is beyond the oracle's older fit.
            if (k > 0.05) mag.note(name, std::fabs(s.magnitude - d["magnitude"][name].get<double>()));
            EXPECT_NEAR(s.phase, astro::illuminatedFraction(body, jd), 0.01) << name;
        }
    }
    mag.print("magnitude", "mag");
    phase.print("phase", "");
    for (const auto& [name, v] : phase.value) EXPECT_LT(v, 0.005) << name;
    // The laws differ between the two (the oracle's are older fits): the
    // planets agree to a few tenths, the Moon's phase law more loosely.
    for (const auto& [name, v] : mag.value) EXPECT_LT(v, name == "Moon" ? 0.6 : 0.3) << name;
}

namespace {

// Compares one event with the oracle's; the oracle searches the same 24 h.
void checkEvent(Worst& w, const std::string& name, const std::optional<double>& mine, const json& theirs, double from,
                bool isPolar, const std::string& where) {
    if (theirs.is_null()) {
        // Near the window's end the two may fall either side of it.
        if (mine) {
            EXPECT_GT(*mine - from, 1.0 - 5.0 / 1440) << name << " " << where;
        }
        return;
    }
    double t = theirs;
    if (!mine) {
        EXPECT_GT(t - from, 1.0 - 5.0 / 1440) << name << " " << where << " oracle at " << t;
        return;
    }
    double minutes = std::fabs(*mine - t) * 1440.0;
    if (!isPolar) {
        w.note(name, minutes);
        EXPECT_LT(minutes, 2.0) << name << " " << where;
    } else {
        // Near the poles a body skims the horizon, so that an arcsecond of
        // altitude moves the event by seconds to minutes.
        w.note(name + " (polar)", minutes);
        EXPECT_LT(minutes, 10.0) << name << " " << where;
    }
}

}  // namespace

TEST(AstroReference, RiseTransitSetAndTwilight) {
    Worst w;
    for (const json& d : reference()["dates"]) {
        double from = d["jdUt"];
        for (const json& row : d["topocentric"]) {
            astro::Place place = placeAt(row["place"]);
            bool isPolar = polar(place);
            std::string where = std::string(reference()["places"][row["place"].get<int>()]["name"]) + " " + std::to_string(from);
            for (const auto& [name, ev] : row["events"].items()) {
                astro::Body body = *astro::bodyFromName(name);
                astro::RiseSet r = astro::riseTransitSet(body, from, place);
                checkEvent(w, name + " rise", r.rise, ev["rise"], from, isPolar, where);
                checkEvent(w, name + " set", r.set, ev["set"], from, isPolar, where);
                checkEvent(w, name + " transit", r.transit, ev["transit"], from, isPolar, where);
                double h0 = eventAltitude(body, from, place);
                double start = ev["altitudeAtStart"];
                if (ev["rise"].is_null() && ev["set"].is_null() && std::fabs(start - h0) > 0.1) {
                    // No event all day: up or down as the body stands at the start.
                    EXPECT_EQ(r.kind, start > h0 ? astro::Daily::AlwaysUp : astro::Daily::NeverUp) << name << " " << where;
                }
                if (r.kind != astro::Daily::Normal) {
                    EXPECT_FALSE(r.rise) << name << " " << where;
                    EXPECT_FALSE(r.set) << name << " " << where;
                    EXPECT_EQ(r.kind == astro::Daily::AlwaysUp, geometricAltitude(body, from, place) > h0);
                }
                // Every event found is a real crossing of the event's altitude,
                // the poles included.
                for (const auto& [t, rising] : {std::pair{r.rise, true}, std::pair{r.set, false}}) {
                    if (!t) continue;
                    EXPECT_NEAR(geometricAltitude(body, *t, place), eventAltitude(body, *t, place), 1.0 / 60)
                        << name << " " << where;
                    double before = geometricAltitude(body, *t - 0.01, place), after = geometricAltitude(body, *t + 0.01, place);
                    EXPECT_EQ(after > before, rising) << name << " " << where;
                }
            }
            for (const auto& [kind, ev] : row["twilight"].items()) {
                astro::Twilight k = kind == "civil"      ? astro::Twilight::Civil
                                    : kind == "nautical" ? astro::Twilight::Nautical
                                                         : astro::Twilight::Astronomical;
                astro::RiseSet r = astro::twilight(k, from, place);
                checkEvent(w, kind + " dawn", r.rise, ev["dawn"], from, isPolar, where);
                checkEvent(w, kind + " dusk", r.set, ev["dusk"], from, isPolar, where);
            }
        }
    }
    w.print("event", "min");
}
