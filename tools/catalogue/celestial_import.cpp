/*
 * Turns the text of six JSON source files into one Catalogue, and gives up at the first entry that
 * fails a check. Each reader parses its own text, validates it and throws a Fault on trouble;
 * importCelestial catches that and puts the name of the file concerned in front. Stars are read
 * first because star names refer to them by index in the sorted list, and figures are read before
 * the constellation names that are matched to them by id. Loading the texts from disk is a
 * separate step that does no parsing.
 */
#include "celestial_import.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace asterism::catalogue_tool {

namespace {

using nlohmann::json;

// A failure inside one file: the caller prefixes the file name.
struct Fault {
    std::string what;
};

// Being noreturn lets functions with a result, such as parseFile and numberValue, end in a call to
// this without a return statement after it.
[[noreturn]] void fault(const std::string& what) { throw Fault{what}; }

std::string inQuotes(std::string_view key) { return "\"" + std::string(key) + "\""; }

// The library's parse error is turned into a Fault because importCelestial catches nothing else;
// left as it is, it would escape without a file name.
json parseFile(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        fault(std::string("not valid JSON: ") + e.what());
    }
}

// A null value counts as missing. The result refers into obj, so the parsed document must outlive
// it, which is why each reader keeps its document in a local variable. The where text already ends
// in its own separator and is simply put in front of the message.
const json& member(const json& obj, const char* key, const std::string& where) {
    if (!obj.is_object()) fault(where + "not an object");
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) fault(where + "missing " + inQuotes(key));
    return *it;
}

// An empty array passes, and the reader then returns an empty list. The result refers into doc, as
// with member.
const json& features(const json& doc) {
    if (!doc.is_object()) fault("top level is not an object");
    auto it = doc.find("features");
    if (it == doc.end() || !it->is_array()) fault("missing " + inQuotes("features") + " array");
    return *it;
}

// The index counts from 0, so "feature 0" is the first entry of the array.
std::string featurePrefix(std::size_t index) { return "feature " + std::to_string(index) + ": "; }

// A number given as a JSON number or as a numeric string (the package writes
// bv as a string). Returns nullopt for a blank string.
std::optional<double> numberValue(const json& value, const char* key, const std::string& where) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        // What a blank means is left to the caller: a blank bv falls back to the default colour,
        // while a blank mag or rank is refused.
        if (s.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
        // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE
        // from earlier would reject a good number.
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // The whole string must be used up: "1.5x" and "1.5 " are refused, though strtod skips
        // leading blanks. The isfinite test is needed because strtod also reads "inf" and "nan" as
        // numbers.
        if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
            fault(where + inQuotes(key) + " is not a number: " + inQuotes(s));
        return v;
    }
    fault(where + inQuotes(key) + " is not a number");
}

// [lon, lat] in degrees -> (ra in [0, 360), dec).
SkyPoint position(const json& coords, const std::string& where) {
    // Elements after the first two are ignored, so a position with a third value is still
    // accepted.
    if (!coords.is_array() || coords.size() < 2 || !coords[0].is_number() || !coords[1].is_number())
        fault(where + "position is not [lon, lat]");
    const double lon = coords[0].get<double>();
    const double lat = coords[1].get<double>();
    if (lon < -180.0 || lon > 180.0) fault(where + "longitude " + std::to_string(lon) + " outside -180..180");
    if (lat < -90.0 || lat > 90.0) fault(where + "latitude " + std::to_string(lat) + " outside -90..90");
    // Negative longitudes move up by a full turn: -90 becomes 270, and -180 becomes 180, the same
    // as +180.
    const double ra = lon < 0.0 ? lon + 360.0 : lon;
    return {static_cast<float>(ra >= 360.0 ? ra - 360.0 : ra), static_cast<float>(lat)};
}

// Returns the coordinates, not the geometry object, and checks only the type; their shape is left
// to the caller. It accepts one type per call, so readMilkyWay, which takes two, does its own
// lookup.
const json& geometry(const json& feature, const char* type, const std::string& where) {
    const json& g = member(feature, "geometry", where);
    const json& t = member(g, "type", where + "geometry ");
    if (!t.is_string() || t.get_ref<const std::string&>() != type) fault(where + "geometry is not a " + type);
    return member(g, "coordinates", where + "geometry ");
}

