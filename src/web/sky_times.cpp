#include "web/sky_times.hpp"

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

std::string skyTimesJson(astro::Body body, double dayStartMs, double noonMs, const astro::Place& place) {
    const astro::RiseSet r = astro::riseTransitSet(body, julianDayOfUnixMs(dayStartMs), place);
    const char* kind = r.kind == astro::Daily::AlwaysUp ? "always up" : r.kind == astro::Daily::NeverUp ? "never up" : "normal";
    std::string out = "{\"body\":\"" + std::string(astro::bodyName(body)) + "\",\"kind\":\"" + kind +
                      "\",\"rise\":" + ms(r.rise) + ",\"transit\":" + ms(r.transit) + ",\"set\":" + ms(r.set) + ",\"twilight\":{";
    const double noon = julianDayOfUnixMs(noonMs);
    const char* names[] = {"civil", "nautical", "astronomical"};
    for (int i = 0; i < 3; ++i) {
        const astro::RiseSet t = astro::twilight(astro::Twilight(i), noon, place);
        out += std::string(i ? "," : "") + "\"" + names[i] + "\":[" + ms(t.set) + "," + ms(t.rise) + "]";
    }
    return out + "}}";
}

}  // namespace asterism::web
