// The observer's place as the "place" setting stores it, and the local clock
// as a Julian date for the astronomy.
//
// The setting's text is "LAT LON [HEIGHT]": latitude and longitude in decimal
// degrees (north and east positive), height in metres above sea level
// (default 0), separated by blanks. An empty text or "none" means no place is
// known. Nothing else is accepted: a malformed text is an error naming the
// value and its range, never a place with a NaN in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "astro/astro.hpp"
#include "platform/known_settings.hpp"
#include "platform/services.hpp"

namespace asterism {

inline constexpr std::string_view kPlaceSetting = settings::kPlace.name;

// The ranges a place must lie in (the astronomy's own, astro::validPlace).
inline constexpr double kMaxLatitude = 90, kMaxLongitude = 180;
inline constexpr double kMinHeight = -500, kMaxHeight = 10000;

// The place from its three words (height may be empty for 0). False with
// `error` naming the value and the range it must lie in.
bool placeFromWords(std::string_view lat, std::string_view lon, std::string_view height, astro::Place& place, std::string& error);

// The setting's text: `place` empty for "none" or an empty text.
bool parsePlaceSetting(std::string_view text, std::optional<astro::Place>& place, std::string& error);

// The text the setting stores for a place ("none" for no place); reading it
// back gives the same place.
std::string placeSettingText(const std::optional<astro::Place>& place);

// The local time as UTC (its utcOffsetMinutes taken off).
astro::CivilTime utcOf(const LocalTime& local);

// The Julian date (UT) of a local time, or nullopt when it lies outside the
// years the astronomy is computed for.
std::optional<double> julianDayOf(const LocalTime& local);

// "the years 1800 to 2200": how messages name the supported range.
std::string supportedYears();

}  // namespace asterism
