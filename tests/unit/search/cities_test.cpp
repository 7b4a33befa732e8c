// The city table and finding a city by name as one types.
#include "search/cities.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

using asterism::City;
using asterism::CityTable;

namespace {

// The table the page fetches, read once.
const CityTable& table() {
    // Built on the first call and shared by the tests after it. If the constructor throws, the
    // static stays unset and the next call tries again.
    static const CityTable t = [] {
        // Binary mode leaves line endings to the table's own parsing. A file that can't be opened
        // yields empty text and so a table of size 0, which the size check in the first test
        // catches.
        std::ifstream in(ASTERISM_CITIES_FILE, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return CityTable(text.str());
    }();
    return t;
}

}  // namespace

TEST(Cities, TableIsWholeAndSound) {
    ASSERT_GT(table().size(), 1000u);
    std::set<std::string_view> countries;
    // Starting at the largest value lets the first row pass; after that populations may repeat but
    // never rise.
    std::uint32_t previous = UINT32_MAX;
    for (std::size_t i = 0; i < table().size(); ++i) {
        City c = table().at(i);
        EXPECT_FALSE(c.name.empty()) << i;
        EXPECT_FALSE(c.country.empty()) << c.name;
        EXPECT_NE(c.timeZone.find('/'), std::string_view::npos) << c.name << ": " << c.timeZone;
        EXPECT_LE(std::fabs(c.lat), 90) << c.name;
        EXPECT_LE(std::fabs(c.lon), 180) << c.name;
        EXPECT_LE(c.population, previous) << c.name << " out of order";
        previous = c.population;
        countries.insert(c.country);
    }
    EXPECT_GT(countries.size(), 190u);  // every country's largest city is there
    // An index equal to the size is one past the last row and gives a city with an empty name.
    EXPECT_TRUE(table().at(table().size()).name.empty());
    City paris = table().at(std::size_t(table().nearest(48.85, 2.35)));
    // The bytes C3 8E are the UTF-8 form of the accented capital I; the escape ends at the l,
    // which is no hex digit.
    EXPECT_EQ(asterism::cityLabel(paris), "Paris, \xC3\x8Ele-de-France, France");
    EXPECT_EQ(paris.timeZone, "Europe/Paris");
}

TEST(Cities, NearestCityIsTheClosestOne) {
    struct Case {
        double lat, lon;
        const char* name;
    };
    // For Suva, near longitude 178.44, the plain difference from -179.95 is about 358.4 degrees,
    // but the way across the date line is only about 1.6.
    const Case cases[] = {
        {51.48, -0.0, "London"},  {-33.87, 151.21, "Sydney"},      {40.71, -74.0, "New York"},
        {35.68, 139.76, "Tokyo"}, {-34.6, -58.38, "Buenos Aires"}, {-18.14, -179.95, "Suva"},  // across the date line
    };
    for (const Case& c : cases) {
        int i = table().nearest(c.lat, c.lon);
        // Must come before the cast below, which would turn -1 into a huge index.
        ASSERT_GE(i, 0);
        EXPECT_EQ(table().at(std::size_t(i)).name, c.name) << c.lat << " " << c.lon;
    }
    EXPECT_GE(table().nearest(90, 0), 0);
    EXPECT_GE(table().nearest(-90, 0), 0);
    // NaN compares false with everything, so no row can count as closest and the result is -1, not
    // some arbitrary city.
    EXPECT_EQ(table().nearest(NAN, 0), -1);
}

TEST(Cities, FoundByNameAsOneTypes) {
    const CityTable& finder = table();
    struct Case {
        const char* query;
        const char* first;
    };
    // Case and accents don't matter in either direction: an accented query finds a plain name, and
    // a plain query an accented one.
    const Case cases[] = {
        {"paris", "Paris"},
        {"PAR", "Paris"},  // the largest of the cities that begin so
        {"sao paulo", "Sao Paulo"},
        {"s\xC3\xA3o paulo", "Sao Paulo"},
        {"new york", "New York"},
        {"londn", "London"},  // a typo
        {"reykjavik", "Reykjav\xC3\xADk"},
        {"london", "London"},
    };
    for (const Case& c : cases) {
        std::array<int, 5> hits{};
        // Row indices go into hits, best match first, and the count comes back. Slots past n keep
        // their old values, and 0 is itself a valid row, so readers must stop at n.
        std::size_t n = finder.find(c.query, hits);
        ASSERT_GT(n, 0u) << c.query;
        EXPECT_EQ(table().at(std::size_t(hits[0])).name, c.first) << c.query;
    }
    // A province or a country finds its cities, largest first.
    std::array<int, 8> hits{};
    std::size_t n = finder.find("japan", hits);
    ASSERT_GE(n, 3u);
    EXPECT_EQ(table().at(std::size_t(hits[0])).name, "Tokyo");
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(table().at(std::size_t(hits[i])).country, "Japan");
    // Cities of one name, told apart by their provinces and countries.
    n = finder.find("newcastle", hits);
    std::set<std::string_view> provinces;
    for (std::size_t i = 0; i < n; ++i)
        if (table().at(std::size_t(hits[i])).name == "Newcastle") provinces.insert(table().at(std::size_t(hits[i])).province);
    // The set merges repeats, so this counts distinct provinces among the hits named exactly
    // Newcastle, not the hits themselves.
    EXPECT_EQ(provinces.size(), 2u);
    // The second word matches the province, which lifts the Canadian city over the larger London
    // that wins below.
    ASSERT_GT(finder.find("london ontario", hits), 0u);
    EXPECT_EQ(table().at(std::size_t(hits[0])).province, "Ontario");
    ASSERT_GT(finder.find("london", hits), 0u);
    EXPECT_EQ(table().at(std::size_t(hits[0])).country, "United Kingdom");  // the larger London first
    EXPECT_EQ(finder.find("zzqx", hits), 0u);
    EXPECT_EQ(finder.find("", hits), 0u);
}

TEST(Cities, AMalformedTableIsRefusedNamingTheLine) {
    // Packs the accepted oddities into one text: a comment, a CRLF ending, a blank line, an empty
    // province and a last line without a newline.
    const std::string good =
        "# a comment\nParis\t\xC3\x8Ele-de-France\tFrance\tEurope/Paris\t48.8667\t2.3333\t9904000\r\n\n"
        "Suva\t\tFiji\tPacific/Fiji\t-18.133\t178.4417\t175399";
    const CityTable two(good);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(asterism::cityLabel(two.at(0)), "Paris, \xC3\x8Ele-de-France, France");
    EXPECT_EQ(two.at(0).population, 9904000u);                // the CR of a CRLF line is no part of it
    EXPECT_EQ(asterism::cityLabel(two.at(1)), "Suva, Fiji");  // no newline after the last line
    EXPECT_EQ(two.at(1).timeZone, "Pacific/Fiji");
    std::array<int, 4> hits{};
    ASSERT_EQ(two.find("suva", hits), 1u);
    EXPECT_EQ(hits[0], 1);
    EXPECT_EQ(CityTable("").size(), 0u);
    EXPECT_EQ(CityTable("").nearest(0, 0), -1);

    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"# x\nParis\tIdF\tFrance\tEurope/Paris\t48.8\t2.3", "line 2: 7 tab-separated fields expected"},
        {"Paris\tIdF\tFrance\tEurope/Paris\t48.8\t2.3\t1\textra", "line 1: more than 7 fields"},
        {"Paris\tIdF\tFrance\tEurope/Paris\tnorth\t2.3\t1", "line 1: latitude \"north\" is not a number"},
        {"Paris\tIdF\tFrance\tEurope/Paris\t48.8\t2.3x\t1", "line 1: longitude \"2.3x\" is not a number"},
        {"Paris\tIdF\tFrance\tEurope/Paris\t91\t2.3\t1", "line 1: latitude outside -90..90"},
        {"Paris\tIdF\tFrance\tEurope/Paris\t48.8\t-181\t1", "line 1: longitude outside -180..180"},
        {"Paris\tIdF\tFrance\tEurope/Paris\t48.8\t2.3\t-5", "line 1: population outside"},
        {"\tIdF\tFrance\tEurope/Paris\t48.8\t2.3\t1", "line 1: no name"},
        {"Paris\tIdF\t\tEurope/Paris\t48.8\t2.3\t1", "line 1: no country"},
        {"Paris\tIdF\tFrance\tEurope/Paris\tnan\t2.3\t1", "line 1: latitude \"nan\" is not a number"},
    };
    for (const Case& c : cases) {
        try {
            CityTable t(c.text);
            // Reached only if the constructor didn't throw. It records the failure and lets the
            // remaining cases run, whereas an exception not derived from runtime_error would leave
            // the loop and fail the test.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