// For features keyed by text. Stars have whole-number ids, which readStars checks itself.
std::string idString(const json& feature, const std::string& where) {
    const json& id = member(feature, "id", where);
    if (!id.is_string() || id.get_ref<const std::string&>().empty()) fault(where + inQuotes("id") + " is not a name");
    return id.get<std::string>();
}

// ---- stars -------------------------------------------------------------------

struct SourceStar {
    // Kept beside the star because CatalogueStar is filled here with position, magnitude and
    // colour only. It breaks ties in the sort and lets readStarNames find the star, and is dropped
    // when importCelestial copies the stars out.
    std::uint32_t hip = 0;
    CatalogueStar star;
};

std::vector<SourceStar> readStars(const std::string& text, double magnitudeLimit) {
    const json doc = parseFile(text);
    std::vector<SourceStar> kept;
    std::unordered_set<std::int64_t> seen;
    const json& list = features(doc);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& f = list[i];
        const std::string where = featurePrefix(i);
        const json& id = member(f, "id", where);
        // The upper bound is the largest 32-bit unsigned value, so the narrowing cast further down
        // loses nothing.
        if (!id.is_number_integer() || id.get<std::int64_t>() < 0 || id.get<std::int64_t>() > 0xffffffffLL)
            fault(where + inQuotes("id") + " is not a catalogue number");
        // Recorded before the magnitude cut, so a repeated number is refused even when both stars
        // would be dropped.
        if (!seen.insert(id.get<std::int64_t>()).second)
            fault(where + "star " + std::to_string(id.get<std::int64_t>()) + " listed twice");
        const json& props = member(f, "properties", where);
        const std::optional<double> mag = numberValue(member(props, "mag", where), "mag", where);
        if (!mag) fault(where + "missing " + inQuotes("mag"));
        if (*mag < -30.0 || *mag > 30.0) fault(where + inQuotes("mag") + " " + std::to_string(*mag) + " outside -30..30");
        // Stays empty when bv is missing, null or blank; all three end in kDefaultColourIndex.
        std::optional<double> bv;
        if (auto it = props.find("bv"); it != props.end() && !it->is_null()) bv = numberValue(*it, "bv", where);
        if (bv && (*bv < -2.0 || *bv > 10.0)) fault(where + inQuotes("bv") + " " + std::to_string(*bv) + " outside -2..10");
        const SkyPoint p = position(geometry(f, "Point", where), where);
        // The cut comes after all the checks, so a malformed entry stops the import even if it is
        // too faint to keep. A star exactly at the limit is kept.
        if (*mag > magnitudeLimit) continue;
        kept.push_back(
            {static_cast<std::uint32_t>(id.get<std::int64_t>()),
             CatalogueStar{p.first, p.second, static_cast<float>(*mag), bv ? static_cast<float>(*bv) : kDefaultColourIndex}});
    }
    // Brightest first. std::sort does not preserve the order of equal elements, so the catalogue
    // number, unique by now, settles equal magnitudes and makes the result independent of the
    // file's order. StarName entries hold indexes into this order, so the stars must not be
    // rearranged afterwards.
    std::sort(kept.begin(), kept.end(), [](const SourceStar& a, const SourceStar& b) {
        if (a.star.mag != b.star.mag) return a.star.mag < b.star.mag;
        return a.hip < b.hip;
    });
    return kept;
}

// ---- constellations ------------------------------------------------------

SkyPolyline polyline(const json& coords, std::size_t minPoints, const std::string& where) {
    if (!coords.is_array()) fault(where + "is not an array of positions");
    // Figure lines ask for 2 points; Milky Way rings ask for 4, a triangle plus its repeated first
    // point.
    if (coords.size() < minPoints)
        fault(where + "has " + std::to_string(coords.size()) + " points, needs at least " + std::to_string(minPoints));
    SkyPolyline out;
    out.reserve(coords.size());
    for (std::size_t k = 0; k < coords.size(); ++k)
        out.push_back(position(coords[k], where + "point " + std::to_string(k) + ": "));
    return out;
}

// The leading words two names share: "Serpens Caput", "Serpens Cauda" ->
// "Serpens". When they share none, the first name stands.
std::string sharedWords(const std::string& a, const std::string& b) {
    // Whole words are compared, not characters: "Serpens Caput" and "Serpens Cauda" also have "Ca"
    // in common, which must not end up in the name. The loop stops at the first difference, so
    // later matching words do not count.
    std::istringstream sa(a), sb(b);
    std::string wa, wb, shared;
    while (sa >> wa && sb >> wb && wa == wb) shared += (shared.empty() ? "" : " ") + wa;
    return shared.empty() ? a : shared;
}

