// Find: every name the app can turn to, and what a card tells about it.
//
// The targets are the 88 constellations, every named star of the catalogue,
// the Sun, the Moon, the planets and the Messier objects. A Messier object is
// found by its designation ("M31"), its common name ("Andromeda") and its
// other catalogue's number ("NGC 224"); whichever of a target's names
// matches best places it, and each target comes once. Matching is
// FindMatcher's (forgiving case, accents and small typos); among equally
// good matches the Sun and the Moon come first, then the planets, the
// constellations, the stars by brightness and the Messier objects by
// brightness.
//
// Built once from the catalogue (allocates); find() does not allocate.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue.hpp"
#include "astro/astro.hpp"
#include "search/find_match.hpp"

namespace asterism {

enum class FindKind : std::uint8_t { Constellation, Star, Body, DeepSky };

struct FindTarget {
    FindKind kind = FindKind::Star;
    int index = 0;     // into Catalogue::figures, ::stars or ::deepSky, or an astro::Body
    std::string name;  // as shown: "Orion", "Betelgeuse", "Mars", "M31 Andromeda"
    // J2000 position (degrees) of what does not move: a star, a Messier
    // object, a constellation's label. Unused for a body.
    float ra = 0, dec = 0;
};

class FindIndex {
public:
    // A target per figure, named star and deep-sky object of the catalogue,
    // and one per body.
    explicit FindIndex(const Catalogue& catalogue);

    std::size_t size() const { return targets_.size(); }
    const FindTarget& target(int i) const { return targets_[std::size_t(i)]; }

    // The targets matching `query`, best first, each once, as indices into
    // target(); returns how many were written (at most out.size(), and at
    // most kMaxResults).
    static constexpr std::size_t kMaxResults = 32;
    std::size_t find(std::string_view query, std::span<int> out) const;

    // The target of a name exactly as shown, or of a Messier designation.
    std::optional<int> byName(std::string_view name) const;

private:
    FindMatcher matcher_;
    std::vector<int> owner_;  // matcher entry -> target
    std::vector<FindTarget> targets_;
};

// What a tap on a star, a body or a Messier object shows, at a time and,
// with a place, in its sky.
struct FindCard {
    std::string name;                 // "Betelgeuse", "M31 Andromeda"
    std::string kind;                 // "Star", "Planet", "Spiral galaxy", "Constellation" ...
    std::optional<double> magnitude;  // apparent visual magnitude, where it has one
    std::string distance;             // "1.52 AU", "384,400 km"; empty where not known
    // With a place:
    std::optional<astro::Horizontal> horizontal;  // apparent altitude (with refraction), azimuth
    astro::Daily daily = astro::Daily::Normal;    // whether it rises and sets in the next 24 h
    std::optional<double> rise, transit, set;     // JD (UT) of the next rise, highest point and set within 24 h
    double at = 0;                                // JD (UT) the card is for
};

// The card of a target at `jdUt`; without a place it has no altitude,
// azimuth, rise or set.
FindCard findCard(const FindIndex& index, const Catalogue& catalogue, int target, double jdUt,
                  const std::optional<astro::Place>& place);

// The card's lines as a person reads them, times on the clock of a zone
// `utcOffsetMinutes` east of UTC:
//   "Betelgeuse", "Star · magnitude 0.45", "Altitude 27.9° · azimuth 201.3°",
//   "Below the horizon now · rises 13:05 · highest 19:14 · sets tomorrow 01:22"
//   (or "Above the horizon now · sets 12:38 · rises tomorrow 00:26 · highest
//   06:50" / "Always up · highest 23:10" / "Never rises here today" /
//   "... · does not set within a day"): the next of each within a day, in the
//   order they happen, "tomorrow" once, before the first time on the zone's
//   next day (those after it are the next day's too); a distance line
//   where one is known. Without a place, a note that a place gives the rest.
std::vector<std::string> findCardLines(const FindCard& card, int utcOffsetMinutes);

}  // namespace asterism
