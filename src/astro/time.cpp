// Time scales and sidereal time.
//
// Julian dates: Meeus, Astronomical Algorithms (2nd ed.), ch. 7 (Gregorian
// calendar). Delta T: the polynomial expressions of Espenak & Meeus (Five
// Millennium Canon of Solar Eclipses, 2006) for 1800-2150 and their long-term
// parabola beyond. Sidereal time: IAU 1982 GMST (Meeus 12.4) plus the equation
// of the equinoxes (nutation in longitude times the cosine of the true
// obliquity, Meeus ch. 12).
#include "astro/astro.hpp"
#include "astro/detail.hpp"

#include <cmath>

namespace asterism::astro {
using namespace detail;

namespace {

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool validDate(const CivilTime& t) {
    if (t.year < kFirstYear || t.year > kLastYear) return false;
    if (t.month < 1 || t.month > 12) return false;
    if (t.day < 1 || t.day > daysInMonth(t.year, t.month)) return false;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59) return false;
    return std::isfinite(t.second) && t.second >= 0 && t.second < 60;
}

double julianDay(const CivilTime& utc) {
    long y = utc.year, m = utc.month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    long a = y >= 0 ? y / 100 : -((-y + 99) / 100);
    long b = 2 - a + a / 4;
    double day = std::floor(365.25 * double(y + 4716)) + std::floor(30.6001 * double(m + 1)) + utc.day + b - 1524.5;
    double second = std::isfinite(utc.second) ? utc.second : 0.0;
    return day + (utc.hour + (utc.minute + second / 60.0) / 60.0) / 24.0;
}

CivilTime civilFromJulianDay(double jdUt) {
    // Far outside any calendar the conversion below would overflow an int.
    if (!std::isfinite(jdUt) || jdUt < 0 || jdUt > 1.0e8) return CivilTime{};
    // Rounded to the millisecond first so that 23:59:59.9999 reads as the next day.
    double jd = std::round((jdUt + 0.5) * 86400000.0) / 86400000.0;
    double z = std::floor(jd);
    double f = jd - z;
    double alpha = std::floor((z - 1867216.25) / 36524.25);
    double a = z < 2299161 ? z : z + 1 + alpha - std::floor(alpha / 4);
    double b = a + 1524;
    double c = std::floor((b - 122.1) / 365.25);
    double d = std::floor(365.25 * c);
    double e = std::floor((b - d) / 30.6001);
    CivilTime t;
    t.day = int(b - d - std::floor(30.6001 * e));
    t.month = int(e < 14 ? e - 1 : e - 13);
    t.year = int(t.month > 2 ? c - 4716 : c - 4715);
    long ms = std::lround(f * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
    t.hour = int(ms / 3600000);
    t.minute = int(ms / 60000 % 60);
    t.second = double(ms % 60000) / 1000.0;
    return t;
}

double deltaT(double jdUt) {
    if (!std::isfinite(jdUt)) return 0;
    double y = 2000.0 + (jdUt - 2451544.5) / 365.2425;
    auto longTerm = [](double year) {
        double u = (year - 1820.0) / 100.0;
        return -20.0 + 32.0 * u * u;
    };
    if (y < 1800 || y >= 2150) return longTerm(y);
    double t;
    if (y < 1860) {
        t = y - 1800;
        return 13.72 - 0.332447 * t + 0.0068612 * t * t + 0.0041116 * t * t * t - 0.00037436 * std::pow(t, 4) +
               0.0000121272 * std::pow(t, 5) - 0.0000001699 * std::pow(t, 6) + 0.000000000875 * std::pow(t, 7);
    }
    if (y < 1900) {
        t = y - 1860;
        return 7.62 + 0.5737 * t - 0.251754 * t * t + 0.01680668 * t * t * t - 0.0004473624 * std::pow(t, 4) +
               std::pow(t, 5) / 233174.0;
    }
    if (y < 1920) {
        t = y - 1900;
        return -2.79 + 1.494119 * t - 0.0598939 * t * t + 0.0061966 * t * t * t - 0.000197 * std::pow(t, 4);
    }
    if (y < 1941) {
        t = y - 1920;
        return 21.20 + 0.84493 * t - 0.076100 * t * t + 0.0020936 * t * t * t;
    }
    if (y < 1961) {
        t = y - 1950;
        return 29.07 + 0.407 * t - t * t / 233.0 + t * t * t / 2547.0;
    }
    if (y < 1986) {
        t = y - 1975;
        return 45.45 + 1.067 * t - t * t / 260.0 - t * t * t / 718.0;
    }
    if (y < 2005) {
        t = y - 2000;
        return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * t * t * t + 0.000651814 * std::pow(t, 4) +
               0.00002373599 * std::pow(t, 5);
    }
    if (y < 2050) {
        t = y - 2000;
        return 62.92 + 0.32217 * t + 0.005589 * t * t;
    }
    return longTerm(y) - 0.5628 * (2150.0 - y);
}

double ttFromUt(double jdUt) { return jdUt + deltaT(jdUt) / 86400.0; }

double greenwichMeanSidereal(double jdUt) {
    if (!std::isfinite(jdUt)) return 0;
    double d = jdUt - kJ2000;
    double t = d / 36525.0;
    // The day count's whole turns dropped first keeps the sum's precision.
    double turns = 0.98564736629 * d;
    double deg = 280.46061837 + 360.0 * std::fmod(d, 1.0) + turns + t * t * (0.000387933 - t / 38710000.0);
    return wrap360(deg);
}

double greenwichApparentSidereal(double jdUt) {
    if (!std::isfinite(jdUt)) return 0;
    Nutation n = nutation(ttFromUt(jdUt));
    return wrap360(greenwichMeanSidereal(jdUt) + n.dpsi * std::cos(n.eps * kDeg));
}

double localApparentSidereal(double jdUt, double lonDeg) {
    if (!std::isfinite(lonDeg)) lonDeg = 0;
    return wrap360(greenwichApparentSidereal(jdUt) + lonDeg);
}

}  // namespace asterism::astro
