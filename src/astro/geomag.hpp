// The Earth's magnetic field from the World Magnetic Model, for turning a
// compass heading into a true one (true = magnetic + declination).
//
// The model (WMM2025, coefficients in wmm_coefficients.cpp) is valid from
// 2025.0 to 2030.0; outside those years the field of the nearest end is given
// and `withinModel` is false. The synthesis follows the model's technical
// report (Chulliat et al., NOAA NCEI / BGS): geodetic to geocentric
// coordinates on WGS84, Schmidt semi-normalised associated Legendre functions,
// the field rotated back to the local geodetic north, east and down.
// Pure functions, no allocation.
#pragma once

#include <array>

namespace asterism::astro {

inline constexpr double kMagneticModelFirstYear = 2025.0;
inline constexpr double kMagneticModelLastYear = 2030.0;

struct MagneticField {
    double northNt = 0, eastNt = 0, downNt = 0;  // X, Y, Z
    double horizontalNt = 0, totalNt = 0;        // H, F
    double declinationDeg = 0;                   // D: east of true north positive
    double inclinationDeg = 0;                   // I: down positive
    bool withinModel = true;                     // false when the year is outside the model's
};

// At a geodetic latitude/longitude (degrees) and height above the WGS84
// ellipsoid (km), at a decimal year (2026.5 = the middle of 2026). Non-finite
// input gives a zero field with withinModel false; latitudes beyond +-90 are
// clamped. Near the geographic poles the declination is finite but, as the
// compass itself there, of little use.
MagneticField magneticField(double latDeg, double lonDeg, double heightKm, double decimalYear);

// The declination alone, degrees east of true north.
double magneticDeclination(double latDeg, double lonDeg, double heightKm, double decimalYear);

// The decimal year of a Julian date (UT), as the model counts years.
double decimalYearFromJulianDay(double jdUt);

namespace wmm {
struct Coefficient {
    int n, m;
    double g, h, gDot, hDot;
};
extern const std::array<Coefficient, 90> kCoefficients;
}  // namespace wmm

}  // namespace asterism::astro
