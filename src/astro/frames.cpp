// Reference frames: nutation, precession, annual aberration, the horizon.
//
// Nutation: IAU 1980 theory, the 63 terms of Meeus, Astronomical Algorithms
// (2nd ed.), table 22.A (terms below 0.0003" left out), with the mean
// obliquity of Meeus 22.2. Precession: IAU 1976 (Lieske et al. 1977), the
// angles zeta, z, theta of Meeus 21.2 as a rotation matrix. Annual aberration:
// the classical first-order form with the Earth's velocity from VSOP87 (see
// bodies.cpp). Horizon coordinates: Meeus ch. 13; the observer's geocentric
// position: Meeus ch. 11. Refraction: Saemundsson (Sky & Telescope 1986,
// Meeus 16.4) for 10 degC and 1010 hPa.
#include "astro/astro.hpp"
#include "astro/detail.hpp"
#include "astro/series.hpp"

#include <cmath>

namespace asterism::astro {
using namespace detail;

bool validPlace(const Place& p) {
    return std::isfinite(p.lat) && std::isfinite(p.lon) && std::isfinite(p.height) && std::fabs(p.lat) <= 90 &&
           std::fabs(p.lon) <= 180 && p.height >= -500 && p.height <= 10000;
}

Nutation nutation(double jdTt) {
    Nutation r;
    if (!std::isfinite(jdTt)) jdTt = kJ2000;
    double t = (jdTt - kJ2000) / 36525.0;
    double d = (297.85036 + t * (445267.111480 + t * (-0.0019142 + t / 189474.0))) * kDeg;
    double m = (357.52772 + t * (35999.050340 + t * (-0.0001603 - t / 300000.0))) * kDeg;
    double mp = (134.96298 + t * (477198.867398 + t * (0.0086972 + t / 56250.0))) * kDeg;
    double f = (93.27191 + t * (483202.017538 + t * (-0.0036825 + t / 327270.0))) * kDeg;
    double om = (125.04452 + t * (-1934.136261 + t * (0.0020708 + t / 450000.0))) * kDeg;
    double dpsi = 0, deps = 0;
    for (auto it = series::kNutation.rbegin(); it != series::kNutation.rend(); ++it) {
        double arg = it->d * d + it->m * m + it->mp * mp + it->f * f + it->om * om;
        dpsi += (it->s0 + it->s1 * t) * std::sin(arg);
        deps += (it->c0 + it->c1 * t) * std::cos(arg);
    }
    r.dpsi = dpsi * 0.0001 / 3600.0;
    r.deps = deps * 0.0001 / 3600.0;
    r.eps0 = (84381.448 + t * (-46.8150 + t * (-0.00059 + t * 0.001813))) / 3600.0;
    r.eps = r.eps0 + r.deps;
    return r;
}

namespace {

Mat3 precession(double jdTt) {
    double t = (jdTt - kJ2000) / 36525.0;
    double zeta = t * (2306.2181 + t * (0.30188 + t * 0.017998)) * kArcsec;
    double z = t * (2306.2181 + t * (1.09468 + t * 0.018203)) * kArcsec;
    double theta = t * (2004.3109 + t * (-0.42665 - t * 0.041833)) * kArcsec;
    return multiply(rotZ(-z), multiply(rotY(theta), rotZ(-zeta)));
}

Mat3 nutationMatrix(const Nutation& n) {
    return multiply(rotX(-n.eps * kDeg), multiply(rotZ(-n.dpsi * kDeg), rotX(n.eps0 * kDeg)));
}

// True equator of date -> the scene's horizon frame (+x east, +y zenith, +z north).
Mat3 horizonFromTrue(double lastDeg, double latDeg) {
    double ct = std::cos(lastDeg * kDeg), st = std::sin(lastDeg * kDeg);
    double cp = std::cos(latDeg * kDeg), sp = std::sin(latDeg * kDeg);
    return {-st, ct, 0, cp * ct, cp * st, sp, -sp * ct, -sp * st, cp};
}

}  // namespace

Mat3 precessionNutation(double jdTt) {
    if (!std::isfinite(jdTt)) jdTt = kJ2000;
    return multiply(nutationMatrix(nutation(jdTt)), precession(jdTt));
}

Equatorial apparentFromJ2000(const Equatorial& j2000, double jdTt) {
    if (!std::isfinite(jdTt)) jdTt = kJ2000;
    V3 u = vectorFromRaDec(j2000.ra, j2000.dec);
    EarthState e = earthState(jdTt);
    // Annual aberration: the direction shifts toward the Earth's motion.
    u = unit(u + e.vel * (1.0 / kLightDayAu));
    return raDecFromVector(rotate(precessionNutation(jdTt), u), j2000.distAu);
}

Horizontal horizontalFromEquatorial(const Equatorial& eq, double lastDeg, double latDeg) {
    double h = (lastDeg - eq.ra) * kDeg;
    double cd = std::cos(eq.dec * kDeg), sd = std::sin(eq.dec * kDeg);
    double cp = std::cos(latDeg * kDeg), sp = std::sin(latDeg * kDeg);
    double east = -cd * std::sin(h);
    double north = sd * cp - cd * std::cos(h) * sp;
    double up = sd * sp + cd * std::cos(h) * cp;
    Horizontal r;
    r.alt = std::atan2(up, std::hypot(east, north)) / kDeg;
    r.az = wrap360(std::atan2(east, north) / kDeg);
    if (!std::isfinite(r.alt)) r.alt = 0;
    if (!std::isfinite(r.az)) r.az = 0;
    return r;
}

double refraction(double geometricAltDeg) {
    if (!std::isfinite(geometricAltDeg) || geometricAltDeg >= 90) return 0;
    // Below -1 deg the formula runs to its pole near -5 deg; the bending is
    // held at its -1 deg value and faded out linearly to nothing at the nadir.
    double h = geometricAltDeg < -1 ? -1.0 : geometricAltDeg;
    double r = 1.02 / std::tan((h + 10.3 / (h + 5.11)) * kDeg) / 60.0;
    // Saemundsson's form does not vanish at the zenith; make it.
    r -= 1.02 / std::tan((90.0 + 10.3 / 95.11) * kDeg) / 60.0 * (h / 90.0);
    if (geometricAltDeg < -1) r *= (geometricAltDeg + 90.0) / 89.0;
    return r < 0 ? 0 : r;
}

double airDensityRatio(double heightM) {
    if (!std::isfinite(heightM)) return 1;
    // The troposphere of the standard atmosphere: temperature falls 6.5 K per
    // km from 288.15 K, pressure with it to the power g M / (R L) = 5.2559.
    double h = heightM < -1000 ? -1000 : (heightM > 11000 ? 11000 : heightM);
    double theta = 1.0 - 0.0065 * h / 288.15;
    return std::pow(theta, 4.2559);  // (p/p0) / (T/T0)
}

double refraction(double geometricAltDeg, double heightM) { return refraction(geometricAltDeg) * airDensityRatio(heightM); }

double unrefracted(double apparentAltDeg, double heightM) {
    if (!std::isfinite(apparentAltDeg)) return apparentAltDeg;
    const double density = airDensityRatio(heightM);
    // h + refraction(h) rises steadily with h (the bending changes by under
    // a fifth of a degree per degree), so Newton's steps from the apparent
    // altitude close in within a few; the slope is taken numerically.
    double h = apparentAltDeg - refraction(apparentAltDeg) * density;
    for (int i = 0; i < 8; ++i) {
        const double miss = h + refraction(h) * density - apparentAltDeg;
        const double slope = 1 + (refraction(h + 1e-4) - refraction(h - 1e-4)) * density / 2e-4;
        const double step = miss / (slope > 0.5 ? slope : 0.5);
        h -= step;
        if (std::fabs(step) < 1e-10) break;
    }
    return h;
}

Mat3 horizonFromJ2000(double jdUt, const Place& place) {
    if (!std::isfinite(jdUt)) jdUt = kJ2000;
    double jdTt = ttFromUt(jdUt);
    Nutation n = nutation(jdTt);
    double last = wrap360(greenwichMeanSidereal(jdUt) + n.dpsi * std::cos(n.eps * kDeg) +
                          (std::isfinite(place.lon) ? place.lon : 0.0));
    double lat = std::isfinite(place.lat) ? place.lat : 0.0;
    return multiply(horizonFromTrue(last, lat), multiply(nutationMatrix(n), precession(jdTt)));
}

namespace detail {

Instant makeInstant(double jdUt, const Place& place, bool withEarth) {
    Instant in;
    if (!std::isfinite(jdUt)) jdUt = kJ2000;
    in.jdUt = jdUt;
    in.jdTt = ttFromUt(jdUt);
    in.nut = nutation(in.jdTt);
    in.nutationMatrix = nutationMatrix(in.nut);
    in.pn = multiply(in.nutationMatrix, precession(in.jdTt));
    double lon = std::isfinite(place.lon) ? place.lon : 0.0;
    in.latDeg = std::isfinite(place.lat) ? place.lat : 0.0;
    in.lastDeg = wrap360(greenwichMeanSidereal(jdUt) + in.nut.dpsi * std::cos(in.nut.eps * kDeg) + lon);
    // The place on the reference ellipsoid (flattening 1/298.257), Meeus ch. 11.
    double phi = in.latDeg * kDeg;
    double height = std::isfinite(place.height) ? place.height : 0.0;
    in.heightM = height;
    double u = std::atan2(0.99664719 * std::sin(phi), std::cos(phi));
    double rhoSin = 0.99664719 * std::sin(u) + height / 6378140.0 * std::sin(phi);
    double rhoCos = std::cos(u) + height / 6378140.0 * std::cos(phi);
    double scale = kEarthRadiusKm / kAuKm;
    double th = in.lastDeg * kDeg;
    in.observer = V3{rhoCos * std::cos(th), rhoCos * std::sin(th), rhoSin} * scale;
    if (withEarth) {
        in.earth = earthState(in.jdTt);
        in.haveEarth = true;
    }
    return in;
}

}  // namespace detail
}  // namespace asterism::astro
