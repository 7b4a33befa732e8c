// Turns the d3-celestial package's GeoJSON data into a Catalogue.
//
// Reads six files of the package's data folder:
//   stars.8.json              stars to magnitude 8: HIP number, mag, bv, position
//   constellations.lines.json line figures, a MultiLineString per constellation
//   constellations.json       names, label positions and ranks
//   mw.json                   Milky Way outlines, one MultiPolygon per level "ol1".."ol5"
//   starnames.json            proper names keyed by HIP number
//   messier.json              the Messier objects: id, common name ("alt"),
//                             designation, type, mag, position
// Positions there are GeoJSON longitudes (ra in [-180, 180]) and latitudes;
// the catalogue holds ra in [0, 360).
//
// What the import decides:
//   - stars brighter than or at the magnitude limit are kept, sorted by
//     magnitude and then HIP number; a blank or missing bv becomes
//     kDefaultColourIndex;
//   - a constellation listed more than once (Serpens, whose two halves share
//     the id "Ser") becomes one figure with all the lines, the label of its
//     first entry and the words its names share ("Serpens Caput" and
//     "Serpens Cauda" give "Serpens");
//   - every figure needs a names entry and every names entry a figure;
//   - Milky Way rings drop their closing point (the catalogue closes rings
//     implicitly);
//   - a star name is kept when the name is not blank and its star is kept;
//   - every Messier object is kept, in the file's order, whatever its
//     magnitude; blank names and designations become empty, a possessive's
//     acute accent an apostrophe ("Ptolemy’s Cluster").
// Anything malformed is an error naming the file, the feature and the fault,
// e.g. `stars.8.json: feature 12: missing "mag"`.
#pragma once

#include "app/catalogue.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace asterism::catalogue_tool {

inline constexpr const char* kStarsFile = "stars.8.json";
inline constexpr const char* kLinesFile = "constellations.lines.json";
inline constexpr const char* kConstellationsFile = "constellations.json";
inline constexpr const char* kMilkyWayFile = "mw.json";
inline constexpr const char* kStarNamesFile = "starnames.json";
inline constexpr const char* kMessierFile = "messier.json";

// Every naked-eye star under a dark sky.
inline constexpr double kDefaultMagnitudeLimit = 6.5;

// The text of each file.
struct CelestialSources {
    std::string stars;
    std::string lines;
    std::string constellations;
    std::string milkyWay;
    std::string starNames;
    std::string messier;
};

std::optional<Catalogue> importCelestial(const CelestialSources& sources, double magnitudeLimit, std::string& error);

// Reads the six files from dir; a missing or unreadable file is an error
// naming it.
std::optional<CelestialSources> readCelestialSources(const std::filesystem::path& dir, std::string& error);

}  // namespace asterism::catalogue_tool
