// What the renderer computes on the CPU: star colours and sizes, the Milky
// Way's brightness map, and material opacity.
#include "web/render/sky_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace asterism::web {
namespace {

TEST(StarColour, TemperatureFollowsTheColourIndex) {
    // 4600 (1 / (0.92 bv + 1.7) + 1 / (0.92 bv + 0.62)):
    //   bv 0:    4600 (0.588235 + 1.612903) = 10125.2 K
    //   bv 0.65: 4600 (1 / 2.298 + 1 / 1.218) = 4600 * 1.256179 = 5778.4 K (the Sun)
    EXPECT_NEAR(colourIndexToTemperature(0.0f), 10125.2f, 0.5f);
    EXPECT_NEAR(colourIndexToTemperature(0.65f), 5778.4f, 0.5f);
    // Outside the fitted range the index is clamped.
    EXPECT_EQ(colourIndexToTemperature(-3.0f), colourIndexToTemperature(-0.4f));
    EXPECT_EQ(colourIndexToTemperature(9.0f), colourIndexToTemperature(2.0f));
}

TEST(StarColour, HotStarsAreBlueCoolStarsRedTheSunNearlyWhite) {
    Rgb rigel = starColour(-0.03f), sun = starColour(0.65f), betelgeuse = starColour(1.85f);
    EXPECT_GT(rigel.b, rigel.r);
    EXPECT_GT(betelgeuse.r, betelgeuse.b + 0.3f);
    EXPECT_GT(sun.r, 0.9f);
    EXPECT_GT(sun.g, 0.8f);
    EXPECT_GT(sun.b, 0.7f);
    for (Rgb c : {rigel, sun, betelgeuse}) {
        EXPECT_FLOAT_EQ(std::max({c.r, c.g, c.b}), 1.0f);
        EXPECT_GE(std::min({c.r, c.g, c.b}), 0.0f);
    }
}

TEST(StarSprite, BrighterStarsAreLargerAndStronger) {
    // 1.6 + 6 * 10^(-0.13 (mag + 1.5)): at -1.5 that is 7.6; at 6, 1.6 + 6 * 10^-0.975 = 2.2356.
    EXPECT_NEAR(starDiameter(-1.5f), 7.6f, 1e-4f);
    EXPECT_NEAR(starDiameter(6.0f), 2.2356f, 1e-3f);
    // 0.35 + 0.65 * 10^(-0.2 (mag - 1.5)), at most 1: full at 1.5, 0.35 + 0.65 * 10^-0.9 = 0.4319 at 6.
    EXPECT_FLOAT_EQ(starIntensity(-1.0f), 1.0f);
    EXPECT_FLOAT_EQ(starIntensity(1.5f), 1.0f);
    EXPECT_NEAR(starIntensity(6.0f), 0.4319f, 1e-3f);
    for (float m = -1.5f; m < 6.5f; m += 0.5f) {
        EXPECT_GT(starDiameter(m), starDiameter(m + 0.5f)) << m;
        EXPECT_GE(starIntensity(m), starIntensity(m + 0.5f)) << m;
    }
}

TEST(StarVertices, KeepStarsToTheLimitInCatalogueOrder) {
    Catalogue c;
    c.stars = {{0, 0, -1.0f, 0.0f}, {90, 0, 2.0f, 1.0f}, {180, 45, 6.4f, 0.6f}, {270, -30, 6.6f, 0.6f}};
    auto v = buildStarVertices(c, 6.5f);
    ASSERT_EQ(v.size(), 3u);
    // ra 90 on the equator is -x (skyDirection); the star at dec 45 has y = sin 45.
    EXPECT_NEAR(v[1].x, -1.0f, 1e-6f);
    EXPECT_NEAR(v[1].z, 0.0f, 1e-6f);
    EXPECT_NEAR(v[2].y, 0.70710678f, 1e-6f);
    for (const auto& s : v) EXPECT_NEAR(s.x * s.x + s.y * s.y + s.z * s.z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v[0].size, starDiameter(-1.0f));
    EXPECT_FLOAT_EQ(v[2].a, starIntensity(6.4f));
    EXPECT_EQ(buildStarVertices(c, 1.0f).size(), 1u);
}

TEST(PointVertices, FivePerPointAndAPartialPointIsDropped) {
    auto v = buildPointVertices({1, 2, 3, 0.5f, -0.2f, 4, 5, 6, 3.0f, 1.2f, 7, 8});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[1].x, 4);
    EXPECT_FLOAT_EQ(v[1].z, 6);
    EXPECT_FLOAT_EQ(v[0].size, starDiameter(0.5f));
    EXPECT_FLOAT_EQ(v[1].a, starIntensity(3.0f));
}

