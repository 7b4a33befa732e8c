/*
 * Turns the sky words of scenario scripts into places, times, numbers and world points. A query
 * first resolves its name to a Target, then reads the world's clock and, where the answer depends
 * on the observer, the place held by the world's RealSky. Altitudes therefore need a place set
 * beforehand, while phase needs only the clock. Failures leave as ScriptError, except that
 * parseZonedClock returns false and skyPoint returns nullopt for names without a star or figure
 * prefix.
 */
#include "sky_commands.hpp"

#include <cmath>

#include "realsky/place.hpp"
#include "realsky/real_sky.hpp"

namespace asterism::skysim {

namespace {

constexpr float kSkyRadius = 100;  // where the main sky's figures lie

[[noreturn]] void fail(const std::string& why) { throw ScriptError(0, why); }

RealSky& realSky(World& world, std::string_view what) {
    RealSky* sky = RealSky::of(world);
    if (!sky) fail(std::string(what) + ": the loaded scene has no real sky (load the main sky, scene 1)");
    return *sky;
}

// Either body is set and j2000 is unused, or body is empty and j2000 holds the catalogue position.
// Code that reads j2000 must test body first.
struct Target {
    std::optional<astro::Body> body;
    astro::Equatorial j2000;  // a star or a figure's centre
    std::string name;
};

const char* kBodyList = "Sun, Moon, Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune, star:NAME or con:NAME";

// Body names are tried first and need no real sky; only the star: and con: forms look one up, so
// they throw in a scene without it.
Target target(World& world, std::string_view name, std::string_view what) {
    Target t;
    t.name = std::string(name);
    if (auto b = astro::bodyFromName(name)) {
        t.body = b;
        return t;
    }
    const bool star = name.rfind("star:", 0) == 0, con = name.rfind("con:", 0) == 0;
    if (!star && !con) fail(std::string(what) + ": BODY must be " + kBodyList + ", got " + quoteWord(name));
    RealSky& sky = realSky(world, what);
    // Drops the prefix with its colon: five characters for star:, four for con:.
    std::string_view rest = name.substr(star ? 5 : 4);
    bool found = star ? sky.findStar(rest, t.j2000.ra, t.j2000.dec) : sky.findFigure(rest, t.j2000.ra, t.j2000.dec);
    if (!found)
        fail(std::string(what) + ": " + (star ? "no star has the proper name " : "no constellation figure is named ") +
             quoteWord(rest));
    return t;
}

// The result is used as UT; callers convert it with ttFromUt where an astronomical routine wants
// TT.
double clockNow(World& world, std::string_view what) {
    std::optional<double> jd = julianDayOf(world.localTime());
    if (!jd) fail(std::string(what) + ": the clock lies outside " + supportedYears());
    return *jd;
}

const astro::Place& placeOf(World& world, std::string_view what) {
    RealSky& sky = realSky(world, what);
    if (!sky.place()) fail(std::string(what) + ": no place is known (set one with where LAT LON [HEIGHT])");
    return *sky.place();
}

astro::Horizontal horizontal(World& world, const Target& t, std::string_view what) {
    const astro::Place& p = placeOf(world, what);
    const double jd = clockNow(world, what);
    if (t.body) return astro::bodyState(*t.body, jd, p).horizontal;
    // The fixed J2000 position is first brought to the apparent position of the date, because the
    // sidereal time used next is the apparent one too.
    astro::Equatorial eq = astro::apparentFromJ2000(t.j2000, astro::ttFromUt(jd));
    astro::Horizontal h = astro::horizontalFromEquatorial(eq, astro::localApparentSidereal(jd, p.lon), p.lat);
    // Refraction is evaluated at the altitude before correction, then added to it.
    h.alt += astro::refraction(h.alt, p.height);
    return h;
}

}  // namespace

std::string whereSetting(const std::vector<Arg>& args) {
    if (args.size() == 1 && args[0].text == "none") return "none";
    astro::Place p;
    std::string error;
    if (!placeFromWords(args[0].text, args[1].text, args.size() > 2 ? std::string_view(args[2].text) : std::string_view(), p,
                        error))
        fail("where: " + error);
    return placeSettingText(p);
}

// Without a real sky this returns before parsing, so a malformed setting throws only when there is
// a sky to receive it.
void applyPlace(World& world, const std::string& settingText) {
    RealSky* sky = RealSky::of(world);
    if (!sky) return;
    std::optional<astro::Place> p;
    std::string error;
    if (!parsePlaceSetting(settingText, p, error)) fail("where: " + error);
    sky->setPlace(p);
}

// Strips the zone from the end and leaves the rest to parseClockText. Text without a zone keeps
// offset 0, and out is written only on success.
bool parseZonedClock(std::string_view s, LocalTime& out) {
    int offset = 0;
    std::string_view local = s;
    if (!s.empty() && s.back() == 'Z') {
        local = s.substr(0, s.size() - 1);
    } else if (s.size() > 6 && (s[s.size() - 6] == '+' || s[s.size() - 6] == '-') && s[s.size() - 3] == ':') {
        // For a time ending in +05:30, z is 05:30 and the sign stands six characters from the end.
        // Requiring the colon as well keeps the hyphens of a date from passing for a sign.
        std::string_view z = s.substr(s.size() - 5);
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (!digit(z[0]) || !digit(z[1]) || !digit(z[3]) || !digit(z[4])) return false;
        int hh = (z[0] - '0') * 10 + (z[1] - '0'), mm = (z[3] - '0') * 10 + (z[4] - '0');
        // Offsets up to 14:00 pass in either direction, so 14:00 is accepted and 14:01 is not.
        if (hh > 14 || mm > 59 || (hh == 14 && mm > 0)) return false;
        // Minutes, signed: -03:30 gives (3 * 60 + 30) * -1 = -210.
        offset = (hh * 60 + mm) * (s[s.size() - 6] == '-' ? -1 : 1);
        local = s.substr(0, s.size() - 6);
    }
    int f[7];
    if (!parseClockText(local, f)) return false;
    out = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], offset};
    return true;
}

