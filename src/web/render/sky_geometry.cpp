#include "web/render/sky_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace asterism::web {

namespace {

constexpr double kPi = 3.14159265358979323846;

float clampf01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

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

float starIntensity(float mag) {
    return std::min(1.0f, 0.35f + 0.65f * float(std::pow(10.0, -0.2 * (double(mag) - 1.5))));
}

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

std::vector<StarVertex> buildPointVertices(const std::vector<float>& points) {
    std::vector<StarVertex> out;
    out.reserve(points.size() / 5);
    for (std::size_t i = 0; i + 5 <= points.size(); i += 5)
        out.push_back(vertexFor(points[i], points[i + 1], points[i + 2], points[i + 3], points[i + 4]));
    return out;
}

std::uint8_t BrightnessMap::at(float raDeg, float decDeg) const {
    if (width <= 0 || height <= 0) return 0;
    double ra = std::fmod(double(raDeg), 360.0);
    if (ra < 0) ra += 360.0;
    int i = std::min(width - 1, int(ra / 360.0 * width));
    int j = std::clamp(int((double(decDeg) + 90.0) / 180.0 * height), 0, height - 1);
    return texels[std::size_t(j) * std::size_t(width) + std::size_t(i)];
}

namespace {

// Signed ra step from a to b, the short way round: (-180, 180].
double raStep(double a, double b) {
    double d = std::fmod(b - a, 360.0);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}

// Adds `weight` to every texel of `acc` inside the polygon (even-odd over all
// its rings), scanning each column of constant ra from the south pole up.
void fillPolygon(const MilkyWayPolygon& poly, int width, int height, float weight, std::vector<float>& acc) {
    std::vector<std::vector<float>> crossings{std::size_t(width)};
    const double colDeg = 360.0 / width;
    for (const SkyPolyline& ring : poly.rings) {
        std::size_t n = ring.size();
        if (n < 2) continue;
        for (std::size_t k = 0; k < n; ++k) {
            const SkyPoint& a = ring[k];
            const SkyPoint& b = ring[(k + 1) % n];
            double d = raStep(a.first, b.first);
            if (d == 0) continue;
            // Column centres c (ra = (i + 0.5) * colDeg) with the edge crossing
            // them: half-open on the edge's low end so a shared vertex counts once.
            double lo = d > 0 ? a.first : a.first + d;
            double hi = d > 0 ? a.first + d : a.first;
            int first = int(std::ceil(lo / colDeg - 0.5));
            int last = int(std::ceil(hi / colDeg - 0.5)) - 1;
            for (int c = first; c <= last; ++c) {
                double ra = (c + 0.5) * colDeg;
                double t = d > 0 ? (ra - a.first) / d : (ra - (a.first + d)) / -d;
                double dec = d > 0 ? a.second + t * (b.second - a.second) : b.second + t * (a.second - b.second);
                int col = ((c % width) + width) % width;
                crossings[std::size_t(col)].push_back(float(dec));
            }
        }
    }
    const double rowDeg = 180.0 / height;
    for (int col = 0; col < width; ++col) {
        auto& xs = crossings[std::size_t(col)];
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Rows whose centre lies between the two crossings.
            int r0 = std::max(0, int(std::ceil((xs[k] + 90.0) / rowDeg - 0.5)));
            int r1 = std::min(height - 1, int(std::ceil((xs[k + 1] + 90.0) / rowDeg - 0.5)) - 1);
            for (int r = r0; r <= r1; ++r) acc[std::size_t(r) * std::size_t(width) + std::size_t(col)] += weight;
        }
    }
}

std::vector<float> gaussianKernel(double sigmaTexels) {
    int radius = std::max(1, int(std::ceil(sigmaTexels * 3)));
    std::vector<float> k(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        double v = std::exp(-0.5 * (i * i) / (sigmaTexels * sigmaTexels));
        k[std::size_t(i + radius)] = float(v);
        sum += v;
    }
    for (float& v : k) v = float(v / sum);
    return k;
}

}  // namespace

BrightnessMap rasterizeMilkyWay(const std::vector<MilkyWayPolygon>& polygons, int width, int height, float blurDegrees) {
    BrightnessMap map;
    map.width = width;
    map.height = height;
    map.texels.assign(std::size_t(width) * std::size_t(height), 0);
    if (width <= 0 || height <= 0) return map;
    std::vector<float> acc(map.texels.size(), 0.0f);
    int maxLevel = 1;
    for (const auto& p : polygons) maxLevel = std::max(maxLevel, p.level);
    // Each level adds the same share: the brightest core sums to 1.
    for (const auto& p : polygons) fillPolygon(p, width, height, 1.0f / float(maxLevel), acc);

    const double degPerTexelRa = 360.0 / width, degPerTexelDec = 180.0 / height;
    std::vector<float> tmp(acc.size());
    // Along ra (wrapping), a kernel per row widened by 1/cos(dec).
    for (int r = 0; r < height; ++r) {
        double dec = -90.0 + (r + 0.5) * degPerTexelDec;
        double widen = 1.0 / std::max(0.05, std::cos(dec * kPi / 180.0));
        double sigma = std::min(double(width) / 6, blurDegrees / degPerTexelRa * widen);
        auto k = gaussianKernel(std::max(0.3, sigma));
        int radius = int(k.size() / 2);
        for (int c = 0; c < width; ++c) {
            float s = 0;
            for (int i = -radius; i <= radius; ++i) {
                int cc = ((c + i) % width + width) % width;
                s += k[std::size_t(i + radius)] * acc[std::size_t(r) * std::size_t(width) + std::size_t(cc)];
            }
            tmp[std::size_t(r) * std::size_t(width) + std::size_t(c)] = s;
        }
    }
    // Along dec (clamped at the poles).
    auto k = gaussianKernel(std::max(0.3, blurDegrees / degPerTexelDec));
    int radius = int(k.size() / 2);
    for (int c = 0; c < width; ++c) {
        for (int r = 0; r < height; ++r) {
            float s = 0;
            for (int i = -radius; i <= radius; ++i) {
                int rr = std::clamp(r + i, 0, height - 1);
                s += k[std::size_t(i + radius)] * tmp[std::size_t(rr) * std::size_t(width) + std::size_t(c)];
            }
            map.texels[std::size_t(r) * std::size_t(width) + std::size_t(c)] =
                std::uint8_t(std::lround(clampf01(s) * 255.0f));
        }
    }
    return map;
}

float materialOpacity(const Material* m) {
    if (!m) return 1.0f;
    static const int overlayId = Material::propertyId("_transparancy");
    static const int waterId = Material::propertyId("_Shader_Transperancy");
    float a = m->color().a;
    if (m->hasFloat(overlayId)) a *= clampf01(m->getFloat(overlayId) / kOverlayFullTransparancy);
    if (m->hasFloat(waterId)) a *= clampf01(m->getFloat(waterId));
    return clampf01(a);
}

}  // namespace asterism::web
