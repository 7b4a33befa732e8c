// The city table and finding a city by name as one types.
#include "search/cities.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>

using asterism::City;
using asterism::CityFinder;

TEST(Cities, TableIsWholeAndSound) {
    ASSERT_GT(asterism::cityCount(), 1000u);
    std::set<std::string_view> countries;
    std::uint32_t previous = UINT32_MAX;
    for (std::size_t i = 0; i < asterism::cityCount(); ++i) {
        City c = asterism::cityAt(i);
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
    EXPECT_TRUE(asterism::cityAt(asterism::cityCount()).name.empty());
    City paris = asterism::cityAt(std::size_t(asterism::nearestCity(48.85, 2.35)));
    EXPECT_EQ(asterism::cityLabel(paris), "Paris, \xC3\x8Ele-de-France, France");
    EXPECT_EQ(paris.timeZone, "Europe/Paris");
}

TEST(Cities, NearestCityIsTheClosestOne) {
    struct Case { double lat, lon; const char* name; };
    const Case cases[] = {
        {51.48, -0.0, "London"},       {-33.87, 151.21, "Sydney"}, {40.71, -74.0, "New York"},
        {35.68, 139.76, "Tokyo"},      {-34.6, -58.38, "Buenos Aires"},
        {-18.14, -179.95, "Suva"},     // across the date line
    };
    for (const Case& c : cases) {
        int i = asterism::nearestCity(c.lat, c.lon);
        ASSERT_GE(i, 0);
        EXPECT_EQ(asterism::cityAt(std::size_t(i)).name, c.name) << c.lat << " " << c.lon;
    }
    EXPECT_GE(asterism::nearestCity(90, 0), 0);
    EXPECT_GE(asterism::nearestCity(-90, 0), 0);
    EXPECT_EQ(asterism::nearestCity(NAN, 0), -1);
}

TEST(Cities, FoundByNameAsOneTypes) {
    const CityFinder finder;
    struct Case { const char* query; const char* first; };
    const Case cases[] = {
        {"paris", "Paris"},
        {"PAR", "Paris"},            // the largest of the cities that begin so
        {"sao paulo", "Sao Paulo"},
        {"s\xC3\xA3o paulo", "Sao Paulo"},
        {"new york", "New York"},
        {"londn", "London"},         // a typo
        {"reykjavik", "Reykjav\xC3\xADk"},
        {"london", "London"},
    };
    for (const Case& c : cases) {
        std::array<int, 5> hits{};
        std::size_t n = finder.find(c.query, hits);
        ASSERT_GT(n, 0u) << c.query;
        EXPECT_EQ(asterism::cityAt(std::size_t(hits[0])).name, c.first) << c.query;
    }
    // A province or a country finds its cities, largest first.
    std::array<int, 8> hits{};
    std::size_t n = finder.find("japan", hits);
    ASSERT_GE(n, 3u);
    EXPECT_EQ(asterism::cityAt(std::size_t(hits[0])).name, "Tokyo");
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(asterism::cityAt(std::size_t(hits[i])).country, "Japan");
    // Cities of one name, told apart by their provinces and countries.
    n = finder.find("newcastle", hits);
    std::set<std::string_view> provinces;
    for (std::size_t i = 0; i < n; ++i)
        if (asterism::cityAt(std::size_t(hits[i])).name == "Newcastle") provinces.insert(asterism::cityAt(std::size_t(hits[i])).province);
    EXPECT_EQ(provinces.size(), 2u);
    ASSERT_GT(finder.find("london ontario", hits), 0u);
    EXPECT_EQ(asterism::cityAt(std::size_t(hits[0])).province, "Ontario");
    ASSERT_GT(finder.find("london", hits), 0u);
    EXPECT_EQ(asterism::cityAt(std::size_t(hits[0])).country, "United Kingdom");  // the larger London first
    EXPECT_EQ(finder.find("zzqx", hits), 0u);
    EXPECT_EQ(finder.find("", hits), 0u);
}