// Figures in order of first appearance in the lines file, lines of repeated
// ids appended.
std::vector<ConstellationFigure> readLines(const std::string& text) {
    const json doc = parseFile(text);
    std::vector<ConstellationFigure> figures;
    std::unordered_map<std::string, std::size_t> byId;
    const json& list = features(doc);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& f = list[i];
        const std::string where = featurePrefix(i);
        const std::string id = idString(f, where);
        const json& lines = geometry(f, "MultiLineString", where);
        if (!lines.is_array() || lines.empty()) fault(where + "MultiLineString has no lines");
        // A new id gets the index of the slot about to be appended, while a known id keeps its old
        // one. Ids A, B, A give 0, 1, 0, so the third feature's lines join the first figure.
        auto [it, fresh] = byId.try_emplace(id, figures.size());
        if (fresh) {
            figures.emplace_back();
            figures.back().id = id;
        }
        // The map holds indexes because appending can move the figures in memory; this reference
        // is taken only after the append.
        ConstellationFigure& fig = figures[it->second];
        for (std::size_t l = 0; l < lines.size(); ++l)
            fig.lines.push_back(polyline(lines[l], 2, where + "line " + std::to_string(l) + " "));
    }
    return figures;
}

struct NameEntry {
    std::string name;
    int rank = 3;
    SkyPoint label;
};

// Keyed by the same ids as the figures. The map is ordered, so when names are left over in
// importCelestial the one reported does not depend on the order in the file.
std::map<std::string, NameEntry> readConstellationNames(const std::string& text) {
    const json doc = parseFile(text);
    std::map<std::string, NameEntry> names;
    const json& list = features(doc);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& f = list[i];
        const std::string where = featurePrefix(i);
        const std::string id = idString(f, where);
        const json& props = member(f, "properties", where);
        const json& name = member(props, "name", where);
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) fault(where + inQuotes("name") + " is not a name");
        const std::optional<double> rank = numberValue(member(props, "rank", where), "rank", where);
        if (!rank || *rank != static_cast<int>(*rank) || *rank < 1 || *rank > 3)
            fault(where + inQuotes("rank") + " is not 1, 2 or 3");
        const SkyPoint label = position(geometry(f, "Point", where), where);
        // For a repeated id the first feature's rank and label position stand; only the name is
        // merged, down to the words shared so far.
        auto [it, fresh] = names.try_emplace(id, NameEntry{name.get<std::string>(), static_cast<int>(*rank), label});
        if (!fresh) it->second.name = sharedWords(it->second.name, name.get<std::string>());
    }
    return names;
}

// ---- milky way -------------------------------------------------------------

std::vector<MilkyWayPolygon> readMilkyWay(const std::string& text) {
    const json doc = parseFile(text);
    std::vector<MilkyWayPolygon> polygons;
    const json& list = features(doc);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& f = list[i];
        const std::string where = featurePrefix(i);
        const std::string id = idString(f, where);
        int level = 0;
        // The level is assigned inside the condition, once the text is known to be "ol" followed
        // by digits only. "ol3" gives 3; "ol", "ol0" and "ol256" are refused.
        if (id.size() < 3 || id.compare(0, 2, "ol") != 0 || id.find_first_not_of("0123456789", 2) != std::string::npos ||
            (level = std::atoi(id.c_str() + 2)) < 1 || level > 255)
            fault(where + inQuotes("id") + " " + inQuotes(id) + " is not a level \"ol<n>\"");

        const json& g = member(f, "geometry", where);
        const json& type = member(g, "type", where + "geometry ");
        const json& coords = member(g, "coordinates", where + "geometry ");
        json polygonList;
        if (type == "MultiPolygon") {
            polygonList = coords;
        } else if (type == "Polygon") {
            // A single polygon is wrapped in a one-element array, so the loop below handles both
            // geometry types alike.
            polygonList = json::array({coords});
        } else {
            fault(where + "geometry is not a Polygon or MultiPolygon");
        }
        if (!polygonList.is_array()) fault(where + "MultiPolygon coordinates are not an array");
        for (std::size_t p = 0; p < polygonList.size(); ++p) {
            const json& rings = polygonList[p];
            const std::string pwhere = where + "polygon " + std::to_string(p) + " ";
            if (!rings.is_array() || rings.empty()) fault(pwhere + "has no rings");
            MilkyWayPolygon poly;
            // Each polygon of a MultiPolygon becomes an entry of its own, carrying the level of
            // its feature.
            poly.level = level;
            for (std::size_t r = 0; r < rings.size(); ++r) {
                const std::string rwhere = pwhere + "ring " + std::to_string(r) + " ";
                SkyPolyline ring = polyline(rings[r], 4, rwhere);
                // Compared after conversion by position, so an end at longitude -180 matches a
                // start at +180.
                if (ring.front() != ring.back()) fault(rwhere + "is not closed");
                // The repeated end point is dropped: A, B, C, A is stored as A, B, C, and whoever
                // uses the ring has to close it.
                ring.pop_back();
                poly.rings.push_back(std::move(ring));
            }
            polygons.push_back(std::move(poly));
        }
    }
    return polygons;
}

