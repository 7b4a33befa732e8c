// The star catalogue: the stars, constellation figures, Milky Way outlines
// and star names that the sky scenes are built from, and its compact binary
// file format.
//
// The file is written once at build time by tools/catalogue (from the
// d3-celestial package's data) and read by the web app and the native scene
// builder. It is downloaded by phones, so positions and values are quantised;
// a parsed catalogue holds the quantised values back as floats.
//
// Units and conventions (in memory and on disk):
//   - ra: right ascension in degrees, [0, 360) after parsing; the encoder
//     accepts any finite value and wraps it. (The source data stores it as a
//     GeoJSON longitude in [-180, 180]; the tool converts.)
//   - dec: declination in degrees, [-90, 90].
//   - mag: apparent visual magnitude (smaller is brighter).
//   - bv: B-V colour index in magnitudes (about -0.4 blue .. 2+ red).
//
// Byte layout, version 2 (version 1 is the same without the deep-sky
// objects; a reader takes both). All integers little-endian. "varuint" is an
// unsigned LEB128 integer (7 bits per byte, low group first, high bit set on
// every byte but the last; at most 5 bytes, value < 2^32). A "string" is a
// varuint byte length followed by that many UTF-8 bytes. An "angle" is one
// unit of 360/65536 degree (about 19.8 arcseconds); a "position" is
// ra as uint16 angles (ra = value * 360/65536) followed by dec as int16
// angles (range -16384..16384 = -90..90 degrees).
//
//   header (8 bytes)
//     0  4  magic "ASTC"
//     4  2  uint16 version = 1
//     6  2  uint16 flags = 0 (reserved; a reader rejects anything else)
//   stars: varuint star count, then that many records of 8 bytes, brightest
//   first (ascending mag; the tool breaks ties by catalogue number)
//     position (4 bytes), int16 mag in hundredths, int16 bv in thousandths
//   figures: varuint figure count, then per figure
//     string id ("Ori"), string name ("Orion"), uint8 rank (1 = most
//     prominent .. 3), position of the label, varuint line count, then per
//     line a point run (below)
//   milky way: varuint polygon count, then per polygon
//     uint8 level, varuint ring count, then per ring a point run
//   star names: varuint name count, then per name
//     varuint star index (into the star records; strictly ascending),
//     string name
//   deep-sky objects (version 2): varuint object count, then per object
//     string id ("M31"; unique), string name ("Andromeda", may be empty),
//     string designation ("NGC 224", may be empty), string type (the
//     source's code: "gc" globular cluster, "oc" open cluster, "s" spiral
//     galaxy, "e" elliptical galaxy, "pn" planetary nebula, "snr" supernova
//     remnant, "sfr" star-forming region, ...), position, int16 mag in
//     hundredths
//   nothing may follow.
//
//   point run: varuint point count n (>= 1), the first position in full,
//   then n-1 steps, each a zigzag varuint ra step followed by a zigzag varuint
//   dec step, in angles (zigzag: 0,-1,1,-2.. -> 0,1,2,3..). Ra steps are taken
//   modulo 65536, so a run may cross ra = 0 with a small step.
//
// Quantisation error: positions are within half an angle (0.0028 degree) of
// the input, mag within 0.005, bv within 0.0005. Encoding a parsed catalogue
// again gives the same bytes.
//
// Web-safe: no streams, no files; parsing works on a memory buffer and never
// reads past it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asterism {

struct CatalogueStar {
    float ra = 0.0f;   // degrees, [0, 360)
    float dec = 0.0f;  // degrees, [-90, 90]
    float mag = 0.0f;  // apparent visual magnitude
    float bv = 0.0f;   // B-V colour index; the tool puts kDefaultColourIndex where the source has none
};

// A point on the sky: (ra, dec) in degrees.
using SkyPoint = std::pair<float, float>;
using SkyPolyline = std::vector<SkyPoint>;

