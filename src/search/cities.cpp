// The city table and its search (see cities.hpp).
#include "search/cities.hpp"

#include "engine/fields.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

namespace asterism {

namespace {

[[noreturn]] void refuse(std::size_t line, const std::string& why) {
    throw std::runtime_error("city table line " + std::to_string(line) + ": " + why);
}

// Rejecting infinities and NaN here matters to the range checks in the constructor: a NaN latitude
// would pass `fabs(lat) > 90`, because comparisons with NaN are false.
double number(std::string_view s, std::size_t line, const char* what) {
    double v = 0;
    if (!parseNumber(s, v) || !std::isfinite(v))
        refuse(line, std::string(what) + " \"" + std::string(s.substr(0, 20)) + "\" is not a number");
    return v;
}

}  // namespace

// A province equal to the name is left out: Berlin in the province Berlin, Germany, gives "Berlin,
// Germany". An empty province or country adds no comma.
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

// Splits the text in place. A row keeps offsets into text_, and each separator becomes a NUL so
// that at() can read a field as a C string. Blank lines and lines starting with '#' are skipped
// but still counted, so the line numbers in errors match the input.
CityTable::CityTable(std::string text) : text_(std::move(text)) {
    constexpr std::size_t kFields = 7;
    std::size_t lineNo = 0, pos = 0;
    while (pos < text_.size()) {
        ++lineNo;
        std::size_t end = text_.find('\n', pos);
        if (end == std::string::npos) end = text_.size();
        std::size_t stop = end;
        if (stop > pos && text_[stop - 1] == '\r') --stop;
        const std::string_view line(text_.data() + pos, stop - pos);
        if (!line.empty() && line[0] != '#') {
            std::array<std::uint32_t, kFields> start{};
            std::array<std::string_view, kFields> field{};
            std::size_t n = 0, from = 0;
            // The loop runs one step past the last character, so the end of the line closes the
            // last field just as a tab closes the others.
            for (std::size_t i = 0; i <= line.size(); ++i) {
                if (i < line.size() && line[i] != '\t') continue;
                if (n == kFields)
                    refuse(lineNo, "more than 7 fields (name, province, country, time zone, latitude, longitude, population)");
                start[n] = std::uint32_t(pos + from);
                field[n++] = line.substr(from, i - from);
                from = i + 1;
            }
            if (n != kFields)
                refuse(
                    lineNo,
                    "7 tab-separated fields expected (name, province, country, time zone, latitude, longitude, population), found " +
                        std::to_string(n));
            if (field[0].empty()) refuse(lineNo, "no name");
            if (field[2].empty()) refuse(lineNo, "no country");
            const double lat = number(field[4], lineNo, "latitude"), lon = number(field[5], lineNo, "longitude");
            // The upper bound checked below, 4e9, fits in 32 bits (at most 4,294,967,295), so the
            // cast into the row cannot overflow; a fraction is dropped.
            const double pop = number(field[6], lineNo, "population");
            if (std::fabs(lat) > 90) refuse(lineNo, "latitude outside -90..90");
            if (std::fabs(lon) > 180) refuse(lineNo, "longitude outside -180..180");
            if (pop < 0 || pop > 4e9) refuse(lineNo, "population outside 0..4,000,000,000");
            rows_.push_back(Row{start[0], start[1], start[2], start[3], lat, lon, std::uint32_t(pop)});
            // Each field ends where its tab or the line's end was.
            for (std::size_t i = 0; i + 1 < kFields; ++i) text_[start[i] + field[i].size()] = '\0';
            // A last line without a newline has no character to overwrite. The step to the next
            // line uses `end`, found before this write, so the lost newline does no harm.
            if (stop < text_.size()) text_[stop] = '\0';
        }
        pos = end + 1;
    }
    if (!text_.empty() && text_.back() != '\0') text_.push_back('\0');
    matcher_.reserve(rows_.size());
    // Labels go in by row order, so a hit's index is also a row number; find() relies on this.
    for (std::size_t i = 0; i < rows_.size(); ++i) matcher_.add(cityLabel(at(i)), int(i));
}

City CityTable::at(std::size_t index) const {
    if (index >= rows_.size()) return City{};
    const Row& r = rows_[index];
    // The views point into text_, so they are good for no longer than the table's own text.
    auto field = [this](std::uint32_t offset) { return std::string_view(text_.c_str() + offset); };
    return City{field(r.name), field(r.province), field(r.country), field(r.zone), r.lat, r.lon, r.population};
}

// Compares cosines of the angular distance, which fall as the distance grows, so no arccosine is
// needed. Longitudes 179 and -179 differ by 358 degrees, whose cosine equals that of 2, so the
// date line needs no special case. On a tie the earlier row stays; an empty table gives -1.
int CityTable::nearest(double latDeg, double lonDeg) const {
    if (!std::isfinite(latDeg) || !std::isfinite(lonDeg)) return -1;
    constexpr double kDeg = 3.14159265358979323846 / 180.0;
    const double sl = std::sin(latDeg * kDeg), cl = std::cos(latDeg * kDeg);
    int best = -1;
    double bestCos = -2;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        const double c = sl * std::sin(r.lat * kDeg) + cl * std::cos(r.lat * kDeg) * std::cos((r.lon - lonDeg) * kDeg);
        if (c > bestCos) {
            bestCos = c;
            best = int(i);
        }
    }
    return best;
}

std::size_t CityTable::find(std::string_view query, std::span<int> out) const {
    std::array<FindHit, 64> hits{};
    // At most 64 results come back, however large `out` is.
    const std::size_t n = matcher_.find(query, std::span<FindHit>(hits.data(), std::min(out.size(), hits.size())));
    for (std::size_t i = 0; i < n; ++i) out[i] = hits[i].index;
    return n;
}

}  // namespace asterism
