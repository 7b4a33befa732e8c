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
}

// Nights where no twilight ends. In the far north in June the Sun does not
// set: no night is in progress, and the coming one is shown. In Oulu as July
// ends (UTC+3) the night begun on the 27th stays light from sunset (22:48)
// to sunrise (04:01), while the coming one has a short civil twilight (00:56
// to 01:53 on the 29th): until that sunrise it is not the night's.
TEST(SkyTimesTest, LightNights) {
    struct Case {
        const char* where;
        astro::Place place;
        double dayStart;  // local midnight, Unix ms
        double localHours;
        const char* night;
        double civilDusk;  // local hours from the day's midnight; 0 where none ends
    };
    const astro::Place north{78.22, 15.65, 0}, oulu{65.01, 25.47, 0};
    const double june = 1781992800000.0;  // 2026-06-20T22:00:00Z, local midnight of the 21st
    const double july = 1785186000000.0;  // 2026-07-27T21:00:00Z, local midnight of the 28th in Oulu
    const Case cases[] = {
        {"the far north in June", north, june, 1.5, "tonight", 0},
        {"Oulu", oulu, july, 1.5, "now", 0},
        {"Oulu", oulu, july, 3.9, "now", 0},  // just before sunrise
        {"Oulu", oulu, july, 4.2, "tonight", 24.93},
        {"Oulu", oulu, july, 13.0, "tonight", 24.93},
    };
    for (const Case& c : cases) {
        const auto j = nlohmann::json::parse(
            skyTimesJson(astro::Body::Sun, c.dayStart, c.dayStart + 12 * kHour, c.dayStart + c.localHours * kHour, c.place));
        EXPECT_EQ(j["night"].get<std::string>(), c.night) << c.where << " at " << c.localHours;
        const auto& dusk = j["twilight"]["civil"][0];
        if (c.civilDusk == 0) {
            EXPECT_TRUE(dusk.is_null()) << c.where << " at " << c.localHours;
        } else {
            ASSERT_FALSE(dusk.is_null()) << c.where << " at " << c.localHours;
            EXPECT_NEAR((double(dusk) - c.dayStart) / kHour, c.civilDusk, 0.1) << c.where << " at " << c.localHours;
        }
    }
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
