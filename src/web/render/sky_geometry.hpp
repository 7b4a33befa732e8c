// What the renderer draws, computed on the CPU once per data change: star
// vertices (direction, size, colour) from the catalogue, the Milky Way as a
// blurred brightness map, and how a material's properties turn into opacity.
// Pure functions with no GL, so they are unit-tested natively.
#pragma once

#include <cstdint>
#include <vector>

#include "app/catalogue.hpp"
#include "platform/kinds.hpp"

namespace asterism::web {

struct Rgb {
    float r = 1, g = 1, b = 1;
};

// Effective temperature in kelvin of a star with B-V colour index `bv`
// (Ballesteros 2012): T = 4600 (1 / (0.92 bv + 1.7) + 1 / (0.92 bv + 0.62)).
// `bv` is clamped to [-0.4, 2.0], the range the formula was fitted over.
float colourIndexToTemperature(float bv);

// The colour of a black body of `kelvin` (1000..40000), as 0..1 sRGB with the
// brightest channel 1, after the fitted curves commonly used for white balance
// (red and green from power and log fits above and below 6600 K).
Rgb temperatureToRgb(float kelvin);

// The colour a star is drawn in: its black-body colour, taken 70 % of the way
// from white, so that blue and red stars read as tints the way the eye sees
// them rather than as saturated dots.
Rgb starColour(float bv);

// Diameter in CSS pixels of a star's sprite at the default field of view:
// 1.6 + 6 * 10^(-0.13 (mag + 1.5)), so Sirius (-1.46) draws 7.6 px, a first
// magnitude star 4.4 px and a sixth magnitude star 2.2 px.
float starDiameter(float mag);

// Peak intensity (0..1) of a star's sprite: 0.35 + 0.65 * 10^(-0.2 (mag - 1.5)),
// capped at 1: stars of magnitude 1.5 and brighter are at full intensity, a
// sixth magnitude star at 0.43, so faint stars stay visible on a phone
// screen without swamping the figures.
float starIntensity(float mag);

// One point sprite: a unit direction in the catalogue's scene frame
// (skyDirection), its diameter in CSS pixels and colour with intensity in a.
struct StarVertex {
    float x, y, z;
    float size;
    float r, g, b, a;
};
static_assert(sizeof(StarVertex) == 8 * sizeof(float));

// Every catalogue star at or brighter than `magnitudeLimit`, brightest first.
std::vector<StarVertex> buildStarVertices(const Catalogue& catalogue, float magnitudeLimit);

// The same for a PointSet's points (x y z magnitude colourIndex, five floats
// per point); positions stay in the object's local frame. A trailing partial
// point is ignored.
std::vector<StarVertex> buildPointVertices(const std::vector<float>& points);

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

// How opaque a drawable with this material is, 0..1: the alpha of its main
// colour, times the material's fade property when it has one:
//   "_transparancy" (the constellation overlay, 0.115 at the widest view down
//   to 0 when zoomed in) scaled so that 0.115 is fully shown;
//   "_Shader_Transperancy" (the water) taken as it is.
// No material: 1.
float materialOpacity(const Material* material);

// The overlay's fade value that shows it fully (the widest-view step).
inline constexpr float kOverlayFullTransparancy = 0.115f;

}  // namespace asterism::web