struct ConstellationFigure {
    std::string id;                  // IAU three-letter abbreviation, "Ori"; unique within a catalogue
    std::string name;                // IAU name, "Orion"
    int rank = 3;                    // 1 = most prominent .. 3 = least, for label density
    float labelRa = 0.0f;            // degrees: where the name is drawn
    float labelDec = 0.0f;           // degrees
    std::vector<SkyPolyline> lines;  // the stick figure: each polyline joins star positions
};

// One polygon of a Milky Way brightness level: rings[0] is the outer ring,
// further rings are inner rings, as the source data gives them (winding kept).
// Rings are closed implicitly: the last point joins the first.
struct MilkyWayPolygon {
    int level = 1;  // brightness step: 1 = faintest, outermost .. 5 = brightest
    std::vector<SkyPolyline> rings;
};

struct StarName {
    std::uint32_t star = 0;  // index into Catalogue::stars
    std::string name;        // proper name, "Betelgeuse"
};

// A Messier object (galaxy, cluster or nebula).
struct DeepSkyObject {
    std::string id;           // "M31"
    std::string name;         // common name, "Andromeda"; empty when it has none
    std::string designation;  // other catalogue's number, "NGC 224"; may be empty
    std::string type;         // the source's type code, "s", "gc" (see the layout above)
    float ra = 0.0f;          // degrees, [0, 360)
    float dec = 0.0f;         // degrees, [-90, 90]
    float mag = 0.0f;         // integrated visual magnitude
};

struct Catalogue {
    std::vector<CatalogueStar> stars;  // brightest first
    std::vector<ConstellationFigure> figures;
    std::vector<MilkyWayPolygon> milkyWay;
    std::vector<StarName> starNames;     // ascending star index, at most one per star
    std::vector<DeepSkyObject> deepSky;  // the Messier objects, in catalogue order

    // The figure with this id, or nullptr. A linear search: for load time,
    // not for per-frame code.
    const ConstellationFigure* figure(std::string_view id) const;
};

// Colour index given to a star whose source record has none: about that of a
// yellow-white, sun-like star, so such a star is drawn in a neutral colour.
inline constexpr float kDefaultColourIndex = 0.6f;

inline constexpr std::uint16_t kCatalogueVersion = 2;

// Parses a catalogue file. On malformed input (bad magic, unsupported
// version, truncation, counts or values out of range, trailing bytes) returns
// nullopt and sets error to "parseCatalogue(): <what was wrong>".
std::optional<Catalogue> parseCatalogue(std::span<const std::uint8_t> bytes, std::string& error);

// The same reading a section at a time (the stars, the figures, the Milky
// Way, the names and deep-sky objects), so that a page can spread it over
// several tasks. `bytes` must outlive the parser.
class CatalogueParser {
public:
    explicit CatalogueParser(std::span<const std::uint8_t> bytes);
    ~CatalogueParser();
    CatalogueParser(const CatalogueParser&) = delete;
    CatalogueParser& operator=(const CatalogueParser&) = delete;

    // Reads the next section; true while more follow.
    bool step();
    bool done() const;
    bool failed() const;
    // Once failed: what was wrong, as parseCatalogue says it.
    const std::string& error() const;
    // Once done: the catalogue read.
    Catalogue take();

    struct State;

private:
    std::unique_ptr<State> s_;
};

// Encodes a catalogue in the layout above. Returns nullopt and sets error to
// "encodeCatalogue(): <what was wrong>" when a value cannot be represented:
// a non-finite number, dec outside [-90, 90], mag or bv outside the int16
// range, a level or rank outside 0..255, an empty polyline, star names not in
// ascending star order or naming a missing star, an empty or duplicate
// figure or deep-sky id.
std::optional<std::vector<std::uint8_t>> encodeCatalogue(const Catalogue& catalogue, std::string& error);

// The unit vector toward (ra, dec) in the scene frame (left-handed, y up,
// z forward):
//   x = -cos(dec) sin(ra),  y = sin(dec),  z = cos(dec) cos(ra).
// ra = 0 on the equator lies on +z; ra = 90 on -x. Seen from the centre
// facing +z with y up, ra increases toward the left, as on the real sky
// facing south, so the sky is not mirrored. Degrees in.
std::array<float, 3> skyDirection(float raDeg, float decDeg);

}  // namespace asterism
