// Typed coordinates of a place, read the ways people write them:
//
//   51.4769, -0.0005            decimal degrees, latitude first
//   51.4769 N 0.0005 W          hemisphere letters after (or before) each value
//   N 51.4769, W 0.0005
//   51°28′38″N 0°0′1.8″W         degrees, minutes and seconds (° ' " or ° ′ ″ or d m s)
//   51 28 38 N 0 0 1.8 W        the same without marks, the letters closing each value
//   -33.87, 151.21, 40 m        an optional height in metres, third
//
// With letters, N/S names the latitude and E/W the longitude in either order.
// Anything else is refused with a message that names what is wrong and, for a
// value out of range, the range ("Latitude 95 is outside -90 to 90"): a
// sentence as the place sheet shows it, begun with a capital (or with the
// typed word it quotes).
#pragma once

#include "astro/astro.hpp"

#include <string>
#include <string_view>

namespace asterism::astro {

struct PlaceText {
    bool ok = false;
    Place place;        // when ok (height 0 unless given)
    std::string error;  // when not
};

PlaceText parsePlace(std::string_view text);

}  // namespace asterism::astro