// A closed ring through (ra, dec) corners.
SkyPolyline box(float ra0, float ra1, float dec0, float dec1) { return {{ra0, dec0}, {ra1, dec0}, {ra1, dec1}, {ra0, dec1}}; }

// A ring of constant dec once around the sky, eastward or westward.
SkyPolyline around(float dec, bool eastward) {
    SkyPolyline r;
    for (int k = 0; k < 36; ++k) r.push_back({float(eastward ? k * 10 : 350 - k * 10), dec});
    return r;
}

TEST(MilkyWayMap, FillsPolygonsByTheEvenOddRule) {
    constexpr float kSharp = 0.01f;  // practically no blur
    struct Case {
        const char* what;
        std::vector<SkyPolyline> rings;
        std::vector<std::pair<SkyPoint, bool>> probes;  // (ra, dec) -> lit
    } cases[] = {
        {"a box", {box(10, 20, 0, 10)}, {{{15, 5}, true}, {{25, 5}, false}, {{15, 15}, false}, {{5, -5}, false}}},
        {"a box across ra 0", {box(350, 10, -5, 5)}, {{{355, 0}, true}, {{5, 0}, true}, {{180, 0}, false}, {{20, 0}, false}}},
        {"a box with a hole", {box(10, 40, 0, 30), box(20, 30, 10, 20)}, {{{15, 5}, true}, {{25, 15}, false}, {{35, 25}, true}}},
        {"a band between two rings around the sky",
         {around(10, true), around(-10, false)},
         {{{0, 0}, true}, {{123, 5}, true}, {{250, -5}, true}, {{60, 30}, false}, {{300, -40}, false}}},
    };
    for (const Case& c : cases) {
        MilkyWayPolygon p;
        p.level = 1;
        p.rings = c.rings;
        BrightnessMap map = rasterizeMilkyWay({p}, 360, 180, kSharp);
        ASSERT_EQ(map.texels.size(), 360u * 180u);
        for (const auto& [at, lit] : c.probes) {
            if (lit) EXPECT_EQ(map.at(at.first, at.second), 255) << c.what << " at " << at.first << ", " << at.second;
            else EXPECT_EQ(map.at(at.first, at.second), 0) << c.what << " at " << at.first << ", " << at.second;
        }
    }
}

TEST(MilkyWayMap, LevelsAddUpAndTheBlurSoftensEdges) {
    MilkyWayPolygon outer{1, {box(0, 60, -30, 30)}}, inner{2, {box(20, 40, -10, 10)}};
    BrightnessMap sharp = rasterizeMilkyWay({outer, inner}, 360, 180, 0.01f);
    // Two levels: each adds half.
    EXPECT_NEAR(sharp.at(10, 0), 128, 1);
    EXPECT_EQ(sharp.at(30, 0), 255);
    BrightnessMap soft = rasterizeMilkyWay({outer, inner}, 360, 180, 3.0f);
    // At the outer edge the blur gives about half of the inside value.
    EXPECT_GT(soft.at(0.5f, 0), 30);
    EXPECT_LT(soft.at(0.5f, 0), 100);
    EXPECT_GT(soft.at(-2, 0), 0);
    EXPECT_EQ(soft.at(180, 0), 0);
}

