#include "web/orientation.hpp"

#include <cmath>

namespace asterism::web {

namespace {
constexpr double kRad = 3.14159265358979323846 / 180.0;
}

Quat deviceAttitude(double alphaDeg, double betaDeg, double gammaDeg, double screenAngleDeg) {
    // Half-angle products of qz(alpha) * qx(beta) * qy(gamma) (Hamilton).
    double hz = alphaDeg * kRad / 2, hx = betaDeg * kRad / 2, hy = gammaDeg * kRad / 2;
    double cX = std::cos(hx), sX = std::sin(hx);
    double cY = std::cos(hy), sY = std::sin(hy);
    double cZ = std::cos(hz), sZ = std::sin(hz);
    double w = cX * cY * cZ - sX * sY * sZ;
    double x = sX * cY * cZ - cX * sY * sZ;
    double y = cX * sY * cZ + sX * cY * sZ;
    double z = cX * cY * sZ + sX * sY * cZ;
    if (screenAngleDeg != 0) {
        // q * (0, 0, sin(-a/2), cos(-a/2))
        double hs = -screenAngleDeg * kRad / 2;
        double bz = std::sin(hs), bw = std::cos(hs);
        double nw = w * bw - z * bz;
        double nx = x * bw + y * bz;
        double ny = y * bw - x * bz;
        double nz = z * bw + w * bz;
        w = nw;
        x = nx;
        y = ny;
        z = nz;
    }
    return {float(x), float(y), float(z), float(w)};
}

}  // namespace asterism::web
