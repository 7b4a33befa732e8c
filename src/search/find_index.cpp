/*
 * Finds sky objects by name and describes the one chosen. The constructor turns bodies,
 * constellations, named stars and deep-sky objects into one list of targets and gives the matcher
 * one or more names for each, with owner_ leading from a name back to its target. find() and
 * byName() return target indices, which findCard() resolves against the same catalogue for a
 * moment and an optional place. findCardLines() then turns the card into text for a time zone,
 * using nothing but the card and the offset.
 */
#include "search/find_index.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace asterism {

namespace {

// Priorities among equally good matches (lower first): the Sun and the Moon,
// the planets, the constellations, the stars and the Messier objects by
// brightness.
constexpr int kBodyPriority = -100000;
constexpr int kConstellationPriority = -50000;
// The gaps keep the groups apart: magnitudes add at most 3000 either way, so stars lie in
// -3000..3000 and deep-sky objects in 7000..13000.
constexpr int kStarPriority = 0;         // + magnitude in hundredths
constexpr int kDeepSkyPriority = 10000;  // + magnitude in hundredths

int magnitudePriority(float mag) { return int(std::lround(std::clamp(mag, -30.0f, 30.0f) * 100.0f)); }

const char* deepSkyKind(std::string_view type) {
    struct Name {
        std::string_view code;
        const char* text;
    };
    static constexpr Name kNames[] = {
        {"gg", "Galaxy cluster"},    {"g", "Galaxy"},           {"s", "Spiral galaxy"},     {"s0", "Lenticular galaxy"},
        {"sd", "Dwarf galaxy"},      {"i", "Irregular galaxy"}, {"e", "Elliptical galaxy"}, {"oc", "Open cluster"},
        {"gc", "Globular cluster"},  {"dn", "Dark nebula"},     {"bn", "Bright nebula"},    {"sfr", "Star-forming nebula"},
        {"rn", "Reflection nebula"}, {"en", "Emission nebula"}, {"pn", "Planetary nebula"}, {"snr", "Supernova remnant"},
        {"pos", "Star group"},
    };
    // The whole code must be equal, so "g" is not taken for "gg" and the order of the table
    // doesn't matter. An unknown code gets the general wording.
    for (const Name& n : kNames)
        if (n.code == type) return n.text;
    return "Deep-sky object";
}

// "384,400"
std::string grouped(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the number of digits still to come is a multiple of three. For
        // 384400 that is at i = 3, with three digits left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return v < 0 ? "-" + out : out;
}

std::string fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

constexpr double kKmPerAu = 149597870.7;

}  // namespace

FindIndex::FindIndex(const Catalogue& cat) {
    targets_.reserve(astro::kBodyCount + cat.figures.size() + cat.starNames.size() + cat.deepSky.size());
    // A deep-sky object can bring three names (id, name, designation); the other kinds bring one
    // each.
    matcher_.reserve(astro::kBodyCount + cat.figures.size() + cat.starNames.size() + 3 * cat.deepSky.size());
    // Call it after pushing the target, because the owner is taken to be the last one in targets_.
    // Each call adds one name and one owner, which keeps owner_ in step with the matcher's
    // numbering.
    auto add = [this](std::string_view name, int priority) {
        matcher_.add(name, priority);
        owner_.push_back(int(targets_.size()) - 1);
    };
    for (int b = 0; b < astro::kBodyCount; ++b) {
        const std::string_view name = astro::bodyName(astro::Body(b));
        // A body moves, so its coordinates are left at zero here and findCard() works out the
        // position for the moment asked.
        targets_.push_back({FindKind::Body, b, std::string(name), 0, 0});
        add(name, kBodyPriority + b);
    }
    for (std::size_t i = 0; i < cat.figures.size(); ++i) {
        const ConstellationFigure& f = cat.figures[i];
        targets_.push_back({FindKind::Constellation, int(i), f.name, f.labelRa, f.labelDec});
        add(f.name, kConstellationPriority + f.rank);
    }
    // Each name makes its own target, so a star with two names appears twice. The index stored is
    // the star's, not the name's, since findCard() looks the star up by it.
    for (const StarName& n : cat.starNames) {
        const CatalogueStar& s = cat.stars[n.star];
        targets_.push_back({FindKind::Star, int(n.star), n.name, s.ra, s.dec});
        add(n.name, kStarPriority + magnitudePriority(s.mag));
    }
    for (std::size_t i = 0; i < cat.deepSky.size(); ++i) {
        const DeepSkyObject& o = cat.deepSky[i];
        // The displayed name joins id and name, but the matcher gets them separately below, so
        // either can be searched by itself.
        targets_.push_back({FindKind::DeepSky, int(i), o.name.empty() ? o.id : o.id + " " + o.name, o.ra, o.dec});
        const int priority = kDeepSkyPriority + magnitudePriority(o.mag);
        add(o.id, priority);
        if (!o.name.empty()) add(o.name, priority);
        if (!o.designation.empty()) add(o.designation, priority);
    }
}

