// Pinch zoom of the main sky: two fingers change the field of view of the
// camera on the same object, kept within [30, 120] degrees, or its
// orthographic size, kept at 0.1 or more. Fingers apart zoom in.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class PinchZoom : public Component {
    ASTERISM_COMPONENT(PinchZoom)
public:
    float perspectiveZoomSpeed = 0.5f;           // degrees of field of view per pixel of pinch
    float orthoZoomSpeed = 0.5f;                 // orthographic size units per pixel of pinch
    Camera* camera = nullptr;                    // the camera on this object, taken before the first frame
    static const ClassSlot<PinchZoom> instance;  // the PinchZoom that started last

    static constexpr float kMinFieldOfView = 30;
    static constexpr float kMaxFieldOfView = 120;
    static constexpr float kMinOrthographicSize = 0.1f;

protected:
    void start() override;
    void update() override;
};

}  // namespace asterism
