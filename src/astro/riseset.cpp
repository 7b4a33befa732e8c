// Rise, transit, set and twilight.
//
// A root-finder over the body's topocentric altitude and hour angle, with the
// positions of bodies.cpp at every step (so the Moon's motion is followed),
// in the spirit of Meeus, Astronomical Algorithms (2nd ed.), ch. 15: the day is
// sampled hourly, the culminations are found first (between them the altitude
// changes one way only), then each change of side of the event's altitude is
// closed in on. Event altitudes (Meeus ch. 15): the upper limb of the Sun and
// the Moon (topocentric semi-diameter) and the centre of planets and stars on
// the horizon lifted by 34' of refraction, thinned with the site's height as
// the air is (standard atmosphere); twilights: the Sun's centre at -6, -12
// and -18 deg.
#include "astro/astro.hpp"
#include "astro/detail.hpp"

#include <algorithm>
#include <cmath>

namespace asterism::astro {
using namespace detail;

namespace {

struct Sample {
    double t = 0;
    double hourAngle = 0;  // degrees, (-180, 180]
    double above = 0;      // geometric altitude minus the event's, degrees
};

// Illinois-modified regula falsi on f over [a, b] with f(a), f(b) of unlike sign.
template <class F>
double closeIn(F&& f, double a, double fa, double b, double fb) {
    int side = 0;
    for (int i = 0; i < 60 && b - a > 2e-6; ++i) {
        double c = (fa - fb) != 0 ? b - fb * (b - a) / (fb - fa) : (a + b) / 2;
        if (!(c > a && c < b)) c = (a + b) / 2;
        double fc = f(c);
        if (fc == 0) return c;
        if ((fc < 0) == (fa < 0)) {
            a = c;
            fa = fc;
            if (side == -1) fb /= 2;
            side = -1;
        } else {
            b = c;
            fb = fc;
            if (side == 1) fa /= 2;
            side = 1;
        }
    }
    return (a + b) / 2;
}

// `at(t)` gives the Sample for a JD (UT); the search covers [from, from + 1].
template <class At>
RiseSet search(At&& at, double from) {
    constexpr int kSteps = 24;
    // The hourly samples and up to four culminations, ordered in time.
    std::array<Sample, kSteps + 1 + 8> s{};
    int n = 0;
    for (int k = 0; k <= kSteps; ++k) s[n++] = at(from + double(k) / kSteps);
    RiseSet r;
    int hourly = n;
    for (int k = 0; k + 1 < hourly && n < int(s.size()); ++k) {
        const Sample& p = s[k];
        const Sample& q = s[k + 1];
        // Upper culmination: the hour angle passes 0 going up.
        if (p.hourAngle < 0 && q.hourAngle >= 0 && q.hourAngle - p.hourAngle < 180) {
            double t = closeIn([&](double x) { return at(x).hourAngle; }, p.t, p.hourAngle, q.t, q.hourAngle);
            s[n++] = at(t);
            if (!r.transit) r.transit = t;
        }
        // Lower culmination: it passes 180.
        double pl = wrap180(p.hourAngle - 180), ql = wrap180(q.hourAngle - 180);
        if (pl < 0 && ql >= 0 && ql - pl < 180 && n < int(s.size())) {
            double t = closeIn([&](double x) { return wrap180(at(x).hourAngle - 180); }, p.t, pl, q.t, ql);
            s[n++] = at(t);
        }
    }
    std::sort(s.begin(), s.begin() + n, [](const Sample& a, const Sample& b) { return a.t < b.t; });
    bool crossed = false;
    for (int k = 0; k + 1 < n; ++k) {
        const Sample& p = s[k];
        const Sample& q = s[k + 1];
        bool up = p.above < 0 && q.above >= 0;
        bool down = p.above >= 0 && q.above < 0;
        if (!up && !down) continue;
        crossed = true;
        if ((up && r.rise) || (down && r.set)) continue;
        double t = closeIn([&](double x) { return at(x).above; }, p.t, p.above, q.t, q.above);
        (up ? r.rise : r.set) = t;
    }
    if (!crossed) r.kind = s[0].above >= 0 ? Daily::AlwaysUp : Daily::NeverUp;
    return r;
}

double usableStart(double jd) { return std::isfinite(jd) ? jd : kJ2000; }

// The lift of the horizon by refraction at sea level, degrees.
constexpr double kHorizonRefraction = 34.0 / 60.0;

RiseSet bodyEvents(Body b, double fromJdUt, const Place& place, std::optional<double> fixedAltitude) {
    double density = airDensityRatio(place.height);
    auto at = [&](double t) {
        Instant in = makeInstant(t, place, b != Body::Moon);
        Apparent a = apparentPosition(b, in, true);
        double dist = norm(a.topo);
        Equatorial eq = raDecFromVector(a.topo, dist);
        double target = -kHorizonRefraction * density;
        if (fixedAltitude) target = *fixedAltitude;
        else if (b == Body::Sun) target -= std::asin(std::min(1.0, 695700.0 / (dist * kAuKm))) / kDeg;
        else if (b == Body::Moon) target -= std::asin(std::min(1.0, 1737.4 / (dist * kAuKm))) / kDeg;
        Sample s;
        s.t = t;
        s.hourAngle = wrap180(in.lastDeg - eq.ra);
        s.above = horizontalFromEquatorial(eq, in.lastDeg, in.latDeg).alt - target;
        return s;
    };
    return search(at, usableStart(fromJdUt));
}

}  // namespace

RiseSet riseTransitSet(Body b, double fromJdUt, const Place& place) { return bodyEvents(b, fromJdUt, place, std::nullopt); }

RiseSet riseTransitSetStar(const Equatorial& j2000, double fromJdUt, const Place& place) {
    double from = usableStart(fromJdUt);
    // A star's apparent place moves by well under an arcsecond in a day.
    Equatorial eq = apparentFromJ2000(j2000, ttFromUt(from + 0.5));
    double lon = std::isfinite(place.lon) ? place.lon : 0.0;
    double lat = std::isfinite(place.lat) ? place.lat : 0.0;
    double density = airDensityRatio(place.height);
    auto at = [&](double t) {
        double last = localApparentSidereal(t, lon);
        Sample s;
        s.t = t;
        s.hourAngle = wrap180(last - eq.ra);
        s.above = horizontalFromEquatorial(eq, last, lat).alt + kHorizonRefraction * density;
        return s;
    };
    return search(at, from);
}

RiseSet twilight(Twilight kind, double fromJdUt, const Place& place) {
    double altitude = kind == Twilight::Civil ? -6.0 : kind == Twilight::Nautical ? -12.0 : -18.0;
    return bodyEvents(Body::Sun, fromJdUt, place, altitude);
}

}  // namespace asterism::astro
