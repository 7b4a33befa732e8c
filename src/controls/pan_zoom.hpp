// Pans the scene's main camera by dragging with the primary pointer button and
// changes its orthographic size by a two-finger pinch and the scroll wheel.
// The grabbed point is the world point at depth 0 under the pointer, so on an
// orthographic camera the ground follows the pointer, while on a perspective
// camera that point is the camera's own position and the drag moves nothing.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class PanZoom : public Component {
    ASTERISM_COMPONENT(PanZoom)
public:
    Vec3 touchStart;         // world point under the pointer when the primary button went down
    float zoomOutMin = 1;    // smallest orthographic size
    float zoomOutMax = 100;  // largest orthographic size

    // Pinch pixels to size units.
    static constexpr float kPinchToSize = 0.01f;

    // Orthographic size of the main camera = clamp(size - increment, zoomOutMin,
    // zoomOutMax); positive increments (fingers apart, wheel forward) zoom in.
    void zoom(float increment);

protected:
    void update() override;
};

}  // namespace asterism
