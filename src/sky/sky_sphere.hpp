// Where the main sky's things sit around the main camera, in scene units:
// each layer on a sphere of its own radius, nearer ones drawn over farther
// ones and met first by a pick ray. The scene builders place by these and
// the real sky moves its bodies on theirs, so the layers keep their order.
#pragma once

namespace asterism::sky {

inline constexpr float kSkyRadius = 100;      // the figures and their sky objects
inline constexpr float kTwinkleRadius = 99;   // twinkles on the brightest stars
inline constexpr float kHaloRadius = 99;      // halos on the brightest stars
inline constexpr float kHorizonRadius = 99;   // the real sky's horizon line
inline constexpr float kLabelRadius = 98;     // figure names, just in front of the figures
inline constexpr float kCardinalRadius = 97;  // N, NE ... NW on the horizon
inline constexpr float kSignRadius = 96;      // constellation signs
inline constexpr float kBodyRadius = 90;      // Sun, Moon and planets, in front of all of these

// The shader name of the bodies' material: a renderer shows the sky's own
// light where their pictures cover without light of their own.
inline constexpr const char* kBodyShader = "body";

static_assert(kBodyRadius < kSignRadius && kSignRadius < kCardinalRadius && kCardinalRadius < kLabelRadius &&
              kLabelRadius < kTwinkleRadius && kTwinkleRadius < kSkyRadius);

}  // namespace asterism::sky