TEST(MaterialOpacity, ColourAlphaTimesTheFadeProperties) {
    EXPECT_FLOAT_EQ(materialOpacity(nullptr), 1.0f);
    Material m("Overlay");
    m.setAlpha(0.5f);
    EXPECT_FLOAT_EQ(materialOpacity(&m), 0.5f);
    struct Row {
        const char* prop;
        float value;
        float opacity;
    } rows[] = {
        {"_transparancy", 0.115f, 0.5f},    // the widest view shows the overlay fully
        {"_transparancy", 0.0575f, 0.25f},  // half the fade value, half as opaque
        {"_transparancy", 0.0f, 0.0f},      // zoomed in: gone
        {"_transparancy", 0.5f, 0.5f},      // never above the colour's alpha
    };
    for (const Row& r : rows) {
        m.setFloat(r.prop, r.value);
        EXPECT_NEAR(materialOpacity(&m), r.opacity, 1e-6f) << r.prop << " " << r.value;
    }
    Material water("Water");
    water.setFloat("_Shader_Transperancy", 0.006f);
    EXPECT_NEAR(materialOpacity(&water), 0.006f, 1e-7f);
    water.setFloat("_Shader_Transperancy", -0.6f);  // the hover ray can drive it below 0
    EXPECT_FLOAT_EQ(materialOpacity(&water), 0.0f);
}

}  // namespace
}  // namespace asterism::web

