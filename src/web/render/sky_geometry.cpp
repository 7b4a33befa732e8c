#include "web/render/sky_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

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

namespace {

// A picture's mip chain as straight colours 0..1, level 0 the picture
// itself; each next level the 2 x 2 box average, as generateMipmap makes it
// for a power-of-two picture (for another size only level 0 is known).
struct MipChain {
    struct Level {
        int width, height;
        std::vector<float> rgba;
    };
    std::vector<Level> levels;

    // Linear sampling at texture coordinates (s, t) of `level`, clamped to the edges.
    void sample(int level, float s, float t, float out[4]) const {
        const Level& l = levels[std::size_t(level)];
        const float x = s * float(l.width) - 0.5f, y = t * float(l.height) - 0.5f;
        const float fx = std::floor(x), fy = std::floor(y);
        const float ax = x - fx, ay = y - fy;
        auto at = [&l](int cx, int cy, int c) {
            cx = std::clamp(cx, 0, l.width - 1);
            cy = std::clamp(cy, 0, l.height - 1);
            return l.rgba[(std::size_t(cy) * std::size_t(l.width) + std::size_t(cx)) * 4 + std::size_t(c)];
        };
        const int x0 = int(fx), y0 = int(fy);
        for (int c = 0; c < 4; ++c) {
            const float top = at(x0, y0, c) * (1 - ax) + at(x0 + 1, y0, c) * ax;
            const float bottom = at(x0, y0 + 1, c) * (1 - ax) + at(x0 + 1, y0 + 1, c) * ax;
            out[c] = top * (1 - ay) + bottom * ay;
        }
    }
};

MipChain mipChain(const std::vector<std::uint8_t>& rgba, int width, int height) {
    MipChain chain;
    MipChain::Level base{width, height, std::vector<float>(rgba.size())};
    for (std::size_t i = 0; i < rgba.size(); ++i) base.rgba[i] = float(rgba[i]) / 255;
    chain.levels.push_back(std::move(base));
    const auto powerOfTwo = [](int n) { return (n & (n - 1)) == 0; };
    if (!powerOfTwo(width) || !powerOfTwo(height)) return chain;
    while (chain.levels.back().width > 1 || chain.levels.back().height > 1) {
        const MipChain::Level& l = chain.levels.back();
        MipChain::Level next{std::max(1, l.width / 2), std::max(1, l.height / 2), {}};
        next.rgba.assign(std::size_t(next.width) * std::size_t(next.height) * 4, 0);
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            const int sx = std::min(l.width - 1, x * 2 + dx), sy = std::min(l.height - 1, y * 2 + dy);
                            sum += l.rgba[(std::size_t(sy) * std::size_t(l.width) + std::size_t(sx)) * 4 + std::size_t(c)];
                        }
                    next.rgba[(std::size_t(y) * std::size_t(next.width) + std::size_t(x)) * 4 + std::size_t(c)] = sum / 4;
                }
        chain.levels.push_back(std::move(next));
    }
    return chain;
}

// The rings' radii: close together near the centre, where a picture's
// middle may have a point (a radial gradient's), then even steps to 0.9,
// short of the quad's edges, where the picture's border lies.
constexpr float kDiscRings[] = {0.03f, 0.06f, 0.12f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
constexpr float kPi = 3.14159265358979f;

}  // namespace