// ---- star names --------------------------------------------------------------

std::vector<StarName> readStarNames(const std::string& text, const std::vector<SourceStar>& stars) {
    const json doc = parseFile(text);
    if (!doc.is_object()) fault("top level is not an object keyed by HIP number");
    std::unordered_map<std::uint32_t, std::uint32_t> indexByHip;
    // An index into stars is also the index into the catalogue's stars, because importCelestial
    // copies them over in the same order.
    for (std::size_t i = 0; i < stars.size(); ++i) indexByHip.emplace(stars[i].hip, static_cast<std::uint32_t>(i));

    std::vector<StarName> names;
    for (const auto& [key, entry] : doc.items()) {
        const std::string where = "star " + key + ": ";
        // At most nine digits means at most 999999999, which fits 32 bits, so neither std::stoul
        // nor the cast below can overflow.
        if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos || key.size() > 9)
            fault(where + "key is not a HIP number");
        if (!entry.is_object()) fault(where + "is not an object");
        auto it = entry.find("name");
        // An entry without a usable name is skipped, not refused; only a name of the wrong type is
        // a fault.
        if (it == entry.end() || it->is_null()) continue;  // designations only
        if (!it->is_string()) fault(where + inQuotes("name") + " is not a string");
        const std::string& name = it->get_ref<const std::string&>();
        if (name.find_first_not_of(" \t") == std::string::npos) continue;
        auto star = indexByHip.find(static_cast<std::uint32_t>(std::stoul(key)));
        if (star == indexByHip.end()) continue;  // fainter than the limit
        names.push_back({star->second, name});
    }
    // The JSON library walks object keys as text, with "100" before "99", so the names are put in
    // star order here, which is brightest first.
    std::sort(names.begin(), names.end(), [](const StarName& a, const StarName& b) { return a.star < b.star; });
    return names;
}

// ---- Messier objects ----------------------------------------------------------

// An optional text property: empty when missing or null.
std::string optionalText(const json& props, const char* key, const std::string& where) {
    auto it = props.find(key);
    if (it == props.end() || it->is_null()) return {};
    if (!it->is_string()) fault(where + inQuotes(key) + " is not a string");
    // The replacement does not contain the two bytes searched for, so the loop below comes to an
    // end.
    std::string text = it->get<std::string>();
    // The package writes some possessives with an acute accent ("Ptolemy´s").
    for (std::size_t at; (at = text.find("\xC2\xB4")) != std::string::npos;) text.replace(at, 2, "\xE2\x80\x99");
    const std::size_t first = text.find_first_not_of(' ');
    // Text of spaces only counts as missing. Returning here also keeps npos out of the arithmetic
    // below, where " Crab " has first 1 and last 4, giving length 4.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Objects stay in file order, and the star magnitude limit is not applied to them.
std::vector<DeepSkyObject> readMessier(const std::string& text) {
    const json doc = parseFile(text);
    const json& list = features(doc);
    std::vector<DeepSkyObject> objects;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& f = list[i];
        const std::string where = featurePrefix(i);
        DeepSkyObject o;
        o.id = idString(f, where);
        // A repeated id is an error here, unlike in the constellation files, where it adds to the
        // earlier entry.
        if (!seen.insert(o.id).second) fault(where + inQuotes(o.id) + " listed twice");
        const json& props = member(f, "properties", where);
        o.name = optionalText(props, "alt", where);
        o.designation = optionalText(props, "desig", where);
        o.type = optionalText(props, "type", where);
        // The one text property that must be present: optionalText returns an empty string for
        // missing, null and blank alike, so this test covers all three.
        if (o.type.empty()) fault(where + "missing " + inQuotes("type"));
        const std::optional<double> mag = numberValue(member(props, "mag", where), "mag", where);
        if (!mag) fault(where + "missing " + inQuotes("mag"));
        o.mag = static_cast<float>(*mag);
        const SkyPoint at = position(geometry(f, "Point", where), where);
        o.ra = at.first;
        o.dec = at.second;
        objects.push_back(std::move(o));
    }
    return objects;
}

}  // namespace

