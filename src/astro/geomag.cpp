// The World Magnetic Model's synthesis of the main field (see geomag.hpp).
#include "astro/geomag.hpp"

#include "astro/astro.hpp"

#include <cmath>

namespace asterism::astro {

namespace {

// Evaluates the Earth's main magnetic field at a point by summing spherical harmonics. The
// position goes to geocentric coordinates, a table of Legendre functions is built for that
// latitude, the coefficients are moved to the requested year and summed, and the vector is turned
// back to the local geodetic axes. decimalYearFromJulianDay converts a Julian date into the year
// argument. No state is kept between calls.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// Sizes the working arrays, so no coefficient may have a larger n. Degrees 1 to 12 with m from 0
// to n make the table's 90 rows.
constexpr int kMaxDegree = 12;
constexpr double kModelEpoch = 2025.0;
constexpr double kReferenceRadiusKm = 6371.2;
constexpr double kWgs84A = 6378.137;
constexpr double kWgs84F = 1.0 / 298.257223563;

}  // namespace

MagneticField magneticField(double latDeg, double lonDeg, double heightKm, double decimalYear) {
    MagneticField out;
    if (!std::isfinite(latDeg) || !std::isfinite(lonDeg) || !std::isfinite(heightKm) || !std::isfinite(decimalYear)) {
        out.withinModel = false;
        return out;
    }
    out.withinModel = decimalYear >= kMagneticModelFirstYear && decimalYear <= kMagneticModelLastYear;
    // Year 2031.5 is computed as 2030.0; withinModel is set first, from the year as given.
    double year = decimalYear < kMagneticModelFirstYear  ? kMagneticModelFirstYear
                  : decimalYear > kMagneticModelLastYear ? kMagneticModelLastYear
                                                         : decimalYear;
    double dt = year - kModelEpoch;
    // At the poles themselves the east component's 1/cos(latitude) has no
    // limit along a meridian; a hair away from them it is well defined.
    double lat = latDeg > 89.99999 ? 89.99999 : (latDeg < -89.99999 ? -89.99999 : latDeg);

    // Geodetic -> geocentric spherical on WGS84.
    double phi = lat * kDeg, lambda = lonDeg * kDeg;
    double e2 = kWgs84F * (2.0 - kWgs84F);
    double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    double rc = kWgs84A / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    double p = (rc + heightKm) * cosPhi;
    double z = (rc * (1.0 - e2) + heightKm) * sinPhi;
    double r = std::sqrt(p * p + z * z);
    // Geocentric latitude, smaller in size than the geodetic one: 45 deg at sea level becomes
    // about 44.81.
    double phiC = std::asin(z / r);

    // Schmidt semi-normalised P(n, m)(sin phiC) and their derivatives along
    // the geocentric latitude, by the standard recursions on the unnormalised
    // functions scaled as they go.
    double s = std::sin(phiC), c = std::cos(phiC);
    double pnm[kMaxDegree + 1][kMaxDegree + 1] = {};
    double dpnm[kMaxDegree + 1][kMaxDegree + 1] = {};
    pnm[0][0] = 1;
    for (int n = 1; n <= kMaxDegree; ++n) {
        for (int m = 0; m <= n; ++m) {
            if (n == m) {
                // Schmidt scaling makes n = 1 an exception: the general formula would give
                // sqrt(1/2) instead of 1.
                double k = n == 1 ? 1.0 : std::sqrt((2.0 * n - 1.0) / (2.0 * n));
                pnm[n][n] = k * c * pnm[n - 1][n - 1];
                dpnm[n][n] = k * (c * dpnm[n - 1][n - 1] - s * pnm[n - 1][n - 1]);
            } else {
                double a = (2.0 * n - 1.0) / std::sqrt(double(n * n - m * m));
                // For m = n - 1 there is no P(n-2, m), and n = 1 would index row -1, hence the
                // guards. For n = 2, m = 0, a = 1.5 and b = 0.5 give 1.5 s^2 - 0.5.
                double b = n - 1 > m ? std::sqrt(double((n - 1) * (n - 1) - m * m) / double(n * n - m * m)) : 0.0;
                pnm[n][m] = a * s * pnm[n - 1][m] - (n - 1 > m ? b * pnm[n - 2][m] : 0.0);
                dpnm[n][m] = a * (s * dpnm[n - 1][m] + c * pnm[n - 1][m]) - (n - 1 > m ? b * dpnm[n - 2][m] : 0.0);
            }
        }
    }
    double cosM[kMaxDegree + 1], sinM[kMaxDegree + 1];
    for (int m = 0; m <= kMaxDegree; ++m) {
        cosM[m] = std::cos(m * lambda);
        sinM[m] = std::sin(m * lambda);
    }

    double xc = 0, yc = 0, zc = 0;  // geocentric north, east, down
    for (const auto& k : wmm::kCoefficients) {
        // The rates are per year from the epoch: in 2027.5, dt is 2.5.
        double g = k.g + dt * k.gDot, h = k.h + dt * k.hDot;
        double ratio = std::pow(kReferenceRadiusKm / r, k.n + 2);
        double gc = g * cosM[k.m] + h * sinM[k.m];
        double gs = g * sinM[k.m] - h * cosM[k.m];
        // The three sums are the potential's slopes along latitude, longitude and radius, which
        // bring in dpnm, m and n + 1 respectively.
        xc -= ratio * gc * dpnm[k.n][k.m];
        yc += ratio * k.m * gs * pnm[k.n][k.m];
        zc -= ratio * (k.n + 1) * gc * pnm[k.n][k.m];
    }
    // The cosine common to the east terms is divided out once; the latitude clamp keeps it from
    // being zero.
    yc /= c;

    // Back to the geodetic frame.
    double psi = phiC - phi;
    // Turns the vector within the meridian plane by the difference of the two latitudes, so east
    // is unaffected.
    out.northNt = xc * std::cos(psi) - zc * std::sin(psi);
    out.eastNt = yc;
    out.downNt = xc * std::sin(psi) + zc * std::cos(psi);
    out.horizontalNt = std::hypot(out.northNt, out.eastNt);
    out.totalNt = std::hypot(out.horizontalNt, out.downNt);
    out.declinationDeg = std::atan2(out.eastNt, out.northNt) / kDeg;
    out.inclinationDeg = std::atan2(out.downNt, out.horizontalNt) / kDeg;
    return out;
}

// Non-finite input gives 0 here, with no withinModel to tell it from a true zero.
double magneticDeclination(double latDeg, double lonDeg, double heightKm, double decimalYear) {
    return magneticField(latDeg, lonDeg, heightKm, decimalYear).declinationDeg;
}

double decimalYearFromJulianDay(double jdUt) {
    if (!std::isfinite(jdUt)) return kModelEpoch;
    CivilTime t = civilFromJulianDay(jdUt);
    double start = julianDay(CivilTime{t.year, 1, 1, 0, 0, 0});
    double next = julianDay(CivilTime{t.year + 1, 1, 1, 0, 0, 0});
    // Divides by the year's real length, 365 or 366 days: noon on 2 July 2026 is 182.5 / 365,
    // giving 2026.5.
    return t.year + (jdUt - start) / (next - start);
}

}  // namespace asterism::astro
