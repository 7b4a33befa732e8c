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
    const auto j = nlohmann::json::parse(skyTimesJson(astro::Body::Sun, dayStart, dayStart + 12 * kHour, {52.52, 13.405, 34}));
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

TEST(SkyTimesTest, MidsummerNightWithoutDarkness) {
    // 21 June 2026 in Berlin: the Sun never gets 18 degrees down.
    const double dayStart = 1781992800000.0;  // 2026-06-20T22:00:00Z
    const auto j = nlohmann::json::parse(skyTimesJson(astro::Body::Sun, dayStart, dayStart + 12 * kHour, {52.52, 13.405, 0}));
    EXPECT_TRUE(j["twilight"]["astronomical"][0].is_null());
    EXPECT_FALSE(j["twilight"]["civil"][0].is_null());
    // In the far north the Sun does not set at all.
    const auto north = nlohmann::json::parse(skyTimesJson(astro::Body::Sun, dayStart, dayStart + 12 * kHour, {78.22, 15.65, 0}));
    EXPECT_EQ(north["kind"], "always up");
    EXPECT_TRUE(north["set"].is_null());
}

}  // namespace
}  // namespace asterism::web