PictureDisc pictureDisc(const std::vector<std::uint8_t>& rgba, int width, int height, int sectors, float tolerance) {
    PictureDisc disc;
    constexpr int rings = int(std::size(kDiscRings));
    // A larger picture is a drawing or a photograph rather than a soft
    // gradient, and its mip chain would hold up the task it arrives in.
    constexpr int kLargest = 256 * 256;
    if (width <= 0 || height <= 0 || width * height > kLargest || sectors < 8 || sectors % 4 != 0 ||
        rgba.size() != std::size_t(width) * std::size_t(height) * 4 || 2 + (rings + 1) * sectors > 65536)
        return disc;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return disc;
    const MipChain chain = mipChain(rgba, width, height);
    // A point of the picture, (u, v) in -1..1 from its centre (v up), as
    // texture coordinates.
    auto st = [](float u, float v, float& s, float& t) {
        s = (u + 1) / 2;
        t = (1 - v) / 2;
    };
    // The sectors start on a diagonal, so that the quad's corners are
    // points of the last ring's way out and the rest is exact.
    const float step = 2 * kPi / float(sectors), first = kPi / 4;
    auto addVertex = [&](float u, float v) {
        float s, t, c[4];
        st(u, v, s, t);
        chain.sample(0, s, t, c);
        disc.vertices.insert(disc.vertices.end(), {(u + 1) / 2, v, c[0], c[1], c[2], c[3]});
    };
    addVertex(0, 0);
    for (float r : kDiscRings)
        for (int k = 0; k < sectors; ++k) addVertex(r * std::cos(first + step * float(k)), r * std::sin(first + step * float(k)));
    for (int k = 0; k < sectors; ++k) {
        const float a = first + step * float(k), c = std::cos(a), sn = std::sin(a);
        const float out = 1 / std::max(std::fabs(c), std::fabs(sn));
        addVertex(c * out, sn * out);
    }
    auto ringVertex = [sectors](int ring, int k) { return std::uint16_t(1 + ring * sectors + (k % sectors)); };
    // Triangles of the band inside ring j (j = rings: the rest out to the edges).
    auto band = [&](int j) {
        for (int k = 0; k < sectors; ++k) {
            const std::uint16_t c = ringVertex(j, k), d = ringVertex(j, k + 1);
            if (j == 0) {
                disc.indices.insert(disc.indices.end(), {0, d, c});
                continue;
            }
            const std::uint16_t a = ringVertex(j - 1, k), b = ringVertex(j - 1, k + 1);
            disc.indices.insert(disc.indices.end(), {a, b, c, b, d, c});
        }
    };
    // The colour the disc's triangles give at (u, v) in sector k of ring j's band.
    const std::size_t stride = 6;
    auto meshColour = [&](int j, int k, float u, float v, float out[4]) {
        const std::size_t from = j == 0 ? std::size_t(k) * 3 : std::size_t(sectors * 3 + ((j - 1) * sectors + k) * 6);
        const std::size_t to = from + (j == 0 ? 3 : 6);
        float best = -1e9f;
        for (std::size_t i = from; i < to; i += 3) {
            const float* p[3];
            for (int n = 0; n < 3; ++n) p[n] = &disc.vertices[disc.indices[i + std::size_t(n)] * stride];
            // Barycentric weights in (u, v) = (2 along - 1, side); the
            // triangle the point lies in has none below zero.
            const float x0 = 2 * p[0][0] - 1, y0 = p[0][1], x1 = 2 * p[1][0] - 1, y1 = p[1][1], x2 = 2 * p[2][0] - 1,
                        y2 = p[2][1];
            const float det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
            if (std::fabs(det) < 1e-12f) continue;
            const float w0 = ((y1 - y2) * (u - x2) + (x2 - x1) * (v - y2)) / det;
            const float w1 = ((y2 - y0) * (u - x2) + (x0 - x2) * (v - y2)) / det;
            const float w2 = 1 - w0 - w1;
            const float inside = std::min(w0, std::min(w1, w2));
            if (inside <= best) continue;
            best = inside;
            for (int c = 0; c < 4; ++c) out[c] = w0 * p[0][2 + c] + w1 * p[1][2 + c] + w2 * p[2][2 + c];
        }
    };
    const int levels = int(chain.levels.size());
    for (int j = 0; j < rings; ++j) {
        band(j);
        const float inner = j == 0 ? 0 : kDiscRings[j - 1], outer = kDiscRings[j];
        // Points over the band: two between each pair of the ring's
        // vertices, at three depths across it (a few thousand a picture:
        // it arrives in a task of the page's).
        int level = -1;
        for (int l = 0; l < levels && level == l - 1; ++l) {
            bool matches = true;
            for (int k = 0; k < sectors * 2 && matches; ++k) {
                const float a = first + step * (float(k) + 0.5f) / 2;
                for (int d = 1; d <= 3 && matches; ++d) {
                    const float r = inner + (outer - inner) * float(d) / 3;
                    const float u = r * std::cos(a), v = r * std::sin(a);
                    float s, t, want[4], got[4] = {0, 0, 0, 0};
                    st(u, v, s, t);
                    chain.sample(l, s, t, want);
                    meshColour(j, k / 2, u, v, got);
                    for (int c = 0; c < 4; ++c) matches = matches && std::fabs(want[c] - got[c]) <= tolerance;
                }
            }
            if (matches) level = l;
        }
        if (level < 0) break;
        disc.ringRadius.push_back(outer);
        disc.ringEnd.push_back(int(disc.indices.size()));
        disc.ringLevel.push_back(level);
    }
    if (disc.ringEnd.empty()) return {};
    disc.sectors = sectors;
    // The rest, from the last matching ring out to the quad's edges, is
    // sampled: drop the bands past it and join that ring to the edges.
    const int last = int(disc.ringEnd.size()) - 1;
    disc.indices.resize(std::size_t(disc.ringEnd.back()));
    for (int j = last + 1; j <= rings; ++j) {
        if (j < rings) {
            band(j);
            continue;
        }
        for (int k = 0; k < sectors; ++k) {
            const std::uint16_t a = ringVertex(rings - 1, k), b = ringVertex(rings - 1, k + 1), c = ringVertex(rings, k),
                                d = ringVertex(rings, k + 1);
            disc.indices.insert(disc.indices.end(), {a, b, c, b, d, c});
        }
    }
    return disc;
}

