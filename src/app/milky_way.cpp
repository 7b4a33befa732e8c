#include "app/milky_way.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace asterism {

namespace {

constexpr double kPi = 3.14159265358979323846;

float clampf01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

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
            map.texels[std::size_t(r) * std::size_t(width) + std::size_t(c)] = std::uint8_t(std::lround(clampf01(s) * 255.0f));
        }
    }
    return map;
}


namespace {

// The galactic centre and north pole in equatorial coordinates (J2000), degrees.
constexpr double kCentreRa = 266.405, kCentreDec = -28.936;
constexpr double kPoleRa = 192.860, kPoleDec = 27.128;

std::array<double, 3> unitToward(double raDeg, double decDeg) {
    double ra = raDeg * kPi / 180, dec = decDeg * kPi / 180;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// Galactic longitude of a direction, in degrees from the centre (-180, 180].
double galacticLongitude(double raDeg, double decDeg) {
    auto d = unitToward(raDeg, decDeg), c = unitToward(kCentreRa, kCentreDec), n = unitToward(kPoleRa, kPoleDec);
    // y = n x c completes the galactic frame (x toward the centre, z to the pole).
    std::array<double, 3> y{n[1] * c[2] - n[2] * c[1], n[2] * c[0] - n[0] * c[2], n[0] * c[1] - n[1] * c[0]};
    double x = d[0] * c[0] + d[1] * c[1] + d[2] * c[2];
    double yy = d[0] * y[0] + d[1] * y[1] + d[2] * y[2];
    return std::atan2(yy, x) * 180 / kPi;
}

// The Magellanic Clouds are not in the outlines: each is a soft oval of its
// apparent size (from the Local Group table of the same package: the Large
// 645' x 550', the Small 320' x 185'), as bright as the band's middle levels.
struct Cloud {
    double ra, dec, major, minor, peak;
};
constexpr Cloud kClouds[] = {
    {80.894, -69.756, 10.75, 9.17, 0.55},
    {13.187, -72.829, 5.33, 3.08, 0.4},
};

float cloudGlow(double raDeg, double decDeg) {
    float sum = 0;
    for (const Cloud& c : kClouds) {
        // Offsets on the sky around the cloud's centre, in degrees.
        double dra = std::remainder(raDeg - c.ra, 360.0) * std::cos(c.dec * kPi / 180);
        double ddec = decDeg - c.dec;
        double u = dra / (c.major * 0.5), v = ddec / (c.minor * 0.5);
        sum += float(c.peak * std::exp(-1.2 * (u * u + v * v)));
    }
    return sum;
}

}  // namespace

MilkyWayGlow prepareMilkyWayGlow(const std::vector<MilkyWayPolygon>& polygons, float stepDegrees) {
    MilkyWayGlow g;
    g.stepDegrees = stepDegrees;
    g.cols = int(std::lround(360.0f / stepDegrees));
    g.rows = int(std::lround(180.0f / stepDegrees));
    g.values.assign(std::size_t(g.cols + 1) * std::size_t(g.rows + 1), 0);
    // A map at a quarter degree per texel keeps the outlines' finest detail;
    // the blur then sets how soft the glow is.
    BrightnessMap map = rasterizeMilkyWay(polygons, 1440, 720, 1.2f);
    auto sample = [&](float ra, float dec) {
        float fx = ra / 360.0f * float(map.width) - 0.5f, fy = (dec + 90.0f) / 180.0f * float(map.height) - 0.5f;
        int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        float tx = fx - float(x0), ty = fy - float(y0);
        auto at = [&](int x, int y) {
            x = ((x % map.width) + map.width) % map.width;
            y = std::clamp(y, 0, map.height - 1);
            return float(map.texels[std::size_t(y) * std::size_t(map.width) + std::size_t(x)]) / 255.0f;
        };
        return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
               (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
    };
    for (int j = 0; j <= g.rows; ++j)
        for (int i = 0; i <= g.cols; ++i) {
            float ra = float(i % g.cols) * stepDegrees, dec = -90.0f + float(j) * stepDegrees;
            // A small average around the vertex, so that no outline detail
            // falls between two vertices.
            float v = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    v += sample(ra + float(dx) * stepDegrees / 3, std::clamp(dec + float(dy) * stepDegrees / 3, -90.0f, 90.0f));
            v = v / 9 + cloudGlow(ra, dec);
            // Toward the centre of the galaxy the band is up to twice as
            // bright as toward its anticentre.
            double l = galacticLongitude(ra, dec) * kPi / 180;
            float centre = float(0.5 + 0.5 * std::pow(0.5 + 0.5 * std::cos(l), 2.0));
            float shaped = std::pow(clampf01(v), 0.75f) * centre;
            g.values[std::size_t(j) * std::size_t(g.cols + 1) + std::size_t(i)] = std::uint8_t(
                std::lround(clampf01(shaped) * 255.0f));
        }
    return g;
}

namespace {
void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t((v >> 8) & 0xff));
}
}  // namespace

std::vector<std::uint8_t> encodeMilkyWayGlow(const MilkyWayGlow& g) {
    std::vector<std::uint8_t> out{'A', 'S', 'M', 'W'};
    put16(out, 1);
    put16(out, unsigned(std::lround(g.stepDegrees * 100)));
    put16(out, unsigned(g.cols));
    put16(out, unsigned(g.rows));
    out.insert(out.end(), g.values.begin(), g.values.end());
    return out;
}

std::optional<MilkyWayGlow> parseMilkyWayGlow(std::span<const std::uint8_t> b, std::string& error) {
    auto fail = [&](const std::string& why) -> std::optional<MilkyWayGlow> {
        error = "parseMilkyWayGlow(): " + why;
        return std::nullopt;
    };
    if (b.size() < 12) return fail("the file is " + std::to_string(b.size()) + " bytes, shorter than its 12-byte header");
    if (b[0] != 'A' || b[1] != 'S' || b[2] != 'M' || b[3] != 'W') return fail("not a Milky Way file (bad magic)");
    auto u16 = [&](std::size_t at) { return unsigned(b[at]) | (unsigned(b[at + 1]) << 8); };
    if (u16(4) != 1) return fail("unsupported version " + std::to_string(u16(4)));
    MilkyWayGlow g;
    unsigned step = u16(6);
    g.cols = int(u16(8));
    g.rows = int(u16(10));
    if (step == 0 || g.cols == 0 || g.rows == 0 || long(step) * g.cols != 36000 || long(step) * g.rows != 18000)
        return fail("a step of " + std::to_string(step) + " hundredths of a degree does not give " + std::to_string(g.cols) +
                    " columns and " + std::to_string(g.rows) + " rows");
    g.stepDegrees = float(step) / 100.0f;
    std::size_t n = std::size_t(g.cols + 1) * std::size_t(g.rows + 1);
    if (b.size() != 12 + n)
        return fail("expected " + std::to_string(n) + " values after the header, found " + std::to_string(b.size() - 12));
    g.values.assign(b.begin() + 12, b.end());
    return g;
}

}  // namespace asterism
