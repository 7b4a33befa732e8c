// Positional astronomy for the real sky: time scales, sidereal time,
// precession and nutation, aberration, horizon coordinates with refraction,
// the Sun, the Moon and the eight planets, rise/transit/set and twilight.
//
// Pure functions of their arguments: no engine, no host, no allocation on the
// per-frame paths. Angles are in degrees unless a name says otherwise; times
// are Julian dates (UT unless a name says TT). Every function answers with
// finite numbers for finite input (non-finite input is read as J2000 or 0).
//
// The theories, each cited in its file: Espenak & Meeus Delta T, IAU 1982
// sidereal time, IAU 1976 precession, IAU 1980 nutation, VSOP87 (truncated)
// for the Sun and the planets, Meeus ch. 47 for the Moon, Mallama & Hilton
// 2018 magnitudes, Saemundsson refraction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace asterism::astro {

// ---- time -------------------------------------------------------------------

// The years the theories below are used for; outside it the functions still
// answer but the callers refuse dates (see validDate).
inline constexpr int kFirstYear = 1800;
inline constexpr int kLastYear = 2200;

struct CivilTime {  // UTC
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
    double second = 0;
};

bool validDate(const CivilTime& t);      // fields in range and year in [kFirstYear, kLastYear]
double julianDay(const CivilTime& utc);  // JD (UT)
CivilTime civilFromJulianDay(double jdUt);
double deltaT(double jdUt);    // TT - UT in seconds
double ttFromUt(double jdUt);  // JD (TT)

// ---- sidereal time ----------------------------------------------------------

double greenwichMeanSidereal(double jdUt);      // degrees in [0, 360)
double greenwichApparentSidereal(double jdUt);  // degrees in [0, 360)
double localApparentSidereal(double jdUt, double lonDeg);

// ---- coordinates ------------------------------------------------------------

struct Equatorial {
    double ra = 0, dec = 0, distAu = 0;
};  // degrees; distance 0 = at infinity
struct Horizontal {
    double alt = 0, az = 0;
};  // az from north through east, [0, 360)

struct Place {
    double lat = 0, lon = 0;  // degrees, north and east positive
    double height = 0;        // metres
};
bool validPlace(const Place& p);  // finite, |lat| <= 90, |lon| <= 180, height in [-500, 10000]

struct Nutation {
    double dpsi = 0, deps = 0, eps0 = 0, eps = 0;
};  // degrees
Nutation nutation(double jdTt);

// 3x3 rotation, row-major, applied to column vectors.
using Mat3 = std::array<double, 9>;

// J2000 mean equatorial -> true equatorial of date (precession then nutation).
Mat3 precessionNutation(double jdTt);

// A J2000 catalogue position (a star) to its apparent place of date:
// precession, nutation and annual aberration.
Equatorial apparentFromJ2000(const Equatorial& j2000, double jdTt);

// True equatorial of date -> horizontal at the place, geometric (no refraction).
Horizontal horizontalFromEquatorial(const Equatorial& eq, double lastDeg, double latDeg);

// Standard refraction (Saemundsson/Bennett, 10 degC, 1010 hPa) in degrees to
// add to a geometric altitude; smooth and finite down to the nadir.
double refraction(double geometricAltDeg);
// The air's density at a height (metres above sea level) relative to sea
// level, in the standard atmosphere: refraction scales with it, so a high
// site sees the horizon less lifted (0.66 at 4200 m). 1 for non-finite input.
double airDensityRatio(double heightM);
// Refraction at the place's height: refraction(alt) * airDensityRatio(height).
// BodyState's altitudes and the rise/set altitudes use this.
double refraction(double geometricAltDeg, double heightM);
// The inverse: the geometric altitude that refraction(alt, heightM) lifts to
// `apparentAltDeg` (what lies at an apparent altitude on the sky).
double unrefracted(double apparentAltDeg, double heightM);

// The rotation from J2000 equatorial unit vectors (x to RA 0, y to RA 90 deg,
// z to the north pole) to the place's horizon frame as the scene uses it (+y
// zenith, +z north, +x east) at that time: one matrix turns the whole
// celestial sphere. The scene's frame is left-handed, so the matrix is
// orthogonal with determinant -1. Precession and nutation are in it; annual
// aberration (at most 20.5") and refraction are not, being no rotation.
Mat3 horizonFromJ2000(double jdUt, const Place& place);

// ---- bodies -----------------------------------------------------------------

enum class Body : std::uint8_t { Sun, Moon, Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune };
inline constexpr int kBodyCount = 9;
std::string_view bodyName(Body b);                   // "Sun", "Moon", "Mercury", ...
std::optional<Body> bodyFromName(std::string_view);  // exact names as above

struct BodyState {
    Equatorial apparent;       // apparent topocentric RA/Dec of date, distance in AU (the parallax
                               // moves the Moon by up to a degree, the others by under 40")
    Horizontal horizontal;     // apparent altitude (with refraction) and azimuth
    double magnitude = 0;      // apparent visual magnitude
    double phase = 1;          // illuminated fraction 0..1 (Sun: 1)
    double brightLimbDeg = 0;  // position angle of the bright limb (Moon, planets), degrees from north through east
    double angularDiameterDeg = 0;
};

// Everything the scene needs for one body at one time and place.
BodyState bodyState(Body b, double jdUt, const Place& place);
// All nine at once, in Body order, sharing the work that does not depend on
// the body (the Earth's position, nutation, sidereal time): cheaper per frame.
std::array<BodyState, kBodyCount> bodyStates(double jdUt, const Place& place);

// Apparent geocentric RA/Dec of date, no place (radec/phase need only a clock).
Equatorial geocentricApparent(Body b, double jdUt);
double illuminatedFraction(Body b, double jdUt);

// ---- rise, transit, set, twilight ----------------------------------------------

enum class Daily : std::uint8_t { Normal, AlwaysUp, NeverUp };

struct RiseSet {
    Daily kind = Daily::Normal;
    std::optional<double> rise, transit, set;  // JD (UT), within the 24 h starting at `fromJdUt`
};

// The next rise/transit/set of a body within 24 h from `fromJdUt`. The
// altitude of the event is the standard one, of the centre, topocentric and
// geometric: the upper limb of the Sun and the Moon, the centre of planets and
// stars, on the horizon lifted by 34' of refraction (less on a high site, by
// airDensityRatio): -0.833 deg for the Sun at sea level, about -0.83 deg
// topocentric for the Moon (+0.125 deg geocentric), -0.5667 deg for the rest.
// `transit` is the upper culmination, given whether or not the body is up
// then. AlwaysUp/NeverUp: no crossing in the 24 h, the body stays above/below.
RiseSet riseTransitSet(Body b, double fromJdUt, const Place& place);
RiseSet riseTransitSetStar(const Equatorial& j2000, double fromJdUt, const Place& place);

enum class Twilight : std::uint8_t { Civil, Nautical, Astronomical };
// Sun crossing -6/-12/-18 degrees: `rise` is dawn, `set` is dusk. From the
// place's local noon, that is tonight's dusk and the next morning's dawn.
RiseSet twilight(Twilight kind, double fromJdUt, const Place& place);

}  // namespace asterism::astro
