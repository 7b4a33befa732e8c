// The Sun, the Moon and the planets.
//
// Planets and the Earth: VSOP87B (Bretagnon & Francou, Astron. Astrophys. 202,
// 309, 1988), heliocentric coordinates on the J2000 ecliptic, truncated (see
// series_data.cpp for the terms kept and their error), with light-time and
// annual aberration (Meeus, Astronomical Algorithms, 2nd ed., ch. 33 and 23).
// The Moon: Meeus ch. 47 (ELP-2000/82 truncated), topocentric by the
// observer's geocentric position (Meeus ch. 11 and 40). Magnitudes of the
// planets: Mallama & Hilton, "Computing apparent planetary magnitudes for The
// Astronomical Almanac" (Astronomy and Computing 25, 2018); the Moon's: Allen's
// phase law. Illuminated fraction and the bright limb: Meeus ch. 41 and 48.
#include "astro/astro.hpp"
#include "astro/detail.hpp"
#include "astro/series.hpp"

#include <cmath>

namespace asterism::astro {
using namespace detail;

namespace {

// Turns a time and a place into where each body appears, how large and bright it looks and how it
// is lit. A public call builds one Instant, apparentPosition turns it into vectors in the true
// equator of date, and stateAt derives angles, size, phase and magnitude from those. The Sun's
// geocentric RA/Dec must be ready before stateAt runs, because the bright limb is measured against
// it. The tables are indexed by Body's numeric value, so their order must follow the enum.
constexpr std::array<std::string_view, kBodyCount> kNames = {"Sun",     "Moon",   "Mercury", "Venus",  "Mars",
                                                             "Jupiter", "Saturn", "Uranus",  "Neptune"};
// Equatorial radii, km.
constexpr std::array<double, kBodyCount> kRadiusKm = {695700.0, 1737.4,  2440.53, 6051.8, 3396.19,
                                                      71492.0,  60268.0, 25559.0, 24764.0};

// The default is the Earth's own series, so the Sun and the Moon must be dealt with before
// calling, as apparentPosition does.
int vsopIndex(Body b) {
    switch (b) {
        case Body::Mercury: return 0;
        case Body::Venus: return 1;
        case Body::Mars: return 3;
        case Body::Jupiter: return 4;
        case Body::Saturn: return 5;
        case Body::Uranus: return 6;
        case Body::Neptune: return 7;
        default: return 2;
    }
}

// Heliocentric position (AU) and velocity (AU/day) on the J2000 ecliptic.
struct PosVel {
    V3 pos, vel;
};

PosVel vsop(const series::VsopPlanet& p, double jdTt) {
    // Julian millennia from J2000: one century later, JD 2488070, gives 0.1.
    double tau = (jdTt - kJ2000) / 365250.0;
    double value[3], rate[3];
    for (int c = 0; c < 3; ++c) {
        double v = 0, dv = 0, power = 1, lower = 0;  // lower = tau^(n-1)
        for (int n = 0; n < 6; ++n) {
            const series::VsopSeries& s = p.coord[c][n];
            double sum = 0, dsum = 0;
            for (int i = 0; i < s.count; ++i) {
                const series::VsopTerm& t = s.terms[i];
                double arg = t.b + t.c * tau;
                sum += t.a * std::cos(arg);
                dsum -= t.a * t.c * std::sin(arg);
            }
            v += sum * power;
            // Product rule on sum * tau^n. `lower` must take the old `power` before that is
            // multiplied up, or the second part is one power too high.
            dv += dsum * power + (n > 0 ? n * sum * lower : 0.0);
            lower = power;
            power *= tau;
        }
        value[c] = v;
        rate[c] = dv / 365250.0;
    }
    double l = value[0], b = value[1], r = value[2];
    double cl = std::cos(l), sl = std::sin(l), cb = std::cos(b), sb = std::sin(b);
    PosVel out;
    out.pos = {r * cb * cl, r * cb * sl, r * sb};
    double dl = rate[0], db = rate[1], dr = rate[2];
    // Chain rule through the spherical-to-Cartesian formula above, so the velocity is the exact
    // derivative of the same truncated series.
    out.vel = {dr * cb * cl - r * sb * db * cl - r * cb * sl * dl, dr * cb * sl - r * sb * db * sl + r * cb * cl * dl,
               dr * sb + r * cb * db};
    return out;
}

// Horner's scheme from the last coefficient down, with the constant term listed first: poly(2, {1,
// 3, 5}) runs 5, 13, 27.
double poly(double t, std::initializer_list<double> c) {
    double r = 0;
    for (auto it = std::rbegin(c); it != std::rend(c); ++it) r = r * t + *it;
    return r;
}

double planetMagnitude(Body b, double r, double delta, double phaseDeg, double ringTiltSin) {
    double a = phaseDeg;
    // Inverse-square dimming over both legs, Sun to planet and planet to Earth: r * delta = 10
    // AU^2 adds 5 magnitudes.
    double base = 5.0 * std::log10(r * delta);
    switch (b) {
        case Body::Mercury:
            return base + poly(a, {-0.613, 6.3280e-02, -1.6336e-03, 3.3644e-05, -3.4265e-07, 1.6893e-09, -3.0334e-12});
        // The two fits nearly meet at the switch: at 163.7 deg they give about -0.60 and -0.59, so
        // there is no visible jump.
        case Body::Venus:
            return base + (a < 163.7 ? poly(a, {-4.384, -1.044e-03, 3.687e-04, -2.814e-06, 8.938e-09})
                                     : poly(a, {236.05828, -2.81914, 8.39034e-03}));
        case Body::Mars:
            return base + (a <= 50 ? poly(a, {-1.601, 2.267e-02, -1.302e-04}) : poly(a, {-0.367, -0.02573, 3.445e-04}));
        case Body::Jupiter: {
            if (a <= 12) return base + poly(a, {-9.395, -3.7e-04, 6.16e-04});
            double x = a / 180.0;
            double k = poly(x, {1.0, -1.507, -0.363, -0.062, 2.809, -1.876});
            // The floor keeps log10's argument positive; at a = 180 the fit itself is down to
            // 0.001.
            return base - 9.428 - 2.5 * std::log10(k > 1e-6 ? k : 1e-6);
        }
        case Body::Saturn: {
            // Either face of the rings brightens the planet alike, so the sign is dropped. With s
            // = 0.45 at zero phase the rings add about 0.99 magnitude of light.
            double s = std::fabs(ringTiltSin);
            return base - 8.914 - 1.825 * s + 0.026 * a - 0.378 * s * std::exp(-2.25 * a);
        }
        case Body::Uranus: return base - 7.110 + 6.587e-03 * a + 1.045e-04 * a * a;
        case Body::Neptune: return base - 7.00 + 7.944e-03 * a + 9.617e-05 * a * a;
        default: return 0;
    }
}

// Position angle of the bright limb (Meeus 48.5) from the Sun's and the body's RA/Dec.
double brightLimb(const Equatorial& sun, const Equatorial& body) {
    double d0 = sun.dec * kDeg, d = body.dec * kDeg, da = (sun.ra - body.ra) * kDeg;
    double y = std::cos(d0) * std::sin(da);
    double x = std::sin(d0) * std::cos(d) - std::cos(d0) * std::sin(d) * std::cos(da);
    // Counted from north through east: a Sun 90 deg east in RA, both on the equator, gives 90.
    return wrap360(std::atan2(y, x) / kDeg);
}

}  // namespace

namespace detail {

EarthState earthState(double jdTt) {
    PosVel e = vsop(series::kVsop87[2], jdTt);
    return {equatorialFromEcliptic(e.pos), equatorialFromEcliptic(e.vel)};
}

// Sums the periodic terms in the ecliptic of date, then goes through the mean equator to the true
// one. The result already includes precession and nutation, so it must not be rotated by
// Instant::pn again.
V3 moonOfDate(double jdTt, const Mat3& nutationMatrix, double meanObliquityRad) {
    double t = (jdTt - kJ2000) / 36525.0;
    double lp = poly(t, {218.3164477, 481267.88123421, -0.0015786, 1.0 / 538841.0, -1.0 / 65194000.0}) * kDeg;
    double d = poly(t, {297.8501921, 445267.1114034, -0.0018819, 1.0 / 545868.0, -1.0 / 113065000.0}) * kDeg;
    double m = poly(t, {357.5291092, 35999.0502909, -0.0001536, 1.0 / 24490000.0}) * kDeg;
    double mp = poly(t, {134.9633964, 477198.8675055, 0.0087414, 1.0 / 69699.0, -1.0 / 14712000.0}) * kDeg;
    double f = poly(t, {93.2720950, 483202.0175233, -0.0036539, -1.0 / 3526000.0, 1.0 / 863310000.0}) * kDeg;
    double a1 = (119.75 + 131.849 * t) * kDeg, a2 = (53.09 + 479264.290 * t) * kDeg, a3 = (313.45 + 481266.484 * t) * kDeg;
    double e = 1.0 - t * (0.002516 + 0.0000074 * t);
    // Indexed by |m| of a table row, so rows must keep m within -2..2. Terms containing the Sun's
    // anomaly shrink with the eccentricity of the Earth's orbit.
    double ePow[3] = {1.0, e, e * e};
    double sl = 3958 * std::sin(a1) + 1962 * std::sin(lp - f) + 318 * std::sin(a2);
    double sr = 0;
    for (const auto& r : series::kMoonLongitudeDistance) {
        double arg = r.d * d + r.m * m + r.mp * mp + r.f * f;
        double k = ePow[r.m < 0 ? -r.m : r.m];
        sl += r.l * k * std::sin(arg);
        sr += r.r * k * std::cos(arg);
    }
    double sb = -2235 * std::sin(lp) + 382 * std::sin(a3) + 175 * std::sin(a1 - f) + 175 * std::sin(a1 + f) +
                127 * std::sin(lp - mp) - 115 * std::sin(lp + mp);
    for (const auto& r : series::kMoonLatitude) {
        double arg = r.d * d + r.m * m + r.mp * mp + r.f * f;
        sb += r.b * ePow[r.m < 0 ? -r.m : r.m] * std::sin(arg);
    }
    // The longitude and latitude sums are in millionths of a degree, the distance sum in
    // thousandths of a km: sl = 6288774 means 6.288774 deg.
    double lon = lp + sl * 1e-6 * kDeg, lat = sb * 1e-6 * kDeg;
    double dist = (385000.56 + sr / 1000.0) / kAuKm;
    V3 ecl{dist * std::cos(lat) * std::cos(lon), dist * std::cos(lat) * std::sin(lon), dist * std::sin(lat)};
    return rotate(nutationMatrix, equatorialFromEcliptic(ecl, meanObliquityRad));
}

Apparent apparentPosition(Body b, const Instant& in, bool topocentric) {
    Apparent a;
    if (b == Body::Moon) {
        // Takes the mean obliquity, not the true one: the nutation matrix starts from the mean
        // equator and adds deps itself.
        a.geo = moonOfDate(in.jdTt, in.nutationMatrix, in.nut.eps0 * kDeg);
        // Sun to Moon is Sun to Earth plus Earth to Moon, with the Earth's J2000 vector first
        // turned into the Moon's frame. Without the Earth, helio stays zero and phaseAngle returns
        // 0.
        if (in.haveEarth) a.helio = a.geo + rotate(in.pn, in.earth.pos);
    } else {
        EarthState earth = in.haveEarth ? in.earth : earthState(in.jdTt);
        V3 helio{};
        if (b != Body::Sun) {
            PosVel p = vsop(series::kVsop87[vsopIndex(b)], in.jdTt);
            V3 pos = equatorialFromEcliptic(p.pos), vel = equatorialFromEcliptic(p.vel);
            // Light-time: where the planet was when the light left it.
            double tau = norm(pos - earth.pos) / kLightDayAu;
            // One linear step back along the velocity, not iterated. At 5.2 AU, tau is about 0.030
            // day, or 43 minutes.
            helio = pos - vel * tau;
        }
        V3 g = helio - earth.pos;
        double dist = norm(g);
        // Aberration: the Earth's velocity as a fraction of light speed, about 1e-4, tilts the
        // unit direction by some 20 arcseconds. The distance is kept apart so that only the
        // direction changes.
        V3 u = unit(unit(g) + earth.vel * (1.0 / kLightDayAu));
        a.geo = rotate(in.pn, u * dist);
        a.helio = rotate(in.pn, helio);
    }
    // Parallax, which matters most for the Moon, where it reaches about a degree. Both vectors
    // must be in the true equator of date.
    a.topo = topocentric ? a.geo - in.observer : a.geo;
    return a;
}

}  // namespace detail

std::string_view bodyName(Body b) {
    // An out-of-range value yields an empty view; a negative one converts to a huge index and
    // fails the same test.
    auto i = static_cast<std::size_t>(b);
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

// The match is exact and case-sensitive: "mars" finds nothing.
std::optional<Body> bodyFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<Body>(i);
    return std::nullopt;
}

namespace {

// Phase angle at the body between the Sun and the observer, degrees.
double phaseAngle(const Apparent& a) {
    double c = dot(a.helio, a.geo) / (norm(a.helio) * norm(a.geo));
    // A zero-length vector, such as the Sun's own helio, makes 0/0 here and counts as fully lit.
    if (!std::isfinite(c)) return 0;
    // Rounding can push the cosine just past 1, where acos would give NaN.
    return std::acos(c > 1 ? 1 : (c < -1 ? -1 : c)) / kDeg;
}

// Place in the sky and size come from the topocentric vector; phase, limb and magnitude from the
// geocentric one. The Instant must carry the Earth, or the Moon's helio is zero.
BodyState stateAt(Body b, const Instant& in, const Equatorial& sunGeo) {
    BodyState s;
    Apparent a = apparentPosition(b, in, true);
    double dist = norm(a.topo);
    s.apparent = raDecFromVector(a.topo, dist);
    Horizontal h = horizontalFromEquatorial(s.apparent, in.lastDeg, in.latDeg);
    h.alt += refraction(h.alt, in.heightM);
    if (h.alt > 90) h.alt = 90;
    s.horizontal = h;
    double km = dist * kAuKm;
    double radius = kRadiusKm[static_cast<std::size_t>(b)];
    // Angle between the tangent lines to the sphere: the Sun at 1 AU gives 0.533 deg. From within
    // the radius the result is held at 90 deg, avoiding the root of a negative number.
    s.angularDiameterDeg = 2.0 * std::atan2(radius, km > radius ? std::sqrt(km * km - radius * radius) : radius) / kDeg;
    if (b == Body::Sun) {
        s.magnitude = -26.74 + 5.0 * std::log10(dist);
        s.phase = 1;
        s.brightLimbDeg = 0;
        return s;
    }
    double i = phaseAngle(a);
    // 1 is full and 0 is new; a phase angle of 90 deg gives 0.5.
    s.phase = (1.0 + std::cos(i * kDeg)) / 2.0;
    s.brightLimbDeg = brightLimb(sunGeo, raDecFromVector(a.geo, norm(a.geo)));
    double r = norm(a.helio), delta = norm(a.geo);
    if (b == Body::Moon) {
        // Allen's phase law at the mean distances, scaled to the present ones.
        s.magnitude = -12.73 + 0.026 * i + 4.0e-9 * i * i * i * i + 5.0 * std::log10(r * delta / (1.0 * 0.0025696));
    } else {
        double tilt = 0;
        if (b == Body::Saturn) {
            // Saturn's pole (IAU), J2000; the rings' tilt toward the Earth.
            V3 pole = rotate(in.pn, vectorFromRaDec(40.589, 83.537));
            // a.geo points from the Earth to Saturn, so the minus sign turns it back toward the
            // Earth. The result is the sine of the Earth's elevation above the ring plane.
            tilt = -dot(pole, a.geo) / delta;
        }
        s.magnitude = planetMagnitude(b, r, delta, i, tilt);
    }
    return s;
}

Equatorial sunGeocentric(const Instant& in) {
    Apparent a = apparentPosition(Body::Sun, in, false);
    return raDecFromVector(a.geo, norm(a.geo));
}

}  // namespace

BodyState bodyState(Body b, double jdUt, const Place& place) {
    Instant in = makeInstant(jdUt, place, true);
    return stateAt(b, in, sunGeocentric(in));
}

// Shares one Instant and one Sun position, so the Earth's series is summed once for the whole set.
std::array<BodyState, kBodyCount> bodyStates(double jdUt, const Place& place) {
    Instant in = makeInstant(jdUt, place, true);
    Equatorial sun = sunGeocentric(in);
    std::array<BodyState, kBodyCount> out{};
    for (int i = 0; i < kBodyCount; ++i) out[i] = stateAt(static_cast<Body>(i), in, sun);
    return out;
}

Equatorial geocentricApparent(Body b, double jdUt) {
    // The default place only affects fields that a geocentric position does not use.
    Instant in = makeInstant(jdUt, Place{}, true);
    Apparent a = apparentPosition(b, in, false);
    return raDecFromVector(a.geo, norm(a.geo));
}

double illuminatedFraction(Body b, double jdUt) {
    if (b == Body::Sun) return 1;
    Instant in = makeInstant(jdUt, Place{}, true);
    return (1.0 + std::cos(phaseAngle(apparentPosition(b, in, false)) * kDeg)) / 2.0;
}

}  // namespace asterism::astro