namespace asterism::web {
namespace {

TEST(StarSpread, BrighterStarsSpreadWiderAndShineStrongerUpToASaturatedDisc) {
    // Sirius, Vega, Betelgeuse, Polaris, a fourth- and the faintest
    // catalogue magnitude, brightest first.
    const float mags[] = {-1.46f, 0.03f, 0.45f, 1.98f, 4.0f, 6.5f};
    for (std::size_t i = 1; i < std::size(mags); ++i) {
        StarSpread brighter = starSpread(mags[i - 1]), fainter = starSpread(mags[i]);
        EXPECT_GT(brighter.sigma, fainter.sigma) << mags[i];
        EXPECT_GE(brighter.peak, fainter.peak) << mags[i];
    }
    // Magnitude 2 is the unit: one CSS pixel and a half of spread at full light.
    EXPECT_NEAR(starSpread(2.0f).sigma, 1.4f, 1e-5f);
    EXPECT_NEAR(starSpread(2.0f).peak, 1.0f, 1e-5f);
    // The faintest are small and dim; the brightest saturate, and stand out
    // by their spread: Sirius more than twice as wide as a sixth-magnitude star.
    EXPECT_LT(starSpread(6.5f).peak, 0.6f);
    EXPECT_GT(starSpread(-1.46f).peak, 2.0f);
    EXPECT_FLOAT_EQ(starSpread(-4.0f).peak, 2.5f);
    EXPECT_GT(starSpread(-1.46f).sigma, 2.5f * starSpread(6.5f).sigma);
}

TEST(StarSpread, SkyVerticesCarryTheSpreadAndTheColourOfEveryStar) {
    Catalogue cat;
    cat.stars = {{101.287f, -16.716f, -1.44f, 0.0f}, {88.793f, 7.407f, 0.45f, 1.85f}, {10, 10, 9.0f, 0.6f}};
    auto v = buildSkyStarVertices(cat);
    ASSERT_EQ(v.size(), 3u);  // the field's own limit picks how many are drawn
    EXPECT_FLOAT_EQ(v[0].size, starSpread(-1.44f).sigma);
    EXPECT_FLOAT_EQ(v[1].a, starSpread(0.45f).peak);
    Rgb red = starColour(1.85f);
    EXPECT_FLOAT_EQ(v[1].r, red.r);
    EXPECT_FLOAT_EQ(v[1].b, red.b);
    EXPECT_GT(v[1].r, v[1].b);

    // Many stars share a colour index or a magnitude; each vertex is still
    // its own star's, also for indices the catalogue's thousandths cannot
    // hold apart (beyond its range, between two steps, not a number).
    Catalogue many;
    const float bvs[] = {0.65f, 0.65f, 0.6505f, 0.651f, 2.0f, 5.0f, 2.0f, -0.4f, -3.0f, std::nanf(""), 0.65f};
    const float magsOf[] = {1.0f, 1.0f, 1.0f, 2.5f, 2.5f, 2.51f, 1.0f, 6.5f, 6.5f, 6.5f, 3.0f};
    for (std::size_t i = 0; i < std::size(bvs); ++i) many.stars.push_back({float(i) * 30, float(i) * 5 - 25, magsOf[i], bvs[i]});
    auto w = buildSkyStarVertices(many);
    ASSERT_EQ(w.size(), std::size(bvs));
    for (std::size_t i = 0; i < w.size(); ++i) {
        const Rgb c = starColour(bvs[i]);
        const StarSpread p = starSpread(magsOf[i]);
        const auto d = skyDirection(many.stars[i].ra, many.stars[i].dec);
        const float want[] = {d[0], d[1], d[2], p.sigma, c.r, c.g, c.b, p.peak};
        const float got[] = {w[i].x, w[i].y, w[i].z, w[i].size, w[i].r, w[i].g, w[i].b, w[i].a};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(std::memcmp(&got[k], &want[k], sizeof(float)), 0) << "star " << i << " value " << k;
    }
}

// The cells a picture's triangles cover, as (column, row) pairs, in order:
// each two triangles are a quad over a run of cells along one row.
std::vector<std::pair<int, int>> cellsOf(const std::vector<std::uint16_t>& indices, int grid) {
    std::vector<std::pair<int, int>> out;
    EXPECT_EQ(indices.size() % 6, 0u);
    for (std::size_t k = 0; k + 6 <= indices.size(); k += 6) {
        const int a = indices[k], b = indices[k + 1], row = grid + 1;
        EXPECT_EQ(a / row, b / row);
        EXPECT_LT(a, b);
        const std::uint16_t corners[] = {std::uint16_t(a), std::uint16_t(b),       std::uint16_t(a + row),
                                         std::uint16_t(b), std::uint16_t(b + row), std::uint16_t(a + row)};
        EXPECT_TRUE(std::equal(std::begin(corners), std::end(corners), indices.begin() + std::ptrdiff_t(k)));
        for (int x = a % row; x < b % row; ++x) out.emplace_back(x, a / row);
    }
    return out;
}

TEST(PictureCells, OnlyTheCellsNearWhatShows) {
    // A 16 x 8 picture on a 4 x 4 grid: cells of 4 x 2 texels.
    const int w = 16, h = 8;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> texels;  // shown, (x, y) from the top left
        int margin;
        std::vector<std::pair<int, int>> cells;  // kept, (column, row) row by row
    };
    const Case cases[] = {
        {"a texel inside its cell", {{5, 2}}, 0, {{1, 1}}},
        // One texel around it reaches the neighbours it touches: x 4..6, y 1..3.
        {"its margin reaches the cells it touches", {{5, 2}}, 1, {{1, 0}, {1, 1}}},
        {"the corner texel, clamped at the edges", {{0, 0}}, 1, {{0, 0}}},
        {"the last texel", {{15, 7}}, 1, {{3, 3}}},
        {"two apart", {{0, 0}, {15, 7}}, 0, {{0, 0}, {3, 3}}},
        {"across a cell edge", {{7, 3}}, 1, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> shown(std::size_t(w * h), 0);
        for (auto [x, y] : c.texels) shown[std::size_t(y * w + x)] = 255;
        EXPECT_EQ(cellsOf(pictureCells(shown, w, h, 4, c.margin), 4), c.cells) << c.what;
    }
    // A row of cells is one quad, not one per cell.
    std::vector<std::uint8_t> line(std::size_t(w * h), 0);
    std::fill(line.begin() + 3 * w, line.begin() + 4 * w, std::uint8_t(1));
    const auto quad = pictureCells(line, w, h, 4, 0);
    EXPECT_EQ(quad.size(), 6u);
    EXPECT_EQ(cellsOf(quad, 4), (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
}

TEST(PictureCells, WholeWhenMostOrNothingShowsOrTheSizesAreWrong) {
    const std::vector<std::uint8_t> opaque(64 * 64, 1), clear(64 * 64, 0);
    EXPECT_TRUE(pictureCells(opaque, 64, 64, 16).empty());
    EXPECT_TRUE(pictureCells(clear, 64, 64, 16).empty());
    EXPECT_TRUE(pictureCells(opaque, 64, 63, 16).empty());  // fewer texels than the sizes say
    EXPECT_TRUE(pictureCells(clear, 0, 0, 16).empty());
    EXPECT_TRUE(pictureCells(std::vector<std::uint8_t>(4, 1), 2, 2, 256).empty());  // more grid points than indices reach

    // A sign's ring: a circle of radius 122 and width 3 in 256 x 256 texels.
    std::vector<std::uint8_t> ring(256 * 256, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double r = std::hypot(x + 0.5 - 128, y + 0.5 - 128);
            ring[std::size_t(y * 256 + x)] = std::abs(r - 122) <= 1.5;
        }
    const auto cells = cellsOf(pictureCells(ring, 256, 256, 128), 128);
    EXPECT_LT(cells.size(), 128u * 128 / 8) << cells.size();  // a small part of the quad
    std::vector<std::uint8_t> kept(128 * 128, 0);
    for (auto [x, y] : cells) kept[std::size_t(y * 128 + x)] = 1;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (ring[std::size_t(y * 256 + x)]) {
                ASSERT_TRUE(kept[std::size_t((y / 2) * 128 + x / 2)]) << x << ", " << y;
            }
    EXPECT_FALSE(kept[64 * 128 + 64]);  // the middle is left out
    // With the whole picture given over, more would be kept than the share allows.
    EXPECT_TRUE(pictureCells(ring, 256, 256, 128, 1, 0.01f).empty());
}

// ---- an opaque picture's smooth middle from its colours ----

// A square picture of a radial gradient as an SVG's radialGradient paints it
// over its rect: `inner` at the centre, linear to `mid` at 0.9 of the half
// size, to `outer` at 1 and beyond (the corners).
std::vector<std::uint8_t> radialPicture(int size, const float inner[3], const float mid[3], const float outer[3]) {
    std::vector<std::uint8_t> rgba(std::size_t(size) * std::size_t(size) * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size) * 2 - 1, v = (float(y) + 0.5f) / float(size) * 2 - 1;
            const float r = std::min(1.0f, std::hypot(u, v));
            std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) {
                const float value = r < 0.9f ? inner[c] + (mid[c] - inner[c]) * r / 0.9f
                                             : mid[c] + (outer[c] - mid[c]) * (r - 0.9f) / 0.1f;
                p[c] = std::uint8_t(std::lround(value));
            }
            p[3] = 255;
        }
    return rgba;
}

// The ground's own gradient (#06090a, #0e1712 at 0.9, #1b2a20 at the edge).
std::vector<std::uint8_t> groundPicture() {
    const float inner[3] = {6, 9, 10}, mid[3] = {14, 23, 18}, outer[3] = {27, 42, 32};
    return radialPicture(64, inner, mid, outer);
}

TEST(PictureDisc, TheGroundsGradientIsItsColoursOutToItsBorderAndTheMeshCoversTheQuad) {
    const PictureDisc disc = pictureDisc(groundPicture(), 64, 64);
    ASSERT_FALSE(disc.empty());
    ASSERT_EQ(disc.sectors, 32);
    // Every ring out to 0.9 matches the picture itself; the steep border
    // past it is left to the sampler.
    EXPECT_FLOAT_EQ(disc.ringRadius.back(), 0.9f);
    for (int level : disc.ringLevel) EXPECT_GE(level, 0);
    // Minified, a band near the centre averages the gradient's point and a
    // band near 0.9 the border: both match at fewer levels than the middle.
    const int middle = disc.ringLevel[5];  // out to 0.3
    EXPECT_GE(middle, 3);
    EXPECT_LT(disc.ringLevel.front(), middle);
    EXPECT_LT(disc.ringLevel.back(), middle);
    EXPECT_TRUE(std::is_sorted(disc.ringEnd.begin(), disc.ringEnd.end()));
    // The centre's colour, and the corners' past the border.
    ASSERT_EQ(disc.vertices.size(), std::size_t(1 + 12 * 32) * 6);
    EXPECT_NEAR(disc.vertices[2] * 255, 6, 0.5f);
    EXPECT_NEAR(disc.vertices[3] * 255, 9, 0.5f);
    EXPECT_FLOAT_EQ(disc.vertices[5], 1);
    // The triangles, all turning the same way (clockwise), cover the quad (1 x 2 in
    // along x side) once: the disc and the sampled rest meet without gap.
    const std::size_t vertexCount = disc.vertices.size() / 6;
    auto area = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; i += 3) {
            const float* a = &disc.vertices[disc.indices[i] * 6];
            const float* b = &disc.vertices[disc.indices[i + 1] * 6];
            const float* c = &disc.vertices[disc.indices[i + 2] * 6];
            const double twice = double(b[0] - a[0]) * (c[1] - a[1]) - double(c[0] - a[0]) * (b[1] - a[1]);
            EXPECT_LT(twice, 0) << "triangle " << i / 3;
            sum -= twice / 2;
        }
        return sum;
    };
    for (std::uint16_t i : disc.indices) ASSERT_LT(i, vertexCount);
    EXPECT_NEAR(area(0, disc.indices.size()), 2.0, 1e-4);
    // Out to 0.9 the disc is the 32-gon of that radius (in u, v = 2 along - 1, side).
    const double polygon = 0.5 * 32 * 0.81 * std::sin(2 * 3.14159265358979 / 32);
    EXPECT_NEAR(area(0, std::size_t(disc.ringEnd.back())) * 2, polygon, 1e-4);
}

