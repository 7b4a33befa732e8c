// Which way to turn to bring a target into view: the arrow drawn at the edge
// of the screen while the target is off it, and where the target is while it
// is on it (for the ring around it).
//
// In the scene's conventions (platform/math.hpp): a left-handed frame, a
// camera looking along its +z with +y up and +x right, a vertical field of
// view, screen coordinates with their origin at the bottom left. Pure, no
// allocation.
#pragma once

#include "platform/math.hpp"

namespace asterism::astro {

struct GuideArrow {
    bool onScreen = false;
    // Screen direction to turn toward, degrees counter-clockwise from the
    // screen's right (+x) toward its top (+y), in [0, 360); measured in
    // pixels, so that an arrow drawn at this angle points at the target's way.
    float angleDeg = 0;
    // Where the arrow sits: on the screen's edge inset by the margin, in
    // viewport units (0..1 across and up). While the target is on the screen:
    // the target's own place in the same units.
    Vec2 position{0.5f, 0.5f};
    // The angle between the view's centre and the target, degrees (0..180).
    float offCentreDeg = 0;
};

// `cameraRotation` turns the camera's axes into the world's; `targetDirection`
// is the target's direction in the world (any length but zero; a zero or
// non-finite one gives the arrow pointing up, off screen). `aspect` is width
// over height; `marginFraction` the inset of the arrow from the edge as a
// fraction of the screen's height. Straight behind the view the arrow points
// right: every way is as short, and a steady choice keeps it from flickering.
GuideArrow guideArrow(Quat cameraRotation, Vec3 targetDirection, float verticalFovDeg, float aspect,
                      float marginFraction = 0.06f);

}  // namespace asterism::astro
