// The pinch measure shared by PinchZoom and PanZoom: the distance between
// touches 0 and 1 in this frame and in the previous one (each position less
// its movement since the last frame), in pixels.
#pragma once

#include "platform/input.hpp"

namespace asterism {

struct PinchMeasure {
    float previous = 0;
    float current = 0;
};

// Needs at least two touches.
inline PinchMeasure measurePinch(const Input& in) {
    const Touch& t0 = in.touch(0);
    const Touch& t1 = in.touch(1);
    Vec2 p0 = t0.position - t0.deltaPosition;
    Vec2 p1 = t1.position - t1.deltaPosition;
    return {(p0 - p1).length(), (t0.position - t1.position).length()};
}

}  // namespace asterism
