/*
 * Runs a settable clock on a single millisecond count, converted to and from calendar dates by day
 * numbers, and looks up settings with a fallback.
 */
#include "engine/local_services.hpp"

#include <cmath>

namespace asterism {

// Day 0 is 1970-01-01. Years are counted from March, so a leap day falls at the year's end and
// shifts no later month; 146097 is the number of days in 400 years.
long long daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

void ManualClock::set(LocalTime t) {
    ms_ = ((daysFromCivil(t.year, t.month, t.day) * 24 + t.hour) * 60 + t.minute) * 60000LL + t.second * 1000LL + t.millisecond;
    fraction_ = 0;
    offsetMinutes_ = t.utcOffsetMinutes;
    set_ = true;
}

void ManualClock::advance(double seconds) {
    fraction_ += seconds * 1000.0;
    // Carries parts of a millisecond over: three steps of 0.4 ms add 0, 0 and 1, leaving 0.2.
    double whole = std::floor(fraction_ + 1e-6);
    ms_ += (long long)whole;
    fraction_ -= whole;
}

LocalTime ManualClock::now() {
    // A clock never set starts at a fixed date, so runs are repeatable.
    if (!set_) set({2026, 1, 1, 20, 0, 0, 0});
    long long ms = ms_;
    // Rounds down for negative counts too: -1 ms is day -1 at 23:59:59.999.
    long long days = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
    long long rem = ms - days * 86400000LL;
    LocalTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = int(rem / 3600000LL);
    t.minute = int(rem / 60000LL % 60);
    t.second = int(rem / 1000LL % 60);
    t.millisecond = int(rem % 1000);
    t.utcOffsetMinutes = offsetMinutes_;
    return t;
}

std::string MapSettings::get(std::string_view name, std::string_view fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string(fallback) : it->second;
}

}  // namespace asterism