std::size_t FindIndex::find(std::string_view query, std::span<int> out) const {
    // More hits than results: a target's several names may each match.
    std::array<FindHit, 3 * kMaxResults> hits;
    const std::size_t found = matcher_.find(query, hits);
    const std::size_t room = std::min(out.size(), kMaxResults);
    std::size_t n = 0;
    for (std::size_t i = 0; i < found && n < room; ++i) {
        const int t = owner_[std::size_t(hits[i].index)];
        // Keeps the first hit of each target and drops later ones, so the matcher's order is
        // preserved: hits owned by 7, 7, 3 give 7, 3. The scan is linear over at most kMaxResults
        // entries.
        if (std::find(out.begin(), out.begin() + std::ptrdiff_t(n), t) == out.begin() + std::ptrdiff_t(n)) out[n++] = t;
    }
    return n;
}

// An exact comparison, not a search. The second pass over the targets is what finds a deep-sky
// object by its joined "id name" form, which the matcher was not given.
std::optional<int> FindIndex::byName(std::string_view name) const {
    for (std::size_t i = 0; i < matcher_.size(); ++i)
        if (matcher_.name(int(i)) == name) return owner_[i];
    for (std::size_t t = 0; t < targets_.size(); ++t)
        if (targets_[t].name == name) return int(t);
    return std::nullopt;
}

// `target` must come from an index built on this same catalogue, because the stored numbers point
// into its arrays. Bodies are computed afresh for the moment, while everything else leaves a J2000
// position for the common step at the end. Without a place, `horizontal` stays empty, and
// findCardLines() takes that as the sign that no place is set.
FindCard findCard(const FindIndex& index, const Catalogue& cat, int target, double jdUt,
                  const std::optional<astro::Place>& place) {
    const FindTarget& t = index.target(target);
    FindCard card;
    card.name = t.name;
    card.at = jdUt;
    std::optional<astro::Equatorial> fixedPosition;  // J2000, for what does not move
    switch (t.kind) {
        case FindKind::Constellation:
            card.kind = "Constellation";
            fixedPosition = astro::Equatorial{t.ra, t.dec, 0};
            break;
        case FindKind::Star:
            card.kind = "Star";
            card.magnitude = cat.stars[std::size_t(t.index)].mag;
            fixedPosition = astro::Equatorial{t.ra, t.dec, 0};
            break;
        case FindKind::DeepSky: {
            const DeepSkyObject& o = cat.deepSky[std::size_t(t.index)];
            card.kind = deepSkyKind(o.type);
            card.magnitude = o.mag;
            fixedPosition = astro::Equatorial{t.ra, t.dec, 0};
            break;
        }
        case FindKind::Body: {
            const auto body = astro::Body(t.index);
            card.kind = body == astro::Body::Sun ? "The Sun" : body == astro::Body::Moon ? "The Moon" : "Planet";
            // The distance and brightness from the Earth's centre where
            // there is no place: they hardly depend on it.
            const astro::BodyState s = astro::bodyState(body, jdUt, place.value_or(astro::Place{}));
            card.magnitude = s.magnitude;
            const double au = s.apparent.distAu;
            if (au > 0) {
                // The Moon is given in kilometres to the nearest hundred: 0.00257 AU is about
                // 384,467 km and reads "384,500 km". Others are in AU, with three decimals below
                // 10 and two from there on.
                if (body == astro::Body::Moon) card.distance = grouped(std::llround(au * kKmPerAu / 100.0) * 100) + " km";
                else card.distance = fixed(au, au < 10 ? 3 : 2) + " AU";
            }
            if (place) {
                card.horizontal = s.horizontal;
                const astro::RiseSet rs = astro::riseTransitSet(body, jdUt, *place);
                card.daily = rs.kind;
                card.rise = rs.rise;
                card.transit = rs.transit;
                card.set = rs.set;
            }
            break;
        }
    }
    if (place && fixedPosition) {
        // Two time scales are needed: terrestrial time for bringing the J2000 position to the
        // date, and universal time for the sidereal time, which follows the Earth's rotation.
        const double jdTt = astro::ttFromUt(jdUt);
        const astro::Equatorial apparent = astro::apparentFromJ2000(*fixedPosition, jdTt);
        astro::Horizontal h = astro::horizontalFromEquatorial(apparent, astro::localApparentSidereal(jdUt, place->lon),
                                                              place->lat);
        // Refraction is worked out from the airless altitude and then added to it, so the card
        // shows where the object is seen.
        h.alt += astro::refraction(h.alt, place->height);
        card.horizontal = h;
        const astro::RiseSet rs = astro::riseTransitSetStar(*fixedPosition, jdUt, *place);
        card.daily = rs.kind;
        card.rise = rs.rise;
        card.transit = rs.transit;
        card.set = rs.set;
    }
    return card;
}

