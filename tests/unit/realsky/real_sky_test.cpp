// The real sky's place setting and clock, and the RealSky controller on a
// small world built in code: the turned sky against the astronomy, the
// turning between refreshes, the Moon's lit side and phase picture, the
// labels under the ground, and a world with no place left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/catalogue.hpp"
#include "app/registry.hpp"
#include "engine/local_services.hpp"
#include "realsky/place.hpp"
#include "realsky/real_sky.hpp"

using namespace asterism;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

struct PlaceCase {
    const char* text;
    bool ok;
    double lat, lon, height;
    const char* error;  // a part of the message
};

TEST(PlaceSetting, ReadsPlacesAndNamesTheValueAndRangeOfBadOnes) {
    const PlaceCase cases[] = {
        {"52.52 13.405 34", true, 52.52, 13.405, 34, ""},
        {"-33.87 151.21", true, -33.87, 151.21, 0, ""},
        {"  90 -180  ", true, 90, -180, 0, ""},
        {"78.22 15.65 -20", true, 78.22, 15.65, -20, ""},
        {"90.5 0", false, 0, 0, 0, "latitude 90.5 is outside -90 to 90 degrees"},
        {"0 -180.01", false, 0, 0, 0, "longitude -180.01 is outside -180 to 180 degrees"},
        {"nan 0", false, 0, 0, 0, "latitude \"nan\" is not a number"},
        {"10 inf", false, 0, 0, 0, "longitude \"inf\" is not a number"},
        {"1e999 0", false, 0, 0, 0, "latitude 1e999 is outside"},
        {"10 20 12000", false, 0, 0, 0, "height 12000 is outside -500 to 10000 metres"},
        {"10", false, 0, 0, 0, "needs a latitude and a longitude"},
        {"10 20 30 40", false, 0, 0, 0, "has more than LAT LON HEIGHT"},
        {"0x10 20", false, 0, 0, 0, "latitude \"0x10\" is not a number"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<astro::Place> p;
        std::string error;
        ASSERT_EQ(parsePlaceSetting(c.text, p, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_EQ(p->lat, c.lat);
        EXPECT_EQ(p->lon, c.lon);
        EXPECT_EQ(p->height, c.height);
        // What the setting stores reads back as the same place.
        std::optional<astro::Place> again;
        ASSERT_TRUE(parsePlaceSetting(placeSettingText(p), again, error));
        EXPECT_EQ(again->lat, p->lat);
        EXPECT_EQ(again->lon, p->lon);
        EXPECT_EQ(again->height, p->height);
    }
    for (const char* none : {"", "none", "  "}) {
        std::optional<astro::Place> p = astro::Place{};
        std::string error;
        EXPECT_TRUE(parsePlaceSetting(none, p, error));
        EXPECT_FALSE(p) << none;
    }
    EXPECT_EQ(placeSettingText(std::nullopt), "none");
}

TEST(PlaceSetting, LocalTimesBecomeUtcAcrossDayAndYearBoundaries) {
    struct Case {
        LocalTime local;
        astro::CivilTime utc;
    };
    const Case cases[] = {
        {{2026, 3, 20, 21, 30, 15, 250, 60}, {2026, 3, 20, 20, 30, 15.25}},
        {{2026, 1, 1, 0, 30, 0, 0, 120}, {2025, 12, 31, 22, 30, 0}},
        {{2024, 2, 28, 20, 0, 0, 0, -330}, {2024, 2, 29, 1, 30, 0}},
        {{2025, 12, 31, 23, 0, 0, 0, -90}, {2026, 1, 1, 0, 30, 0}},
        {{2026, 6, 1, 9, 30, 15, 0, 0}, {2026, 6, 1, 9, 30, 15}},
    };
    for (const Case& c : cases) {
        astro::CivilTime u = utcOf(c.local);
        SCOPED_TRACE(std::to_string(c.local.year) + "-" + std::to_string(c.local.month) + "-" + std::to_string(c.local.day));
        EXPECT_EQ(u.year, c.utc.year);
        EXPECT_EQ(u.month, c.utc.month);
        EXPECT_EQ(u.day, c.utc.day);
        EXPECT_EQ(u.hour, c.utc.hour);
        EXPECT_EQ(u.minute, c.utc.minute);
        EXPECT_DOUBLE_EQ(u.second, c.utc.second);
    }
    // J2000.0 is JD 2451545.0 (UT here).
    EXPECT_NEAR(*julianDayOf({2000, 1, 1, 13, 0, 0, 0, 60}), 2451545.0, 1e-9);
    EXPECT_FALSE(julianDayOf({1799, 12, 31, 23, 0, 0, 0, 0}));
    // The UTC date counts: just after the last year east of Greenwich is
    // still the last year in UTC, its last half hour west of it is not.
    EXPECT_TRUE(julianDayOf({astro::kLastYear + 1, 1, 1, 0, 30, 0, 0, 60}));
    EXPECT_FALSE(julianDayOf({astro::kLastYear, 12, 31, 23, 30, 0, 0, -60}));
}

// A world with the real sky's parts: a celestial root holding a few stars,
// the Sun and the Moon, a horizon, and a sky label.
struct SkyRig : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<World> world;
    RealSky* sky = nullptr;
    Object* root = nullptr;
    Object* sun = nullptr;
    Object* moon = nullptr;
    Object* label = nullptr;
    Object* horizon = nullptr;

    struct Star {
        float ra, dec;
    };
    static constexpr Star kStars[] = {
        {88.79f, 7.41f}, {279.23f, 38.78f}, {37.95f, 89.26f}, {95.99f, -52.70f}, {201.30f, -11.16f}};

    void SetUp() override {
        Services s;
        s.clock = &clock;
        world = std::make_unique<World>(appRegistry(), s);
        root = &world->createObject("Sky");
        for (const Star& st : kStars) {
            auto d = skyDirection(st.ra, st.dec);
            world->createObject("star", root).setLocalPosition(Vec3{d[0], d[1], d[2]} * 100);
        }
        label = &world->createObject("label", root);
        auto d = skyDirection(kStars[0].ra, kStars[0].dec);
        label->setLocalPosition(Vec3{d[0], d[1], d[2]} * 98);
        world->add<Label>(*label).worldSpace = true;
        Object& system = world->createObject("SolarSystem");
        sun = &world->createObject("Sun", &system);
        moon = &world->createObject("Moon", &system);
        world->add<Sprite>(*moon);
        horizon = &world->createObject("Horizon");
        horizon->setActive(false);
        Object& host = world->createObject("RealSky");
        sky = &world->add<RealSky>(host);
        sky->celestial = {root, &system};
        sky->bodies = {sun, moon};
        sky->horizon = horizon;
    }
    void start(LocalTime t) {
        clock.set(t);
        world->awakeAll();
    }
    Vec3 starWorld(int i) const { return root->children()[std::size_t(i)]->position() / 100; }
};

// Altitude and azimuth of a world direction (+y zenith, +z north, +x east).
void altAz(Vec3 v, double& alt, double& az) {
    alt = std::asin(std::clamp(double(v.y), -1.0, 1.0)) / kDeg;
    az = std::atan2(double(v.x), double(v.z)) / kDeg;
    if (az < 0) az += 360;
}

double angleBetween(Vec3 a, Vec3 b) {
    return std::acos(std::clamp(double(dot(a.normalized(), b.normalized())), -1.0, 1.0)) / kDeg;
}

TEST_F(SkyRig, WithoutAPlaceNothingTurnsOrShows) {
    start({2026, 3, 20, 21, 0, 0, 0, 60});
    for (int i = 0; i < 3; ++i) world->frame(1);
    EXPECT_EQ(root->localRotation(), Quat::identity());
    EXPECT_FALSE(horizon->activeSelf());
    EXPECT_FALSE(sun->activeSelf());
    EXPECT_EQ(sky->frame(), Quat::identity());
    // Nothing is seen through air: the classic sky is drawn and named as it lies.
    EXPECT_FALSE(world->skyAir().on);
    auto d = skyDirection(kStars[0].ra, kStars[0].dec);
    EXPECT_EQ(sky->worldDirection(kStars[0].ra, kStars[0].dec), (Vec3{d[0], d[1], d[2]}));
}

TEST_F(SkyRig, TheTurnedSkyStandsWhereTheAstronomyPutsItsStars) {
    struct Case {
        astro::Place place;
        LocalTime time;
    };
    const Case cases[] = {
        {{52.52, 13.405, 34}, {2026, 3, 20, 21, 0, 0, 0, 60}},    // mid-northern latitude
        {{-33.87, 151.21, 0}, {1905, 7, 1, 3, 0, 0, 0, 600}},     // the south, early in the range
        {{1.29, 103.85, 15}, {2099, 12, 31, 23, 59, 0, 0, 480}},  // the tropics, late in the range
        {{78.22, 15.65, 10}, {2026, 12, 21, 12, 0, 0, 0, 60}},    // beyond the polar circle
        {{-77.85, 166.67, 20}, {1960, 6, 21, 0, 0, 0, 0, 720}},   // the far south
    };
    start(cases[0].time);
    for (const Case& c : cases) {
        clock.set(c.time);
        sky->setPlace(c.place);
        const double jd = *sky->now();
        for (int i = 0; i < int(std::size(kStars)); ++i) {
            SCOPED_TRACE(std::to_string(c.place.lat) + " star " + std::to_string(i));
            astro::Equatorial eq = astro::apparentFromJ2000({kStars[i].ra, kStars[i].dec, 0}, astro::ttFromUt(jd));
            astro::Horizontal h = astro::horizontalFromEquatorial(eq, astro::localApparentSidereal(jd, c.place.lon), c.place.lat);
            double alt, az;
            altAz(starWorld(i), alt, az);
            // The one rotation leaves out the annual aberration (20 arcseconds at most).
            EXPECT_NEAR(alt, h.alt, 0.01);
            if (std::fabs(h.alt) < 89) {
                EXPECT_NEAR(std::remainder(az - h.az, 360.0) * std::cos(h.alt * kDeg), 0, 0.01);
            }
            // Where it is seen (Find, the names): lifted by the air as the bodies are.
            double seenAlt, seenAz;
            altAz(sky->worldDirection(kStars[i].ra, kStars[i].dec), seenAlt, seenAz);
            EXPECT_NEAR(seenAlt, h.alt + astro::refraction(h.alt, c.place.height), 0.01);
            EXPECT_NEAR(std::remainder(seenAz - az, 360.0) * std::cos(h.alt * kDeg), 0, 1e-3);
        }
    }
}

// The air bends the sky's roots and the star field, not the bodies, which
// are placed where they are seen, and not the ground; no place, no air.
TEST_F(SkyRig, TheAirBendsTheSkyButNotTheBodiesTwice) {
    StarField& field = world->add<StarField>(world->createObject("camera"));
    sky->stars = &field;
    start({2026, 3, 20, 21, 0, 0, 0, 60});
    sky->setPlace(astro::Place{-1.29, 36.82, 1795});
    const World::SkyAir& air = world->skyAir();
    EXPECT_TRUE(air.on);
    EXPECT_EQ(air.heightM, 1795);
    EXPECT_TRUE(world->seenThroughAir(*root->children()[0]));
    EXPECT_TRUE(world->seenThroughAir(*label));
    EXPECT_TRUE(world->seenThroughAir(static_cast<const Component&>(field)));
    for (const Object* o : {sun, moon, horizon}) EXPECT_FALSE(world->seenThroughAir(*o)) << o->name();
    sky->setPlace(std::nullopt);
    EXPECT_FALSE(world->skyAir().on);
    EXPECT_FALSE(world->seenThroughAir(*label));
}

TEST_F(SkyRig, BetweenRefreshesTheSkyTurnsAsAFreshTurnWouldPutIt) {
    start({2026, 3, 20, 21, 0, 0, 0, 60});
    sky->setPlace(astro::Place{52.52, 13.405, 34});
    Vec3 before = starWorld(0);
    // Nine and a half minutes of one-second frames: never a full refresh.
    for (int i = 0; i < 570; ++i) {
        clock.advance(1);
        world->frame(1);
    }
    Vec3 turned[std::size(kStars)];
    for (int i = 0; i < int(std::size(kStars)); ++i) turned[i] = starWorld(i);
    sky->turnTo(*sky->now());
    for (int i = 0; i < int(std::size(kStars)); ++i) EXPECT_LT(angleBetween(turned[i], starWorld(i)), 2e-3) << i;
    // 570 sidereal seconds turn the sky by 2.38 degrees about the pole.
    const Vec3 pole{0, float(std::sin(52.52 * kDeg)), float(std::cos(52.52 * kDeg))};
    auto aroundPole = [&](Vec3 v) { return (v - pole * dot(v, pole)).normalized(); };
    EXPECT_NEAR(angleBetween(aroundPole(before), aroundPole(starWorld(0))), 570 * 360.98564736629 / 86400, 0.01);
}

TEST_F(SkyRig, TheMoonsBrightLimbFacesTheSunAndItsPictureShowsThePhase) {
    start({2026, 3, 20, 21, 0, 0, 0, 60});
    for (LocalTime t : {LocalTime{2026, 3, 23, 20, 0, 0, 0, 60}, LocalTime{2026, 3, 27, 20, 0, 0, 0, 60},
                        LocalTime{2026, 4, 9, 5, 0, 0, 0, 120}, LocalTime{2026, 4, 12, 5, 0, 0, 0, 120}}) {
        clock.set(t);
        sky->setPlace(astro::Place{48.1, 11.6, 520});
        const Vec3 m = moon->position().normalized(), s = sun->position().normalized();
        const Vec3 toSun = (s - m * dot(s, m)).normalized();
        const Vec3 up = rotate(moon->rotation(), {0, 1, 0});
        SCOPED_TRACE(std::to_string(t.day));
        EXPECT_LT(angleBetween(up, toSun), 3.0);
        EXPECT_NEAR(dot(rotate(moon->rotation(), {0, 0, 1}), m), 1, 1e-5);  // the picture faces the centre
        const double k = astro::illuminatedFraction(astro::Body::Moon, *sky->now());
        char want[32];
        std::snprintf(want, sizeof want, "sky/moon-%02d.svg", int(std::lround(k * RealSky::kMoonSteps)));
        EXPECT_EQ(moon->get<Sprite>()->source, want);
    }
}

TEST_F(SkyRig, SkyLabelsUnderTheGroundAreHiddenUnlessTheGroundIsSeenThrough) {
    start({2026, 3, 20, 21, 0, 0, 0, 60});
    Label* l = label->get<Label>();
    // Betelgeuse (the label's star) is up over Berlin in a March evening and
    // down over Sydney's morning.
    sky->setPlace(astro::Place{52.52, 13.405, 34});
    EXPECT_GT(label->position().y, 0);
    EXPECT_TRUE(l->enabled());
    EXPECT_TRUE(horizon->activeSelf());
    clock.set({2026, 3, 21, 10, 0, 0, 0, 660});
    sky->setPlace(astro::Place{-33.87, 151.21, 0});
    EXPECT_LT(label->position().y, 0);
    EXPECT_FALSE(l->enabled());
    sky->SeeThroughGround();
    EXPECT_TRUE(l->enabled());
    sky->SeeThroughGround();
    EXPECT_FALSE(l->enabled());
    // No place: the fixed frame, everything shown as before.
    sky->setPlace(std::nullopt);
    EXPECT_TRUE(l->enabled());
    EXPECT_EQ(root->localRotation(), Quat::identity());
    EXPECT_FALSE(horizon->activeSelf());
}

// A name just under the horizon where the air lifts its star over it is
// shown, as the star is drawn; one farther down stays under the ground.
TEST_F(SkyRig, ANameTheAirLiftsOverTheHorizonIsShown) {
    start({2026, 3, 20, 21, 0, 0, 0, 60});
    sky->setPlace(astro::Place{52.52, 13.405, 34});
    Label* l = label->get<Label>();
    const struct {
        double alt;
        bool shown;
    } cases[] = {{2.0, true}, {-0.1, true}, {-0.5, true}, {-1.2, false}, {-2.5, false}, {-30, false}};
    for (const auto& c : cases) {
        const double a = c.alt * kDeg, z = 200 * kDeg;
        const Vec3 at = Vec3{float(std::cos(a) * std::sin(z)), float(std::sin(a)), float(std::cos(a) * std::cos(z))} * 98;
        label->setLocalPosition(rotate(inverse(root->rotation()), at));
        world->frame(0.02);
        EXPECT_EQ(l->enabled(), c.shown) << c.alt;
    }
}

TEST(SkyLight, BrightensThroughTheTwilightsAndLimitsTheStars) {
    EXPECT_EQ(RealSky::skyLight(-30), 0);
    EXPECT_EQ(RealSky::skyLight(-18), 0);
    EXPECT_EQ(RealSky::skyLight(6), 1);
    EXPECT_EQ(RealSky::skyLight(40), 1);
    float last = -1;
    for (double alt = -18; alt <= 6; alt += 1) {
        float l = RealSky::skyLight(alt);
        EXPECT_GT(l, last);
        last = l;
    }
    EXPECT_FLOAT_EQ(RealSky::limitFor(0), 6.5f);
    EXPECT_GT(RealSky::limitFor(RealSky::skyLight(-12)), 4.5f);  // nautical dusk: most stars
    EXPECT_LT(RealSky::limitFor(RealSky::skyLight(-6)), 4.0f);   // civil dusk: the bright ones
    EXPECT_LT(RealSky::limitFor(1), -1.0f);                      // day: Venus and the brightest
}

}  // namespace