LocalTime clockFromText(std::string_view text) {
    LocalTime t;
    if (!parseZonedClock(text, t))
        fail("clock: expected a local time YYYY-MM-DDTHH:MM:SS[.mmm] with valid fields and an optional Z or +HH:MM, got " +
             quoteWord(text));
    if (!julianDayOf(t)) fail("clock: " + std::string(text) + " lies outside " + supportedYears() + " (UTC)");
    return t;
}

bool isSkyQuery(std::string_view q) { return q == "altaz" || q == "radec" || q == "phase" || q == "up"; }

SkyValue skyQuery(World& world, std::string_view query, std::string_view name) {
    const std::string what(query);
    Target t = target(world, name, what);
    SkyValue v;
    if (query == "altaz" || query == "up") {
        astro::Horizontal h = horizontal(world, t, what);
        if (query == "up") {
            v.isTruth = true;
            // An altitude of exactly 0 counts as not up. For stars and figures the altitude
            // already includes refraction.
            v.truth = h.alt > 0;
        } else {
            v.numbers = {h.alt, h.az};
        }
        return v;
    }
    const double jd = clockNow(world, what);
    if (query == "radec") {
        astro::Equatorial eq;
        RealSky* sky = RealSky::of(world);
        // Stars and figures need no place here. A body is computed for the observer when a place
        // is known, and otherwise for the Earth's centre, so setting a place can change its
        // numbers.
        if (!t.body) eq = astro::apparentFromJ2000(t.j2000, astro::ttFromUt(jd));
        else if (sky && sky->place()) eq = astro::bodyState(*t.body, jd, *sky->place()).apparent;
        else eq = astro::geocentricApparent(*t.body, jd);
        v.numbers = {eq.ra, eq.dec};
        return v;
    }
    // Only phase is left at this point, and it refuses the Sun, stars and figures.
    if (!t.body || *t.body == astro::Body::Sun)
        fail("phase: " + quoteWord(name) + " has no phase; it is for the Moon and the planets");
    v.numbers = {astro::illuminatedFraction(*t.body, jd)};
    return v;
}

std::optional<Vec3> skyPoint(World& world, std::string_view name) {
    const bool star = name.rfind("star:", 0) == 0, con = name.rfind("con:", 0) == 0;
    if (!star && !con) return std::nullopt;
    Target t = target(world, name, star ? "star" : "con");
    RealSky& sky = realSky(world, "star");
    Vec3 origin;
    if (Camera* c = world.mainCamera()) origin = c->object().position();
    // The point lies 100 units from the main camera's current position, so it must be asked for
    // again after the camera moves.
    return origin + sky.worldDirection(t.j2000.ra, t.j2000.dec) * kSkyRadius;
}

}  // namespace asterism::skysim
