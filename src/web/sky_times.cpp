#include "web/sky_times.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace asterism::web {

namespace {

constexpr double kUnixEpochJd = 2440587.5;
constexpr double kMsPerDay = 86400000.0;

std::string ms(const std::optional<double>& jd) {
    if (!jd) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", unixMsOfJulianDay(*jd));
    return buf;
}

}  // namespace

double unixMsOfJulianDay(double jd) { return (jd - kUnixEpochJd) * kMsPerDay; }
double julianDayOfUnixMs(double ms) { return kUnixEpochJd + ms / kMsPerDay; }

std::string skyTimesJson(astro::Body body, double dayStartMs, double noonMs, double shownMs, const astro::Place& place) {
    const astro::RiseSet r = astro::riseTransitSet(body, julianDayOfUnixMs(dayStartMs), place);
    const char* kind = r.kind == astro::Daily::AlwaysUp ? "always up" : r.kind == astro::Daily::NeverUp ? "never up" : "normal";
    std::string out = "{\"body\":\"" + std::string(astro::bodyName(body)) + "\",\"kind\":\"" + kind +
                      "\",\"rise\":" + ms(r.rise) + ",\"transit\":" + ms(r.transit) + ",\"set\":" + ms(r.set);
    // After midnight a person still speaks of the night begun at the
    // evening before's dusk, until its last twilight ends at dawn (civil's,
    // or the deepest the Sun reached); by day, of the coming one. A light
    // night, where no twilight ends, lasts from sunset to sunrise: as the
    // season turns, the coming night may have a short twilight of its own,
    // which is not the one in progress.
    const double noon = julianDayOfUnixMs(noonMs);
    const double shown = julianDayOfUnixMs(shownMs);
    std::array<astro::RiseSet, 3> night;
    auto twilights = [&](double from) {
        for (int i = 0; i < 3; ++i) night[std::size_t(i)] = astro::twilight(astro::Twilight(i), from, place);
    };
    twilights(noon - 1);
    std::optional<double> ends;
    for (const astro::RiseSet& t : night)
        if (t.rise && t.set) ends = ends ? std::max(*ends, *t.rise) : *t.rise;
    if (!ends) {
        const astro::RiseSet sun = astro::riseTransitSet(astro::Body::Sun, noon - 1, place);
        if (sun.set && sun.rise) ends = *sun.rise;
    }
    const bool now = ends && shown < *ends && shown < noon;
    if (!now) twilights(noon);
    out += std::string(",\"night\":\"") + (now ? "now" : "tonight") + "\",\"twilight\":{";
    const char* names[] = {"civil", "nautical", "astronomical"};
    for (int i = 0; i < 3; ++i) {
        const astro::RiseSet& t = night[std::size_t(i)];
        out += std::string(i ? "," : "") + "\"" + names[i] + "\":[" + ms(t.set) + "," + ms(t.rise) + "]";
    }
    return out + "}}";
}

}  // namespace asterism::web
