// The Milky Way's glow as the catalogue tool prepares it (src/app/milky_way.*):
// its file format and, from the package's real outlines, where it shines.
#include "app/milky_way.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#ifdef ASTERISM_CELESTIAL_DATA
#include "celestial_import.hpp"
#endif

namespace asterism {
namespace {

// The glow at the vertex nearest to (ra, dec).
float glowAt(const MilkyWayGlow& g, float ra, float dec) {
    int i = int(std::lround(ra / g.stepDegrees)) % g.cols;
    int j = int(std::lround((dec + 90) / g.stepDegrees));
    return g.at(i, j);
}

TEST(MilkyWayGlowFile, RoundTripsAndRefusesWhatDoesNotFit) {
    MilkyWayGlow g;
    g.stepDegrees = 30;
    g.cols = 12;
    g.rows = 6;
    for (int k = 0; k < 13 * 7; ++k) g.values.push_back(std::uint8_t(k * 2));
    const std::vector<std::uint8_t> bytes = encodeMilkyWayGlow(g);
    std::string error;
    auto back = parseMilkyWayGlow(bytes, error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_FLOAT_EQ(back->stepDegrees, 30);
    EXPECT_EQ(back->values, g.values);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    auto edited = [&](std::size_t at, std::uint8_t v) {
        auto b = bytes;
        b[at] = v;
        return b;
    };
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    auto longer = bytes;
    longer.push_back(0);
    const Case cases[] = {
        {"short header", {'A', 'S', 'M', 'W', 1, 0}, "shorter than its 12-byte header"},
        {"magic", edited(0, 'X'), "bad magic"},
        {"version", edited(4, 2), "unsupported version 2"},
        {"step that does not divide the sky", edited(8, 11), "does not give 11 columns"},
        {"truncated values", cut, "expected 91 values after the header, found 90"},
        {"trailing bytes", longer, "found 92"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(parseMilkyWayGlow(c.bytes, error).has_value()) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.rfind("parseMilkyWayGlow(): ", 0), 0u) << error;
    }
}

#ifdef ASTERISM_CELESTIAL_DATA
// From the real outlines: the band is there, brighter toward the centre of
// the galaxy than toward its anticentre, the Magellanic Clouds glow, and the
// galactic poles stay dark.
TEST(MilkyWayGlow, RealOutlinesShineWhereTheGalaxyIs) {
    std::string error;
    const auto sources = catalogue_tool::readCelestialSources(ASTERISM_CELESTIAL_DATA, error);
    ASSERT_TRUE(sources.has_value()) << error;
    const auto cat = catalogue_tool::importCelestial(*sources, 6.5, error);
    ASSERT_TRUE(cat.has_value()) << error;
    const MilkyWayGlow g = prepareMilkyWayGlow(cat->milkyWay, 3.0f);
    ASSERT_EQ(g.cols, 120);
    ASSERT_EQ(g.rows, 60);

    const float centre = glowAt(g, 266.4f, -28.9f);    // Sagittarius
    const float cygnus = glowAt(g, 310.0f, 40.0f);     // the band in Cygnus
    const float anticentre = glowAt(g, 86.4f, 28.9f);  // Auriga and Taurus
    const float lmc = glowAt(g, 80.9f, -69.8f);        // the Large Magellanic Cloud
    const float smc = glowAt(g, 13.2f, -72.8f);        // the Small one
    const float northPole = glowAt(g, 192.9f, 27.1f);  // Coma Berenices
    const float southPole = glowAt(g, 12.9f, -27.1f);  // Sculptor
    EXPECT_GT(centre, 0.4f);
    EXPECT_GT(centre, cygnus);
    EXPECT_GT(cygnus, anticentre);
    EXPECT_GT(anticentre, 0.05f);
    EXPECT_GT(lmc, 0.1f);
    EXPECT_GT(smc, 0.05f);
    EXPECT_LT(northPole, 0.02f);
    EXPECT_LT(southPole, 0.02f);
    // The sphere closes: the last column repeats the first.
    for (int j = 0; j <= g.rows; ++j) ASSERT_EQ(g.at(0, j), g.at(g.cols, j));
}
#endif

}  // namespace
}  // namespace asterism
