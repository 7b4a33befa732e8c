// The time panel's times of the sky: in order, within the day asked for,
// and nights without twilight's end shown as such.
#include "web/sky_times.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace asterism::web {
namespace {

constexpr double kHour = 3600000.0;

TEST(SkyTimesTest, BerlinInAprilInOrder) {
    // 21 April 2026, local midnight in Berlin (UTC+2) = 20 April 22:00 UTC.
    const double dayStart = 1776722400000.0;  // 2026-04-20T22:00:00Z
    const auto j = nlohmann::json::parse(
        skyTimesJson(astro::Body::Sun, dayStart, dayStart + 12 * kHour, dayStart + 12 * kHour, {52.52, 13.405, 34}));
    EXPECT_EQ(j["body"], "Sun");
    EXPECT_EQ(j["kind"], "normal");
    const double rise = j["rise"], transit = j["transit"], set = j["set"];
    EXPECT_LT(dayStart, rise);
    EXPECT_LT(rise, transit);
    EXPECT_LT(transit, set);
    EXPECT_LT(set, dayStart + 24 * kHour);
    // Sunrise about 05:58 and sunset about 20:16 local time, within a few minutes.
    EXPECT_NEAR((rise - dayStart) / kHour, 5.97, 0.1);
    EXPECT_NEAR((set - dayStart) / kHour, 20.27, 0.1);
    double lastDusk = set, firstDawn = dayStart + 48 * kHour;
    for (const char* kind : {"civil", "nautical", "astronomical"}) {
        const double dusk = j["twilight"][kind][0], dawn = j["twilight"][kind][1];
        EXPECT_GT(dusk, lastDusk) << kind;
        EXPECT_LT(dawn, firstDawn) << kind;
        EXPECT_LT(dusk, dawn) << kind;
        lastDusk = dusk;
        firstDawn = dawn;
    }
}

// After midnight the night in progress is the one begun at last evening's
// dusk, until its dawn; from then on, the coming night's. Berlin, 22 April
// 2026 (UTC+2): astronomical dusk on the 21st about 22:36, dawn about 03:34,
// civil dawn about 05:20.
TEST(SkyTimesTest, AfterMidnightTheNightInProgress) {
    const double dayStart = 1776808800000.0;  // 2026-04-21T22:00:00Z, local midnight of the 22nd
    const double noon = dayStart + 12 * kHour;
    const astro::Place berlin{52.52, 13.405, 34};
    auto at = [&](double localHours) {
        return nlohmann::json::parse(skyTimesJson(astro::Body::Sun, dayStart, noon, dayStart + localHours * kHour, berlin));
    };
    struct Case {
        double localHours;
        const char* night;
        double astronomicalDusk;  // local hours from the day's midnight
    };
    const Case cases[] = {
        {1.5, "now", 22.6 - 24},  // 01:30: last evening's dusk, this morning's dawn
        {4.5, "now", 22.6 - 24},  // the astronomical night over, civil dawn to come
        {6.0, "tonight", 22.65},  // after civil dawn: the coming night
        {13.0, "tonight", 22.65}, {23.0, "tonight", 22.65},
    };
    for (const Case& c : cases) {
        const auto j = at(c.localHours);
        EXPECT_EQ(j["night"], c.night) << c.localHours;
        const double dusk = j["twilight"]["astronomical"][0], dawn = j["twilight"]["astronomical"][1];
        EXPECT_NEAR((dusk - dayStart) / kHour, c.astronomicalDusk, 0.15) << c.localHours;
        EXPECT_LT(dusk, dawn) << c.localHours;
        if (std::string(c.night) == "now") {
            EXPECT_LT(dusk, dayStart + c.localHours * kHour) << c.localHours;
            EXPECT_GT(double(j["twilight"]["civil"][1]), dayStart + c.localHours * kHour) << c.localHours;
        }
    }
    // Where the night has no twilight's end (the far north in June), the
    // coming night is shown as before.
    const double june = 1781992800000.0;  // 2026-06-20T22:00:00Z
    const auto north = nlohmann::json::parse(
        skyTimesJson(astro::Body::Sun, june, june + 12 * kHour, june + 1.5 * kHour, {78.22, 15.65, 0}));
    EXPECT_EQ(north["night"], "tonight");
    EXPECT_TRUE(north["twilight"]["civil"][0].is_null());
}

TEST(SkyTimesTest, MidsummerNightWithoutDarkness) {
    // 21 June 2026 in Berlin: the Sun never gets 18 degrees down.
    const double dayStart = 1781992800000.0;  // 2026-06-20T22:00:00Z
    const auto j = nlohmann::json::parse(
        skyTimesJson(astro::Body::Sun, dayStart, dayStart + 12 * kHour, dayStart + 12 * kHour, {52.52, 13.405, 0}));
    EXPECT_TRUE(j["twilight"]["astronomical"][0].is_null());
    EXPECT_FALSE(j["twilight"]["civil"][0].is_null());
    // In the far north the Sun does not set at all.
    const auto north = nlohmann::json::parse(
        skyTimesJson(astro::Body::Sun, dayStart, dayStart + 12 * kHour, dayStart + 12 * kHour, {78.22, 15.65, 0}));
    EXPECT_EQ(north["kind"], "always up");
    EXPECT_TRUE(north["set"].is_null());
}

}  // namespace
}  // namespace asterism::web