TEST(PictureDisc, NoneForAPictureThatIsNotOpaqueOrNotSmoothOrOfTheWrongSize) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> rgba;
        int width, height;
    };
    std::vector<std::uint8_t> seeThrough = groundPicture();
    seeThrough[(10 * 64 + 3) * 4 + 3] = 254;
    std::vector<std::uint8_t> checks(std::size_t(16 * 16 * 4), 255);
    for (int i = 0; i < 16 * 16; ++i)
        for (int c = 0; c < 3; ++c) checks[std::size_t(i * 4 + c)] = ((i % 16 + i / 16) % 2) ? 255 : 0;
    const std::vector<Case> cases = {
        {"a texel not wholly opaque", seeThrough, 64, 64},
        {"a chequerboard", checks, 16, 16},
        {"fewer bytes than texels", std::vector<std::uint8_t>(100, 255), 64, 64},
        {"no texels", {}, 0, 0},
        {"larger than 256 x 256", std::vector<std::uint8_t>(std::size_t(512 * 512 * 4), 255), 512, 512},
    };
    for (const Case& c : cases) EXPECT_TRUE(pictureDisc(c.rgba, c.width, c.height).empty()) << c.what;
}

// A camera `height` above the ground's picture (`size` wide, on the plane
// y = 0 facing up), looking `down` degrees below the horizon with a vertical
// field of view of `fov` degrees, into a 1080 x 1920 viewport: the unit
// quad's mvp as the sprite program takes it.
Mat4 groundView(float size, float height, float down, float fov) {
    const float aspect = 1080.0f / 1920, near = 0.1f, far = 5000, f = 1 / std::tan(fov * 3.14159265f / 360);
    Mat4 projection;
    projection.m[0] = f / aspect;
    projection.m[5] = f;
    projection.m[10] = (far + near) / (near - far);
    projection.m[11] = -1;
    projection.m[14] = 2 * far * near / (near - far);
    projection.m[15] = 0;
    // The view: the eye lifted, then pitched down about x.
    const float a = down * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    Mat4 pitch;
    pitch.m[5] = c;
    pitch.m[6] = -s;
    pitch.m[9] = s;
    pitch.m[10] = c;
    Mat4 lift;
    lift.m[13] = -height;
    // The quad's (x, y) on the ground: x east, y toward the view's north (-z).
    Mat4 model;
    model.m[0] = size;
    model.m[5] = 0;
    model.m[6] = -size;
    model.m[9] = 1;
    model.m[10] = 0;
    return projection * pitch * lift * model;
}

