// Find over the app's own catalogue: which targets a typed text finds and in
// which order, and what a target's card says at a known time and place.
#include "search/find_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace asterism {
namespace {

const Catalogue& catalogue() {
    static const Catalogue cat = [] {
        std::ifstream in(ASTERISM_CATALOGUE_FILE, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        std::string error;
        auto parsed = parseCatalogue(bytes, error);
        EXPECT_TRUE(parsed.has_value()) << ASTERISM_CATALOGUE_FILE << ": " << error;
        return parsed.value_or(Catalogue{});
    }();
    return cat;
}

const FindIndex& index() {
    static const FindIndex idx(catalogue());
    return idx;
}

std::vector<std::string> found(std::string_view query) {
    std::array<int, FindIndex::kMaxResults> out{};
    const std::size_t n = index().find(query, out);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back(index().target(out[i]).name);
    return names;
}

TEST(FindIndex, HoldsEveryTargetOnce) {
    const Catalogue& cat = catalogue();
    ASSERT_EQ(cat.figures.size(), 88u);
    ASSERT_EQ(cat.deepSky.size(), 110u);
    EXPECT_EQ(index().size(), 9 + cat.figures.size() + cat.starNames.size() + cat.deepSky.size());
}

TEST(FindIndex, FindsWhatWasMeant) {
    struct Case {
        const char* query;
        const char* first;      // the best match
        const char* alsoFound;  // another result, or nullptr
    };
    const Case cases[] = {
        {"betelgeuse", "Betelgeuse", nullptr},
        {"betelguese", "Betelgeuse", nullptr},  // a swap of two letters
        {"BETEL", "Betelgeuse", nullptr},
        {"sirius", "Sirius", nullptr},
        {"mars", "Mars", nullptr},
        {"moon", "Moon", nullptr},
        {"sun", "Sun", nullptr},  // before Sunflower Galaxy
        {"ursa maj", "Ursa Major", nullptr},
        {"orion", "Orion", "M42 Orion Nebula"},
        {"andromeda", "Andromeda", "M31 Andromeda"},  // the constellation, then the galaxy
        {"m31", "M31 Andromeda", nullptr},
        {"m 42", "M42 Orion Nebula", nullptr},
        {"ngc 224", "M31 Andromeda", nullptr},  // its other catalogue's number
        {"pleiades", "M45 Pleiades", nullptr},
        {"ptolemy", "M7 Ptolemy’s Cluster", nullptr},
        {"whirlpol", "M51 Whirlpool", nullptr},  // a letter missing
    };
    for (const Case& c : cases) {
        const std::vector<std::string> names = found(c.query);
        ASSERT_FALSE(names.empty()) << c.query;
        EXPECT_EQ(names.front(), c.first) << c.query;
        if (c.alsoFound) {
            EXPECT_NE(std::find(names.begin(), names.end(), c.alsoFound), names.end()) << c.query;
        }
    }
    EXPECT_TRUE(found("qwxzyv").empty());
    EXPECT_TRUE(found("  ").empty());
}

TEST(FindIndex, NamesEachTargetOnceAndKeepsToTheRoomGiven) {
    // "M4" begins M4, M40..M49 and matches their common names' words too.
    const std::vector<std::string> names = found("m4");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(names.front(), "M4");

    std::array<int, 3> small{};
    EXPECT_EQ(index().find("m4", small), 3u);
    EXPECT_EQ(index().find("m4", std::span<int>()), 0u);
}

TEST(FindIndex, ExactNames) {
    for (const char* name : {"Orion", "Betelgeuse", "Jupiter", "M31 Andromeda", "M31"}) {
        const auto t = index().byName(name);
        ASSERT_TRUE(t.has_value()) << name;
        EXPECT_NE(index().target(*t).name.find(std::string(name).substr(0, 3)), std::string::npos) << name;
    }
    EXPECT_FALSE(index().byName("Vulcan").has_value());
}

// Minutes after midnight of an "HH:MM" text.
int minutes(const std::string& hhmm) { return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2)); }

