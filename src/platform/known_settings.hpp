// The settings the engine and its controllers read (World::setting), each
// with the value used when the host has none: the hosts start from these,
// skysim checks a script's values against them. A name or a default is
// written here and nowhere else.
#pragma once

#include <array>
#include <string_view>

namespace asterism::settings {

struct Known {
    std::string_view name;
    std::string_view fallback;  // when the host has no value
    bool positiveNumber;        // the value must be a number above 0
    std::string_view meaning;
};

// Base address of the encyclopedia the gallery links to (scheme and host, no
// trailing slash).
inline constexpr Known kEncyclopedia{"encyclopedia", "https://en.wikipedia.org", false, "the encyclopedia's base address"};
// How close in time and space two taps must be to count together.
inline constexpr Known kTapSeconds{"tapseconds", "0.3", true, "longest time between taps that still count together, seconds"};
inline constexpr Known kTapPixels{"tappixels", "48", true, "farthest distance between taps that still count together, pixels"};
// The observer's place, `LAT LON [HEIGHT]` or `none` (realsky/place.hpp);
// skysim sets it with `where`, not `setting`.
inline constexpr Known kPlace{"place", "", false, "the observer's place"};

// The screen's edges the host's controls cover, "TOP RIGHT BOTTOM LEFT" in
// pixels (World::viewInsets); none by default.
inline constexpr Known kViewInsets{"viewinsets", "", false,
                                   "the screen's edges the page's controls cover: top right bottom left, pixels"};

// What a scenario's `setting` command may give.
inline constexpr std::array<Known, 4> kScriptSettings{kEncyclopedia, kTapSeconds, kTapPixels, kViewInsets};

}  // namespace asterism::settings