// Returns a catalogue only when all six texts pass. On failure error is set and the partly filled
// catalogue is discarded; on success error is left untouched. Exceptions other than Fault, such as
// running out of memory, go through to the caller.
std::optional<Catalogue> importCelestial(const CelestialSources& sources, double magnitudeLimit, std::string& error) {
    // Names the file blamed if a Fault is caught. It has to be set before each reader runs, or the
    // message would point at the previous file.
    const char* file = kStarsFile;
    try {
        Catalogue cat;
        // The list with the catalogue numbers is kept until the star names have been read, since
        // the catalogue's own copy leaves the numbers out.
        const std::vector<SourceStar> stars = readStars(sources.stars, magnitudeLimit);
        cat.stars.reserve(stars.size());
        for (const SourceStar& s : stars) cat.stars.push_back(s.star);

        file = kLinesFile;
        cat.figures = readLines(sources.lines);

        file = kConstellationsFile;
        std::map<std::string, NameEntry> names = readConstellationNames(sources.constellations);
        for (ConstellationFigure& fig : cat.figures) {
            auto it = names.find(fig.id);
            if (it == names.end()) {
                // The figure without a name comes from the lines file, so the blame moves back to
                // it before the throw.
                file = kLinesFile;
                fault("figure " + inQuotes(fig.id) + " has no entry in " + kConstellationsFile);
            }
            fig.name = it->second.name;
            fig.rank = it->second.rank;
            fig.labelRa = it->second.label.first;
            fig.labelDec = it->second.label.second;
            // Erased only after its fields are copied, since erasing invalidates the iterator.
            // Figure ids are unique after readLines, so no later figure needs this entry.
            names.erase(it);
        }
        // What remains has a name but no lines. Together with the check in the loop, this makes
        // figures and names match one to one.
        if (!names.empty()) fault(inQuotes(names.begin()->first) + " has no line figure in " + kLinesFile);

        file = kMilkyWayFile;
        cat.milkyWay = readMilkyWay(sources.milkyWay);

        file = kStarNamesFile;
        cat.starNames = readStarNames(sources.starNames, stars);

        file = kMessierFile;
        cat.deepSky = readMessier(sources.messier);
        return cat;
    } catch (const Fault& f) {
        error = std::string(file) + ": " + f.what;
        return std::nullopt;
    }
}

// Only loads the texts and stops at the first file it cannot read; whether they are valid JSON is
// found out in importCelestial.
std::optional<CelestialSources> readCelestialSources(const std::filesystem::path& dir, std::string& error) {
    CelestialSources sources;
    // Pairs each file name with the field that receives its text. The pointers refer to the local
    // sources, so the table must not outlive this call.
    const std::pair<const char*, std::string*> files[] = {
        {kStarsFile, &sources.stars},       {kLinesFile, &sources.lines},         {kConstellationsFile, &sources.constellations},
        {kMilkyWayFile, &sources.milkyWay}, {kStarNamesFile, &sources.starNames}, {kMessierFile, &sources.messier},
    };
    for (const auto& [name, text] : files) {
        const std::filesystem::path path = dir / name;
        std::error_code ec;
        // The overload with an error code does not throw, so a missing file, a directory and a
        // failed lookup all end in the same message.
        if (!std::filesystem::is_regular_file(path, ec)) {
            error = std::string(name) + ": no such file " + path.string();
            return std::nullopt;
        }
        // Binary mode keeps the bytes as they are on platforms that translate line endings in text
        // mode.
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = std::string(name) + ": cannot open " + path.string();
            return std::nullopt;
        }
        std::ostringstream buffer;
        // An empty file yields an empty string here and is refused later, when it is parsed as
        // JSON.
        buffer << in.rdbuf();
        if (in.bad()) {
            error = std::string(name) + ": read error on " + path.string();
            return std::nullopt;
        }
        *text = std::move(buffer).str();
    }
    return sources;
}

}  // namespace asterism::catalogue_tool