TEST(FindCard, TellsWhatATapShows) {
    const astro::Place berlin{52.52, 13.405, 34};
    // 21 June 2026, 11:07 UTC: the Sun at its highest over Berlin.
    const double solsticeNoon = astro::julianDay({2026, 6, 21, 11, 7, 0});
    const int cest = 120;
    auto card = [&](const char* name, const std::optional<astro::Place>& place) {
        const auto t = index().byName(name);
        EXPECT_TRUE(t.has_value()) << name;
        return findCard(index(), catalogue(), t.value_or(0), solsticeNoon, place);
    };

    const FindCard sun = card("Sun", berlin);
    EXPECT_EQ(sun.kind, "The Sun");
    ASSERT_TRUE(sun.horizontal.has_value());
    EXPECT_NEAR(sun.horizontal->alt, 90 - 52.52 + 23.44, 0.3);  // the solstice's noon height
    EXPECT_NEAR(sun.horizontal->az, 180, 2);
    EXPECT_NEAR(*sun.magnitude, -26.7, 0.1);
    EXPECT_EQ(sun.distance, "1.016 AU");  // near aphelion
    const std::vector<std::string> sunLines = findCardLines(sun, cest);
    ASSERT_EQ(sunLines.size(), 5u);
    EXPECT_EQ(sunLines[0], "Sun");
    // Up at noon: sunset 21:33 tonight, then sunrise 04:43 tomorrow (local summer time).
    ASSERT_EQ(sunLines[4].rfind("Above the horizon now · ", 0), 0u) << sunLines[4];
    const std::size_t sets = sunLines[4].find(" · sets ");
    const std::size_t rises = sunLines[4].find(" · rises ");
    ASSERT_NE(sets, std::string::npos) << sunLines[4];
    ASSERT_NE(rises, std::string::npos) << sunLines[4];
    EXPECT_LT(sets, rises) << sunLines[4];
    EXPECT_NEAR(minutes(sunLines[4].substr(sets + std::string(" · sets ").size(), 5)), 21 * 60 + 33, 2) << sunLines[4];
    ASSERT_EQ(sunLines[4].substr(rises + std::string(" · rises ").size(), 9), "tomorrow ") << sunLines[4];
    EXPECT_NEAR(minutes(sunLines[4].substr(rises + std::string(" · rises tomorrow ").size(), 5)), 4 * 60 + 43, 2) << sunLines[4];
    // Highest at 13:07, local summer time: just now, or a day on.
    const std::size_t highest = sunLines[4].find(" · highest ");
    ASSERT_NE(highest, std::string::npos) << sunLines[4];
    EXPECT_NEAR(minutes(sunLines[4].substr(highest + std::string(" · highest ").size(), 5)), 13 * 60 + 7, 2) << sunLines[4];

    const FindCard moon = card("Moon", berlin);
    EXPECT_EQ(moon.kind, "The Moon");
    ASSERT_GE(moon.distance.size(), 10u);
    const long km = std::stol(moon.distance.substr(0, 3)) * 1000 + std::stol(moon.distance.substr(4, 3));
    EXPECT_GE(km, 356000);
    EXPECT_LE(km, 407000);

    struct Case {
        const char* name;
        const char* kind;
        double magnitude;      // NAN: none
        const char* riseLine;  // the last line, or a prefix of it
    };
    const Case cases[] = {
        {"Capella", "Star", 0.08, "Always up · highest "},         // circumpolar at 52.5 degrees north
        {"Canopus", "Star", -0.62, "Never rises here today"},      // 53 degrees south
        {"Betelgeuse", "Star", 0.45, "Above the horizon now · "},  // near the Sun in June
        {"M31 Andromeda", "Spiral galaxy", 3.4, "Always up"},
        {"M42 Orion Nebula", "Star-forming nebula", 4.0, "Above the horizon now · "},
        {"Orion", "Constellation", NAN, "Above the horizon now · "},
        {"Antares", "Star", 1.06, "Below the horizon now · rises "},  // opposite the Sun
    };
    for (const Case& c : cases) {
        const FindCard k = card(c.name, berlin);
        EXPECT_EQ(k.kind, c.kind) << c.name;
        if (std::isnan(c.magnitude)) {
            EXPECT_FALSE(k.magnitude.has_value()) << c.name;
        } else {
            EXPECT_NEAR(k.magnitude.value_or(99), c.magnitude, 0.06) << c.name;
        }
        EXPECT_TRUE(k.distance.empty()) << c.name;  // no distances in the catalogue
        const std::vector<std::string> lines = findCardLines(k, cest);
        ASSERT_EQ(lines.size(), 4u) << c.name;
        EXPECT_EQ(lines[3].rfind(c.riseLine, 0), 0u) << c.name << ": " << lines[3];
        EXPECT_EQ(lines[2].rfind("Altitude ", 0), 0u) << c.name << ": " << lines[2];
    }

    // Without a place: what it is and how bright, not where.
    const FindCard mars = card("Mars", std::nullopt);
    EXPECT_EQ(mars.kind, "Planet");
    EXPECT_FALSE(mars.horizontal.has_value());
    const double au = std::stod(mars.distance);
    EXPECT_GT(au, 0.37);
    EXPECT_LT(au, 2.68);
    const std::vector<std::string> marsLines = findCardLines(mars, cest);
    ASSERT_EQ(marsLines.size(), 4u);  // name, kind and magnitude, distance, and what a place would add
    EXPECT_EQ(marsLines[3], "Set your place to see where it stands and when it rises and sets.");
}

