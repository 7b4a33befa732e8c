// What the renderer draws, computed on the CPU once per data change: star
// vertices (direction, size, colour) from the catalogue, the Milky Way as a
// blurred brightness map, and how a material's properties turn into opacity.
// Pure functions with no GL, so they are unit-tested natively.
#pragma once

#include <cstdint>
#include <vector>

#include "app/catalogue.hpp"
#include "app/milky_way.hpp"
#include "engine/draw_list.hpp"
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

// How a sky star is drawn: a Gaussian point spread of `sigma` CSS pixels
// whose peak intensity is `peak` (above 1 the core saturates into a small
// disc, as a bright star does to the eye). From the star's brightness
// relative to magnitude 2, L = 10^(-0.4 (mag - 2)):
//   peak  = min(2.5, 0.45 + 0.55 L^0.4) (mag 6.5: 0.55, mag 4: 0.71, mag 2: 1, Vega 1.6)
//   sigma = 0.45 + 0.95 L^0.35          (mag 6.5: 0.67 px, mag 2: 1.4 px, Sirius 3.3 px)
// so the brightest stars stand out at a glance, by both size and light, and
// the faintest are small, soft points, still plain on a phone's screen.
struct StarSpread {
    float sigma = 0;  // CSS pixels
    float peak = 0;
};
StarSpread starSpread(float mag);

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

// The sky's stars for the point-spread shader: every catalogue star,
// brightest first, with its sigma (CSS px) in `size` and its peak in `a`,
// in its black-body colour (starColour).
std::vector<StarVertex> buildSkyStarVertices(const Catalogue& catalogue);

// The same for a PointSet's points (x y z magnitude colourIndex, five floats
// per point); positions stay in the object's local frame. A trailing partial
// point is ignored.
std::vector<StarVertex> buildPointVertices(const std::vector<float>& points);

// Where a sprite's picture shows anything, as triangles over a grid of
// `grid` x `grid` cells laid over it. `shown` holds one byte per texel, row
// by row from the picture's top (width x height), non-zero where the texel
// is not fully transparent. A cell is kept when a shown texel lies within
// `margin` texels of it: one texel is what linear filtering of a magnified
// picture reaches across a cell's edge. Each run of kept cells along a row
// is two triangles over the (grid + 1)^2 grid points, numbered row by row
// from the top left.
// Empty when more than `wholeShare` of the cells would be kept, or none, or
// the sizes do not fit: the whole quad is then drawn. On a software GL a
// sampled fragment costs about three flat ones, and a sign's ring and lines
// cover a small part of a quad that can fill the screen.
std::vector<std::uint16_t> pictureCells(const std::vector<std::uint8_t>& shown, int width, int height, int grid, int margin = 1,
                                        float wholeShare = 0.6f);

// An opaque picture's smooth middle drawn from per-vertex colours: on a
// software GL a sampled fragment costs about three flat ones, and the
// ground, a soft radial gradient under the eye, covers half the screen.
// Rings of `sectors` vertices around the picture's centre (radii as shares
// of its half width and half height, the innermost a little off the centre)
// carry the picture's colour there; the bands between them are the disc
// drawn so, the rest of the quad out to its edges is the picture sampled as
// before. Per vertex: the sprite quad's corner (along 0..1, side -1..1 from
// the bottom, as the sprite program takes it) and r g b a (0..1, straight).
struct PictureDisc {
    std::vector<float> vertices;         // along, side, r, g, b, a
    std::vector<std::uint16_t> indices;  // triangles, centre out: band by band, then the rest to the quad's edges
    std::vector<float> ringRadius;       // per ring, as a share of the half size
    std::vector<int> ringEnd;            // the disc out to ring k is indices [0, ringEnd[k])
    // The highest mip level whose sampling (linear, over the box-filtered
    // chain generateMipmap makes) still gives the vertex colours within the
    // band inside ring k; -1 when not even the picture itself does.
    std::vector<int> ringLevel;
    int sectors = 0;  // vertices per ring
    bool empty() const { return ringEnd.empty(); }
};
// `rgba`: 4 bytes per texel, row by row from the picture's top, straight
// alpha. Empty unless every texel is opaque and the innermost band matches,
// and for a picture of more than 256 x 256 texels.
// Bands match within `tolerance` (0..1) per channel.
PictureDisc pictureDisc(const std::vector<std::uint8_t>& rgba, int width, int height, int sectors = 32,
                        float tolerance = 2.0f / 255);

// The mip level a GL samples at the quad point (along, side) of a picture of
// width x height texels drawn by `mvp` (the unit quad's, as the sprite
// program takes it) into a viewport of (x y w h) pixels: log2 of the texels
// one pixel step spans, the longer of its two steps; -inf when magnified
// far, +inf when seen edge on, NaN when behind the eye.
float pictureLevel(const Mat4& mvp, const int* viewport, int width, int height, float along, float side);

// How many of the disc's rings its colours may go out to, drawn by `mvp`:
// those whose band, from the centre out, matches at the level the GL would
// sample there (the largest over ring k's points, which for a flat picture
// lie farthest from the eye within it, plus `margin` for the spacing of the
// points and the GL's own estimate).
int pictureDiscRings(const PictureDisc& disc, const Mat4& mvp, const int* viewport, int width, int height, float margin = 0.5f);

// The Milky Way's brightness map (app/milky_way.hpp), also made at build time.
using asterism::BrightnessMap;
using asterism::rasterizeMilkyWay;

// How opaque a material makes a drawable: the engine decides it for the draw list.
using asterism::kOverlayFullTransparancy;
using asterism::materialOpacity;

}  // namespace asterism::web
