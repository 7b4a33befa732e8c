// The city table and its search (see cities.hpp).
#include "search/cities.hpp"

#include <cmath>

namespace asterism {

namespace {

std::string_view textAt(std::uint16_t offset) { return std::string_view(cities::kText + offset); }

}  // namespace

std::size_t cityCount() { return cities::kRows.size(); }

City cityAt(std::size_t index) {
    if (index >= cities::kRows.size()) return City{};
    const cities::Row& r = cities::kRows[index];
    return City{textAt(r.name), textAt(r.province), textAt(r.country), textAt(r.zone), r.lat, r.lon, r.population};
}

std::string cityLabel(const City& c) {
    std::string s(c.name);
    if (!c.province.empty() && c.province != c.name) {
        s += ", ";
        s += c.province;
    }
    if (!c.country.empty()) {
        s += ", ";
        s += c.country;
    }
    return s;
}

int nearestCity(double latDeg, double lonDeg) {
    if (!std::isfinite(latDeg) || !std::isfinite(lonDeg)) return -1;
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    double sl = std::sin(latDeg * kDeg), cl = std::cos(latDeg * kDeg);
    int best = -1;
    double bestCos = -2;
    for (std::size_t i = 0; i < cities::kRows.size(); ++i) {
        const cities::Row& r = cities::kRows[i];
        double c = sl * std::sin(r.lat * kDeg) + cl * std::cos(r.lat * kDeg) * std::cos((r.lon - lonDeg) * kDeg);
        if (c > bestCos) {
            bestCos = c;
            best = int(i);
        }
    }
    return best;
}

CityFinder::CityFinder() {
    matcher_.reserve(cities::kRows.size());
    for (std::size_t i = 0; i < cities::kRows.size(); ++i) matcher_.add(cityLabel(cityAt(i)), int(i));
}

std::size_t CityFinder::find(std::string_view query, std::span<int> out) const {
    std::array<FindHit, 64> hits{};
    std::size_t n = matcher_.find(query, std::span<FindHit>(hits.data(), std::min(out.size(), hits.size())));
    for (std::size_t i = 0; i < n; ++i) out[i] = hits[i].index;
    return n;
}

}  // namespace asterism
