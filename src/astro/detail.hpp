// Shared pieces of the astronomy's implementation files: small double
// vectors, the rotations, and the per-instant frame the bodies are computed in.
#pragma once

#include "astro/astro.hpp"

#include <cmath>

namespace asterism::astro::detail {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDeg = kPi / 180.0;
inline constexpr double kArcsec = kDeg / 3600.0;
inline constexpr double kJ2000 = 2451545.0;
inline constexpr double kAuKm = 149597870.7;
inline constexpr double kEarthRadiusKm = 6378.14;
inline constexpr double kLightDayAu = 173.1446326846693;      // c in AU per day
inline constexpr double kObliquityJ2000 = 23.4392911 * kDeg;  // the VSOP87 ecliptic's

struct V3 {
    double x = 0, y = 0, z = 0;
    friend constexpr V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
};
inline constexpr double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double norm(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 unit(V3 a) {
    double n = norm(a);
    return n > 0 ? a * (1.0 / n) : V3{0, 0, 1};
}
inline V3 rotate(const Mat3& m, V3 v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z, m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
inline Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    return r;
}
// Rotations of the frame (not of the vector) about x, y, z by `a` radians.
inline Mat3 rotX(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, c, s, 0, -s, c};
}
inline Mat3 rotY(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 1, 0, s, 0, c};
}
inline Mat3 rotZ(double a) {
    double c = std::cos(a), s = std::sin(a);
    return {c, s, 0, -s, c, 0, 0, 0, 1};
}

inline double wrap360(double deg) {
    double r = std::fmod(deg, 360.0);
    if (r < 0) r += 360.0;
    return r >= 360.0 ? 0.0 : r;
}
inline double wrap180(double deg) {
    double r = wrap360(deg);
    return r > 180.0 ? r - 360.0 : r;
}

inline V3 vectorFromRaDec(double raDeg, double decDeg, double dist = 1.0) {
    double ca = std::cos(raDeg * kDeg), sa = std::sin(raDeg * kDeg);
    double cd = std::cos(decDeg * kDeg), sd = std::sin(decDeg * kDeg);
    return {dist * cd * ca, dist * cd * sa, dist * sd};
}
inline Equatorial raDecFromVector(V3 v, double distAu) {
    Equatorial e;
    e.ra = wrap360(std::atan2(v.y, v.x) / kDeg);
    e.dec = std::atan2(v.z, std::hypot(v.x, v.y)) / kDeg;
    e.distAu = distAu;
    return e;
}

// J2000 ecliptic (VSOP87's) -> J2000 mean equator.
inline V3 equatorialFromEcliptic(V3 e, double obliquity = kObliquityJ2000) {
    double c = std::cos(obliquity), s = std::sin(obliquity);
    return {e.x, c * e.y - s * e.z, s * e.y + c * e.z};
}

// Earth's heliocentric position (AU) and velocity (AU/day), J2000 equatorial.
struct EarthState {
    V3 pos, vel;
};
EarthState earthState(double jdTt);
// The Moon's geocentric position (AU) in the true equator and equinox of date.
V3 moonOfDate(double jdTt, const Mat3& nutationMatrix, double meanObliquityRad);

// One instant at one place, computed once and shared by the bodies.
struct Instant {
    double jdUt = 0, jdTt = 0;
    Nutation nut;
    Mat3 nutationMatrix{};  // mean equator of date -> true equator of date
    Mat3 pn{};              // J2000 -> true equator of date
    double lastDeg = 0;
    double latDeg = 0;
    double heightM = 0;
    V3 observer;  // the place, geocentric, true equator of date (AU)
    EarthState earth;
    bool haveEarth = false;
};
Instant makeInstant(double jdUt, const Place& place, bool withEarth);

// The body's apparent topocentric (place) or geocentric (no place) position,
// true equator of date, AU; the Sun's and the body's heliocentric geometry for
// phase and magnitude when asked.
struct Apparent {
    V3 topo;   // from the observer
    V3 geo;    // from the Earth's centre
    V3 helio;  // Sun -> body (planets, Moon), true equator of date, AU
};
Apparent apparentPosition(Body b, const Instant& in, bool topocentric);

}  // namespace asterism::astro::detail