// A morning in Berlin with the Sun just below the horizon, the Moon and four
// planets up and Saturn under the ground: each card's times come in the order
// they happen from the shown time, the first of the next day marked, so that a
// rise already gone today never reads as this morning's. The times agree with
// an independent ephemeris (rounded to the minute, Central European Time).
TEST(FindCard, TimesComeInTheOrderTheyHappen) {
    const astro::Place berlin{52.52, 13.405, 34};
    const double dawn = astro::julianDay({2026, 12, 1, 6, 30, 0});  // 07:30 CET
    const int cet = 60;
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"Venus", "Above the horizon now · highest 09:12 · sets 14:26 · rises tomorrow 03:58"},
        {"Jupiter", "Above the horizon now · sets 12:38 · rises 22:05 · highest tomorrow 05:20"},
        // Two times of the next day: "tomorrow" once, at the first of them.
        {"Moon", "Above the horizon now · sets 12:45 · rises tomorrow 00:26 · highest 06:50"},
        {"Saturn", "Below the horizon now · rises 13:50 · highest 19:57 · sets tomorrow 02:04"},
        {"Sun", "Below the horizon now · rises 07:54 · highest 11:55 · sets 15:56"},
    };
    for (const auto& c : cases) {
        const auto t = index().byName(c.name);
        ASSERT_TRUE(t.has_value()) << c.name;
        const std::vector<std::string> lines = findCardLines(findCard(index(), catalogue(), *t, dawn, berlin), cet);
        EXPECT_EQ(lines.back(), c.line) << c.name;
    }
    // Late in the evening the next day begins within minutes: a set just
    // after midnight is tomorrow's, a time before it today's.
    const auto sirius = index().byName("Sirius");
    ASSERT_TRUE(sirius.has_value());
    const double lateEvening = astro::julianDay({2026, 12, 1, 22, 50, 0});  // 23:50 CET
    const std::string line = findCardLines(findCard(index(), catalogue(), *sirius, lateEvening, berlin), cet).back();
    EXPECT_EQ(line.rfind("Above the horizon now · highest ", 0), 0u) << line;
    EXPECT_NE(line.find(" tomorrow"), std::string::npos) << line;
}

}  // namespace
}  // namespace asterism