float pictureLevel(const Mat4& mvp, const int* viewport, int width, int height, float along, float side) {
    const float* m = mvp.m;
    float c[3][4];
    // The point and a texel's step from it along each of the picture's axes.
    const float along1 = 1.0f / float(width), side1 = -2.0f / float(height);
    const float pts[3][2] = {{along, side}, {along + along1, side}, {along, side + side1}};
    for (int n = 0; n < 3; ++n) {
        const float x = pts[n][0] - 0.5f, y = pts[n][1] * 0.5f;
        for (int r = 0; r < 4; ++r) c[n][r] = m[r] * x + m[4 + r] * y + m[12 + r];
        if (c[n][3] <= 0) return std::nanf("");
    }
    // Pixels per texel along each axis (the columns of the map's Jacobian);
    // its inverse's columns are the texels one pixel step spans.
    float px[3][2];
    for (int n = 0; n < 3; ++n) {
        px[n][0] = c[n][0] / c[n][3] * 0.5f * float(viewport[2]);
        px[n][1] = c[n][1] / c[n][3] * 0.5f * float(viewport[3]);
    }
    const float j00 = px[1][0] - px[0][0], j10 = px[1][1] - px[0][1], j01 = px[2][0] - px[0][0], j11 = px[2][1] - px[0][1];
    const float det = j00 * j11 - j01 * j10;
    if (det == 0) return std::numeric_limits<float>::infinity();
    // Inverse: [[j11, -j01], [-j10, j00]] / det; a step in x spans column 0, in y column 1.
    const float sx = std::hypot(j11, j10) / std::fabs(det), sy = std::hypot(j01, j00) / std::fabs(det);
    return std::log2(std::max(sx, sy));
}

int pictureDiscRings(const PictureDisc& disc, const Mat4& mvp, const int* viewport, int width, int height, float margin) {
    const int sectors = disc.sectors;
    int shown = 0;
    for (std::size_t j = 0; j < disc.ringRadius.size(); ++j) {
        const float r = disc.ringRadius[j];
        float worst = -std::numeric_limits<float>::infinity();
        // The ring's vertices and the points halfway between them.
        for (int k = 0; k < sectors * 2; ++k) {
            const float a = kPi / 4 + kPi * float(k) / float(sectors);
            const float l = pictureLevel(mvp, viewport, width, height, (r * std::cos(a) + 1) / 2, r * std::sin(a));
            if (!std::isnan(l)) worst = std::max(worst, l);
        }
        const float need = worst + margin;
        const int level = need <= 0 ? 0 : int(std::ceil(need));
        if (disc.ringLevel[j] < level) break;
        shown = int(j) + 1;
    }
    return shown;
}

}  // namespace asterism::web