std::vector<std::string> findCardLines(const FindCard& card, int utcOffsetMinutes) {
    // A clock reading of the zone, and its day, rounded to the minute shown.
    auto local = [utcOffsetMinutes](double jd) {
        // The added half minute turns cutting off the seconds into rounding: 13:04:40 becomes
        // 13:05:10 and reads 13:05. As it goes in before the split into fields, 23:59:40 also
        // moves to the next day, and date and clock agree.
        return astro::civilFromJulianDay(jd + utcOffsetMinutes / 1440.0 + 0.5 / 1440.0);
    };
    const astro::CivilTime today = local(card.at);
    // "13:05", or "tomorrow 04:43" for the first time that falls on the
    // zone's next day: the times come in the order they happen, so every
    // time after it is the next day's too, and a time already gone today
    // would otherwise read as this morning's.
    bool saidTomorrow = false;
    // Keeps state between calls, so it must be called in time order and once per time shown. Times
    // of 22:10, 04:43 and 11:20 read "22:10", "tomorrow 04:43" and "11:20".
    auto clock = [&](double jd) {
        const astro::CivilTime c = local(jd);
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
        const bool sameDay = c.year == today.year && c.month == today.month && c.day == today.day;
        if (sameDay || saidTomorrow) return std::string(buf);
        saidTomorrow = true;
        return "tomorrow " + std::string(buf);
    };
    std::vector<std::string> lines{card.name};
    // A constellation has no magnitude, so its line holds the kind alone.
    lines.push_back(card.magnitude ? card.kind + " · magnitude " + fixed(*card.magnitude, 2) : card.kind);
    if (!card.distance.empty()) lines.push_back("Distance " + card.distance);
    if (card.horizontal)
        lines.push_back("Altitude " + fixed(card.horizontal->alt, 1) + "° · azimuth " + fixed(card.horizontal->az, 1) + "°");
    if (!card.horizontal) {
        lines.push_back("Set your place to see where it stands and when it rises and sets.");
    } else if (card.daily == astro::Daily::AlwaysUp) {
        lines.push_back(card.transit ? "Always up · highest " + clock(*card.transit) : "Always up");
    } else if (card.daily == astro::Daily::NeverUp) {
        lines.push_back("Never rises here today");
    } else {
        struct Event {
            double jd;
            const char* word;
        };
        std::vector<Event> events;
        if (card.rise) events.push_back({*card.rise, "rises "});
        if (card.transit) events.push_back({*card.transit, "highest "});
        if (card.set) events.push_back({*card.set, "sets "});
        // The sorting serves the reader and clock() alike, since "tomorrow" must fall on the
        // earliest time of the next day.
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.jd < b.jd; });
        // Up until it sets first, by the same horizon its rise and set are on
        // (a setting Sun's upper limb is still up with its centre below).
        const bool up = card.set && (!card.rise || *card.set < *card.rise);
        std::string text = up ? "Above the horizon now" : "Below the horizon now";
        for (const Event& e : events) text += std::string(" · ") + e.word + clock(e.jd);
        // A missing event is told in words. With a set but no rise, the line can read "Above the
        // horizon now · highest 13:05 · sets 18:40 · does not rise within a day".
        if (!card.rise) text += " · does not rise within a day";
        if (!card.set) text += " · does not set within a day";
        lines.push_back(text);
    }
    return lines;
}

}  // namespace asterism
