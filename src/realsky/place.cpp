#include "realsky/place.hpp"

#include <cmath>
#include <cstdlib>

#include "engine/fields.hpp"
#include "engine/local_services.hpp"

namespace asterism {

namespace {

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

bool inRange(std::string_view word, const char* what, double lo, double hi, const char* unit, double& out, std::string& error) {
    if (!parseNumber(word, out)) {
        error = std::string(what) + " " + quoted(word) + " is not a number (it must lie from " + number(lo) + " to " +
                number(hi) + " " + unit + ")";
        return false;
    }
    if (!std::isfinite(out) || out < lo || out > hi) {
        error = std::string(what) + " " + std::string(word) + " is outside " + number(lo) + " to " + number(hi) + " " + unit;
        return false;
    }
    return true;
}

}  // namespace

bool placeFromWords(std::string_view lat, std::string_view lon, std::string_view height, astro::Place& place,
                    std::string& error) {
    astro::Place p;
    if (!inRange(lat, "latitude", -kMaxLatitude, kMaxLatitude, "degrees", p.lat, error)) return false;
    if (!inRange(lon, "longitude", -kMaxLongitude, kMaxLongitude, "degrees", p.lon, error)) return false;
    if (!height.empty() && !inRange(height, "height", kMinHeight, kMaxHeight, "metres", p.height, error)) return false;
    place = p;
    return true;
}

bool parsePlaceSetting(std::string_view text, std::optional<astro::Place>& place, std::string& error) {
    std::string_view words[3];
    int n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        if (n == 3) {
            error = "the place " + quoted(text) + " has more than LAT LON HEIGHT";
            return false;
        }
        words[n++] = text.substr(i, j - i);
        i = j;
    }
    if (n == 0 || (n == 1 && words[0] == "none")) {
        place.reset();
        return true;
    }
    if (n < 2) {
        error = "the place " + quoted(text) + " needs a latitude and a longitude";
        return false;
    }
    astro::Place p;
    if (!placeFromWords(words[0], words[1], n == 3 ? words[2] : std::string_view(), p, error)) return false;
    place = p;
    return true;
}

std::string placeSettingText(const std::optional<astro::Place>& place) {
    if (!place) return "none";
    return number(place->lat) + " " + number(place->lon) + " " + number(place->height);
}

astro::CivilTime utcOf(const LocalTime& t) {
    long long minutes = ((daysFromCivil(t.year, t.month, t.day) * 24 + t.hour) * 60 + t.minute) - t.utcOffsetMinutes;
    long long days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    long long rem = minutes - days * 1440;
    astro::CivilTime u;
    civilFromDays(days, u.year, u.month, u.day);
    u.hour = int(rem / 60);
    u.minute = int(rem % 60);
    u.second = t.second + t.millisecond / 1000.0;
    return u;
}

std::optional<double> julianDayOf(const LocalTime& local) {
    astro::CivilTime u = utcOf(local);
    if (!astro::validDate(u)) return std::nullopt;
    return astro::julianDay(u);
}

std::string supportedYears() {
    return "the years " + std::to_string(astro::kFirstYear) + " to " + std::to_string(astro::kLastYear);
}

}  // namespace asterism
