// The Milky Way's glow, from the catalogue's outlines: rasterised, blurred
// and read at the vertices of a sphere once, when the app's data is built
// (tools/catalogue writes it to data/milkyway.bin), so that the app only
// uploads it. Pure functions, no GL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/catalogue.hpp"

namespace asterism {

// The Milky Way as an equirectangular brightness map: texel (i, j) covers ra
// [i, i+1) * 360 / width degrees and dec from -90 + j * 180 / height upward.
// Each level's polygon is filled by the even-odd rule along each column of
// constant ra (which also handles the rings that run once around the sky, the
// band's two edges), levels add up (1 = faintest, outermost), and the sum is
// blurred by a Gaussian of `blurDegrees`, widened in ra by 1/cos(dec) so the
// blur is round on the sky. Values are 0..255.
struct BrightnessMap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> texels;  // row-major, row 0 at dec -90
    std::uint8_t at(float raDeg, float decDeg) const;
};
BrightnessMap rasterizeMilkyWay(const std::vector<MilkyWayPolygon>& polygons, int width, int height, float blurDegrees);

// The glow at the vertices of a sphere `stepDegrees` apart: vertex (i, j) at
// ra = i * step, dec = -90 + j * step, for i in [0, cols], j in [0, rows]
// (the column at ra 360 repeats ra 0, so the sphere closes). Values 0..255,
// already shaped for display: the outlines' levels blurred by a degree and a
// half, lifted by a power below 1 so the faint outer levels show as a haze,
// brighter toward the centre of the galaxy (in Sagittarius) than toward
// its anticentre, with the Magellanic Clouds (not in the outlines) added.
struct MilkyWayGlow {
    float stepDegrees = 3.0f;
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> values;  // row-major, row 0 at dec -90, (cols + 1) * (rows + 1)
    float at(int i, int j) const { return float(values[std::size_t(j) * std::size_t(cols + 1) + std::size_t(i)]) / 255.0f; }
};
MilkyWayGlow prepareMilkyWayGlow(const std::vector<MilkyWayPolygon>& polygons, float stepDegrees);

// File layout (little-endian): magic "ASMW", uint16 version = 1, uint16 step
// in hundredths of a degree, uint16 cols, uint16 rows, then (cols + 1) *
// (rows + 1) bytes of values; nothing may follow. The step must divide 360
// into cols and 180 into rows.
std::vector<std::uint8_t> encodeMilkyWayGlow(const MilkyWayGlow& glow);
// nullopt with `error` = "parseMilkyWayGlow(): <what was wrong>" on bad input.
std::optional<MilkyWayGlow> parseMilkyWayGlow(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace asterism