TEST(PictureLevel, TexelsPerPixelStepAsTheGlEstimatesThem) {
    const int viewport[4] = {0, 0, 1080, 1920};
    // Face on, the quad filling the viewport's height: 1920 px over 64
    // texels is 30 px a texel, level log2(1 / 30).
    Mat4 flat;
    flat.m[0] = 2 * 1920.0f / 1080;  // the quad's 1 x 1 (along x side / 2) to the viewport's height
    flat.m[5] = 4;
    flat.m[13] = 0;
    EXPECT_NEAR(pictureLevel(flat, viewport, 64, 64, 0.5f, 0), std::log2(64.0f / 1920), 1e-3f);
    // The same seen from far enough that 4 texels fall in one pixel.
    Mat4 far = flat;
    far.m[15] = 4 * 1920.0f / 64;
    EXPECT_NEAR(pictureLevel(far, viewport, 64, 64, 0.5f, 0), 2.0f, 1e-3f);
    // The ground from 1 unit up, looking level: a point under the eye is
    // behind it; at 0.5 of the half size (600 units off) a pixel spans a few texels.
    const Mat4 level = groundView(2400, 1, 0, 60);
    EXPECT_TRUE(std::isnan(pictureLevel(level, viewport, 64, 64, 0.5f, -0.5f)));
    const float at600 = pictureLevel(level, viewport, 64, 64, 0.5f, 0.5f);
    EXPECT_GT(at600, 1.5f);
    EXPECT_LT(at600, 3.5f);
    EXPECT_GT(pictureLevel(level, viewport, 64, 64, 0.5f, 0.9f), at600 + 1);
}

TEST(PictureDiscRings, FartherOutWhereTheViewSeesTheGroundLessMinified) {
    const int viewport[4] = {0, 0, 1080, 1920};
    const PictureDisc disc = pictureDisc(groundPicture(), 64, 64);
    ASSERT_FALSE(disc.empty());
    const int all = int(disc.ringRadius.size());
    // Looking level, the far ground is minified: the disc stops short of
    // the border, and stops sooner for a wider view.
    const int level = pictureDiscRings(disc, groundView(2400, 1, 0, 60), viewport, 64, 64);
    const int wide = pictureDiscRings(disc, groundView(2400, 1, 0, 100), viewport, 64, 64);
    EXPECT_GE(level, 5);
    EXPECT_LT(level, all);
    EXPECT_LE(wide, level);
    EXPECT_GE(wide, 1);
    // From high above, all of it is seen magnified.
    EXPECT_EQ(pictureDiscRings(disc, groundView(2400, 3000, 90, 60), viewport, 64, 64), all);
    // An empty disc has none.
    EXPECT_EQ(pictureDiscRings(PictureDisc{}, groundView(2400, 1, 0, 60), viewport, 64, 64), 0);
}

}  // namespace
}  // namespace asterism::web
