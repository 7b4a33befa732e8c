#include "web/render/sky_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace asterism::web {

float colourIndexToTemperature(float bv) {
    double b = std::clamp(double(bv), -0.4, 2.0);
    return float(4600.0 * (1.0 / (0.92 * b + 1.7) + 1.0 / (0.92 * b + 0.62)));
}

Rgb temperatureToRgb(float kelvin) {
    double t = std::clamp(double(kelvin), 1000.0, 40000.0) / 100.0;
    double r, g, b;
    if (t <= 66) {
        r = 255;
        g = 99.4708025861 * std::log(t) - 161.1195681661;
    } else {
        r = 329.698727446 * std::pow(t - 60, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
    }
    if (t >= 66) b = 255;
    else if (t <= 19) b = 0;
    else b = 138.5177312231 * std::log(t - 10) - 305.0447927307;
    r = std::clamp(r, 0.0, 255.0);
    g = std::clamp(g, 0.0, 255.0);
    b = std::clamp(b, 0.0, 255.0);
    double m = std::max({r, g, b, 1.0});
    return {float(r / m), float(g / m), float(b / m)};
}

Rgb starColour(float bv) {
    Rgb c = temperatureToRgb(colourIndexToTemperature(bv));
    constexpr float k = 0.7f;
    Rgb out{1 + (c.r - 1) * k, 1 + (c.g - 1) * k, 1 + (c.b - 1) * k};
    float m = std::max({out.r, out.g, out.b});
    return {out.r / m, out.g / m, out.b / m};
}

float starDiameter(float mag) { return 1.6f + 6.0f * float(std::pow(10.0, -0.13 * (double(mag) + 1.5))); }

float starIntensity(float mag) { return std::min(1.0f, 0.35f + 0.65f * float(std::pow(10.0, -0.2 * (double(mag) - 1.5)))); }

namespace {
StarVertex vertexFor(float x, float y, float z, float mag, float bv) {
    Rgb c = starColour(bv);
    return {x, y, z, starDiameter(mag), c.r, c.g, c.b, starIntensity(mag)};
}
}  // namespace

std::vector<StarVertex> buildStarVertices(const Catalogue& catalogue, float magnitudeLimit) {
    std::vector<StarVertex> out;
    out.reserve(catalogue.stars.size());
    for (const CatalogueStar& s : catalogue.stars) {
        if (s.mag > magnitudeLimit) continue;
        auto d = skyDirection(s.ra, s.dec);
        out.push_back(vertexFor(d[0], d[1], d[2], s.mag, s.bv));
    }
    return out;
}

StarSpread starSpread(float mag) {
    double l = std::pow(10.0, -0.4 * (double(mag) - 2.0));
    return {float(0.45 + 0.95 * std::pow(l, 0.35)), float(std::min(2.5, 0.45 + 0.55 * std::pow(l, 0.4)))};
}

std::vector<StarVertex> buildSkyStarVertices(const Catalogue& catalogue) {
    std::vector<StarVertex> out;
    out.reserve(catalogue.stars.size());
    // The catalogue keeps colour indices in thousandths and magnitudes in
    // hundredths, so thousands of stars share a few hundred of each: each
    // colour and spread is worked out once (the same function of the same
    // value, so the same vertex), which halves the build at the start.
    constexpr std::size_t kColours = 4096;
    struct Colour {
        float bv;
        Rgb rgb;
        bool set;
    };
    std::vector<Colour> colours(kColours, Colour{0, {}, false});
    float lastMag = 0;
    StarSpread spread{};
    bool haveSpread = false;
    for (const CatalogueStar& s : catalogue.stars) {
        auto d = skyDirection(s.ra, s.dec);
        const float scaled = std::isfinite(s.bv) ? std::clamp(s.bv, -2.0f, 2.0f) * 1000.0f : 0.0f;
        Colour& slot = colours[std::size_t(long(std::lround(scaled)) + 2048) % kColours];
        if (!slot.set || std::memcmp(&slot.bv, &s.bv, sizeof(float)) != 0) slot = {s.bv, starColour(s.bv), true};
        if (!haveSpread || std::memcmp(&lastMag, &s.mag, sizeof(float)) != 0) {
            lastMag = s.mag;
            spread = starSpread(s.mag);
            haveSpread = true;
        }
        const Rgb& c = slot.rgb;
        out.push_back({d[0], d[1], d[2], spread.sigma, c.r, c.g, c.b, spread.peak});
    }
    return out;
}

std::vector<StarVertex> buildPointVertices(const std::vector<float>& points) {
    std::vector<StarVertex> out;
    out.reserve(points.size() / 5);
    for (std::size_t i = 0; i + 5 <= points.size(); i += 5)
        out.push_back(vertexFor(points[i], points[i + 1], points[i + 2], points[i + 3], points[i + 4]));
    return out;
}

std::vector<std::uint16_t> pictureCells(const std::vector<std::uint8_t>& shown, int width, int height, int grid, int margin,
                                        float wholeShare) {
    std::vector<std::uint16_t> out;
    if (grid <= 0 || (grid + 1) * (grid + 1) > 65536 || width <= 0 || height <= 0 || margin < 0 ||
        shown.size() != std::size_t(width) * std::size_t(height))
        return out;
    // The cells that the texels [from, to) of a row or column reach into.
    auto cells = [grid](int from, int to, int size, int& first, int& last) {
        first = int(std::int64_t(std::max(0, from)) * grid / size);
        last = int((std::int64_t(std::min(size, to)) * grid + size - 1) / size) - 1;
    };
    std::vector<std::uint8_t> kept(std::size_t(grid) * std::size_t(grid), 0);
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        cells(y - margin, y + 1 + margin, height, y0, y1);
        for (int x = 0; x < width; ++x) {
            if (!shown[std::size_t(y) * std::size_t(width) + std::size_t(x)]) continue;
            int x0, x1;
            cells(x - margin, x + 1 + margin, width, x0, x1);
            for (int cy = y0; cy <= y1; ++cy)
                std::fill(kept.begin() + cy * grid + x0, kept.begin() + cy * grid + x1 + 1, std::uint8_t(1));
        }
    }
    const auto count = std::count(kept.begin(), kept.end(), std::uint8_t(1));
    if (count == 0 || float(count) > wholeShare * float(grid) * float(grid)) return out;
    // A run of kept cells along a row is one quad: on a software GL each
    // triangle has a cost of its own, and a ring's cells come in runs.
    const int row = grid + 1;
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            if (!kept[std::size_t(y * grid + x)]) continue;
            const int first = x;
            while (x + 1 < grid && kept[std::size_t(y * grid + x + 1)]) ++x;
            const auto a = std::uint16_t(y * row + first), b = std::uint16_t(y * row + x + 1), c = std::uint16_t(a + row),
                       d = std::uint16_t(b + row);
            out.insert(out.end(), {a, b, c, b, d, c});
        }
    return out;
}

}  // namespace asterism::web
