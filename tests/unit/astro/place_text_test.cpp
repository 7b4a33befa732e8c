// Typed coordinates: the ways people write them, and clear refusals.
#include "astro/place_text.hpp"

#include <gtest/gtest.h>

namespace astro = asterism::astro;

// Feeds parsePlace one table of texts it must read and one of texts it must refuse. This test
// compares the parsed latitude, longitude and height with the row's numbers, and the next looks
// for a fragment of the error message. No row depends on another, so rows can be added or moved
// freely.
TEST(PlaceText, ReadsTheWaysPeopleWriteCoordinates) {
    struct Case {
        const char* text;
        double lat, lon, height;
    };
    // Degrees, minutes and seconds add up before the sign is applied: 51 28 38 N is 51 + 28/60 +
    // 38/3600 = 51.47722, and 0 0 1.8 W is -0.0005. A leading minus covers the minutes too, so -33
    // 52 is -33.8667, and in -0 30 it has to survive a zero to give -0.5. The UTF-8 literals are
    // split before a digit because a \x escape swallows every hex digit that follows it.
    const Case cases[] = {
        {"51.4769, -0.0005", 51.4769, -0.0005, 0},
        {"51.4769 -0.0005", 51.4769, -0.0005, 0},
        {"  51.4769;-0.0005  ", 51.4769, -0.0005, 0},
        {"51.4769 N 0.0005 W", 51.4769, -0.0005, 0},
        {"51.4769N, 0.0005W", 51.4769, -0.0005, 0},
        {"N 51.4769, W 0.0005", 51.4769, -0.0005, 0},
        {"0.0005 W 51.4769 N", 51.4769, -0.0005, 0},
        {"33.8688 s, 151.2093 e", -33.8688, 151.2093, 0},
        {"33.8688 south 151.2093 east", -33.8688, 151.2093, 0},
        {"51\xC2\xB0"
         "28\xE2\x80\xB2"
         "38\xE2\x80\xB3N 0\xC2\xB0"
         "0\xE2\x80\xB2"
         "1.8\xE2\x80\xB3W",
         51 + 28 / 60.0 + 38 / 3600.0, -1.8 / 3600.0, 0},
        {"51\xC2\xB0"
         "28'38\"N 0\xC2\xB0"
         "0'1.8\"W",
         51 + 28 / 60.0 + 38 / 3600.0, -1.8 / 3600.0, 0},
        {"51d28m38s N 0d0m1.8s W", 51 + 28 / 60.0 + 38 / 3600.0, -1.8 / 3600.0, 0},
        {"51 28 38 N 0 0 1.8 W", 51 + 28 / 60.0 + 38 / 3600.0, -1.8 / 3600.0, 0},
        {"51\xC2\xB0"
         "28.5' 0\xC2\xB0"
         "5'",
         51.475, 5 / 60.0, 0},
        {"-33 52, 151 12.5", -(33 + 52 / 60.0), 151 + 12.5 / 60, 0},
        {"-0 30, 10", -0.5, 10, 0},
        {"-33.87, 151.21, 40 m", -33.87, 151.21, 40},
        {"-33.87 151.21 40m", -33.87, 151.21, 40},
        {"19.82 N 155.47 W 4205", 19.82, -155.47, 4205},
        {"27.99, 86.93, 8848 metres", 27.99, 86.93, 8848},
        {"\xE2\x88\x92"
         "12.5, +130",
         -12.5, 130, 0},  // a typeset minus
        {"90, 180", 90, 180, 0},
        {"-90 -180", -90, -180, 0},
        {"31.5, 35.5, -430 m", 31.5, 35.5, -430},
    };
    // A refused text ends the whole test here, since its place would mean nothing to compare.
    // validPlace has to accept what the parser accepts, the exact bounds 90, 180 and -90, -180
    // included.
    for (const Case& c : cases) {
        astro::PlaceText r = astro::parsePlace(c.text);
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_NEAR(r.place.lat, c.lat, 1e-9) << c.text;
        EXPECT_NEAR(r.place.lon, c.lon, 1e-9) << c.text;
        EXPECT_NEAR(r.place.height, c.height, 1e-9) << c.text;
        EXPECT_TRUE(astro::validPlace(r.place)) << c.text;
    }
}

TEST(PlaceText, RefusesWithWhatIsWrongAndTheRange) {
    struct Case {
        const char* text;
        const char* says;
    };
    // A hemisphere letter decides which value is absent: 0.1 W is a longitude, so the latitude is
    // reported. A quoted word comes back in lower case, as Berlin does.
    const Case cases[] = {
        {"", "No coordinates"},
        {"   ", "No coordinates"},
        {"Berlin", "\"berlin\" is not a coordinate"},
        {"51.5", "No longitude"},
        {"51.5 N", "No longitude"},
        {"0.1 W", "No latitude"},
        {"95, 10", "Latitude 95 is outside -90 to 90"},
        {"-90.5 10", "Latitude -90.5 is outside -90 to 90"},
        {"10, 190", "Longitude 190 is outside -180 to 180"},
        {"100 N 10 E", "Latitude 100 is outside -90 to 90"},
        {"10, 10, 20000 m", "Height 20000 m is outside -500 to 10000 m"},
        {"10, 10, -600", "Height -600 m is outside -500 to 10000 m"},
        {"51 61 N 0 5 W", "minutes 61 must be below 60"},
        {"51 30 75 N 0 5 W", "seconds 75 must be below 60"},
        {"51.5 30 N 0 W", "only the last"},
        {"51 N 52 N", "Two latitudes"},
        {"1 E 2 W", "Two longitudes"},
        {"-33.8 S 151 E", "a minus sign and a hemisphere letter together"},
        {"51 -30 N 0 W", "only the degrees may carry a sign"},
        {"10, 20, 30, 40", "Too many values"},
        {"1 2 3 4 N 0 E", "more than degrees, minutes and seconds"},
        {"nan, 10", "\"nan\" is not a coordinate"},
        {"inf 10", "\"inf\" is not a coordinate"},
        {"1e400, 10", "Latitude 400 is outside"},  // no exponents: "1 E" and then 400
        {"1000000000000000000000000000000, 1", "is outside -90 to 90"},
        {"10, 10 @", "\"@\" is not part of a coordinate"},
        {"10 \xC2\xB0\xC2\xB0 N, 10 E", "without its number"},
        {"- , 10", "is not a number"},
        {"51\xE2\x80\xB2 N 0 E", "out of order"},
    };
    for (const Case& c : cases) {
        astro::PlaceText r = astro::parsePlace(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        // Only a fragment has to match, so the wording around it can change without touching the
        // table.
        EXPECT_NE(r.error.find(c.says), std::string::npos) << c.text << " said: " << r.error;
        // Shown as it is, a sentence: a capital first, or the typed word it quotes.
        ASSERT_FALSE(r.error.empty()) << c.text;
        // The cast matters because isupper is undefined for negative values, which a plain char
        // can hold for a UTF-8 byte.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(r.error[0])) || r.error[0] == '"') << c.text << " said: " << r.error;
    }
}
