#include "app/figure_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace asterism {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

struct Dir {
    double x, y, z;
};

Dir dirOf(double ra, double dec) {
    return {std::cos(dec * kRad) * std::cos(ra * kRad), std::cos(dec * kRad) * std::sin(ra * kRad), std::sin(dec * kRad)};
}

double angleBetween(Dir a, Dir b) {
    double d = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0);
    return std::acos(d) / kRad;
}

// Gnomonic projection around (ra0, dec0): returns false behind the tangent plane.
bool project(double ra0, double dec0, double ra, double dec, double& px, double& py) {
    double c = std::sin(dec0 * kRad) * std::sin(dec * kRad) +
               std::cos(dec0 * kRad) * std::cos(dec * kRad) * std::cos((ra - ra0) * kRad);
    if (c <= 0.05) return false;
    // East (growing ra) to the left, as seen on the sky.
    px = -std::cos(dec * kRad) * std::sin((ra - ra0) * kRad) / c;
    py = (std::cos(dec0 * kRad) * std::sin(dec * kRad) -
          std::sin(dec0 * kRad) * std::cos(dec * kRad) * std::cos((ra - ra0) * kRad)) /
         c;
    return true;
}

// Star colour from its B-V index: blue-white through white to orange-red.
void starColour(float bv, int& r, int& g, int& b) {
    float t = std::clamp((bv + 0.4f) / 2.4f, 0.0f, 1.0f);
    r = int(170 + 85 * std::min(1.0f, t * 2.0f));
    g = int(200 + 40 * (1 - std::fabs(t - 0.35f) * 2));
    b = int(255 - 150 * t);
    g = std::clamp(g, 120, 255);
}

}  // namespace

SkyPoint figureCentre(const ConstellationFigure& figure) {
    double x = 0, y = 0, z = 0;
    for (const auto& line : figure.lines)
        for (const auto& [ra, dec] : line) {
            Dir d = dirOf(ra, dec);
            x += d.x;
            y += d.y;
            z += d.z;
        }
    double n = std::sqrt(x * x + y * y + z * z);
    if (n == 0) return {figure.labelRa, figure.labelDec};
    double dec = std::asin(z / n) / kRad;
    double ra = std::atan2(y, x) / kRad;
    if (ra < 0) ra += 360;
    return {float(ra), float(dec)};
}

float figureRadius(const ConstellationFigure& figure) {
    SkyPoint c = figureCentre(figure);
    Dir cd = dirOf(c.first, c.second);
    double r = 0;
    for (const auto& line : figure.lines)
        for (const auto& [ra, dec] : line) r = std::max(r, angleBetween(cd, dirOf(ra, dec)));
    return float(r);
}

std::string figureSvg(const Catalogue& catalogue, const ConstellationFigure& figure, FigureStyle style, int size) {
    SkyPoint c = figureCentre(figure);
    double radius = std::max(4.0, double(figureRadius(figure)) * 1.25);
    double scale = size * 0.5 / std::tan(std::min(radius, 70.0) * kRad);
    double half = size * 0.5;
    auto toPx = [&](double ra, double dec, double& x, double& y) {
        double px, py;
        if (!project(c.first, c.second, ra, dec, px, py)) return false;
        x = half + px * scale;
        y = half - py * scale;
        return x > -20 && y > -20 && x < size + 20 && y < size + 20;
    };

    std::string svg;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\" role=\"img\">"
                  "<title>%s</title>",
                  size, size, size, size, figure.name.c_str());
    svg += buf;
    svg +=
        "<defs><radialGradient id=\"sky\" cx=\"50%\" cy=\"40%\" r=\"75%\"><stop offset=\"0\" stop-color=\"#16224a\"/>"
        "<stop offset=\"1\" stop-color=\"#03050d\"/></radialGradient></defs>";
    std::snprintf(buf, sizeof buf, "<rect width=\"%d\" height=\"%d\" fill=\"url(#sky)\"/>", size, size);
    svg += buf;

    if (style != FigureStyle::Stars) {
        svg += "<g stroke=\"#7fb4ff\" stroke-opacity=\"0.7\" stroke-width=\"2\" stroke-linecap=\"round\" fill=\"none\">";
        for (const auto& line : figure.lines) {
            std::string pts;
            for (const auto& [ra, dec] : line) {
                double x, y;
                if (!toPx(ra, dec, x, y)) continue;
                std::snprintf(buf, sizeof buf, "%.1f,%.1f ", x, y);
                pts += buf;
            }
            if (!pts.empty()) svg += "<polyline points=\"" + pts + "\"/>";
        }
        svg += "</g>";
    }

    Dir cd = dirOf(c.first, c.second);
    double limit = style == FigureStyle::Stars ? 6.5 : 5.5;
    for (std::size_t i = 0; i < catalogue.stars.size(); ++i) {
        const CatalogueStar& s = catalogue.stars[i];
        if (s.mag > limit) continue;
        if (angleBetween(cd, dirOf(s.ra, s.dec)) > radius * 1.5) continue;
        double x, y;
        if (!toPx(s.ra, s.dec, x, y)) continue;
        int r, g, b;
        starColour(s.bv, r, g, b);
        double rad = std::max(0.8, 5.5 - s.mag * 0.8);
        std::snprintf(buf, sizeof buf, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"rgb(%d,%d,%d)\"/>", x, y, rad, r, g, b);
        svg += buf;
    }

    if (style == FigureStyle::Named) {
        svg += "<g fill=\"#cfe0ff\" font-family=\"sans-serif\" font-size=\"15\">";
        int shown = 0;
        for (const StarName& n : catalogue.starNames) {
            const CatalogueStar& s = catalogue.stars[n.star];
            if (s.mag > 3.5 || angleBetween(cd, dirOf(s.ra, s.dec)) > radius) continue;
            double x, y;
            if (!toPx(s.ra, s.dec, x, y)) continue;
            std::string name;
            for (char ch : n.name) {
                if (ch == '<') name += "&lt;";
                else if (ch == '&') name += "&amp;";
                else name += ch;
            }
            std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\">", x + 8, y - 6);
            svg += buf + name + "</text>";
            if (++shown == 8) break;
        }
        svg += "</g>";
    }
    std::snprintf(buf, sizeof buf,
                  "<text x=\"16\" y=\"%d\" fill=\"#9fb3d9\" font-family=\"sans-serif\" font-size=\"20\">%s</text></svg>",
                  size - 18, figure.name.c_str());
    svg += buf;
    return svg;
}

}  // namespace asterism
