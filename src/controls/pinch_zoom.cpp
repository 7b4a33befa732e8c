#include "controls/pinch_zoom.hpp"

#include <algorithm>

#include "controls/pinch.hpp"

namespace asterism {

const ClassSlot<PinchZoom> PinchZoom::instance;

const ClassInfo& PinchZoom::staticInfo() {
    static const ClassInfo info = ClassBuilder<PinchZoom>("PinchZoom")
                                      .field("perspectiveZoomSpeed", &PinchZoom::perspectiveZoomSpeed)
                                      .field("orthoZoomSpeed", &PinchZoom::orthoZoomSpeed)
                                      .field("camera", &PinchZoom::camera, /*sceneSettable=*/false)
                                      .slot("instance", PinchZoom::instance)
                                      .build();
    return info;
}

void PinchZoom::start() {
    instance.set(world(), this);
    camera = object().get<Camera>();
}

void PinchZoom::update() {
    const Input& in = world().input();
    // An object without a camera has nothing to zoom.
    if (in.touchCount() != 2 || !camera) return;
    const PinchMeasure m = measurePinch(in);
    const float d = m.previous - m.current;  // positive when the fingers move together
    if (camera->orthographic) {
        camera->orthographicSize = std::max(camera->orthographicSize + d * orthoZoomSpeed, kMinOrthographicSize);
    } else {
        // The clamp applies to the sum, so a field of view another controller
        // left outside the range is pulled back in by any two-finger frame.
        camera->fieldOfView = clampf(camera->fieldOfView + d * perspectiveZoomSpeed, kMinFieldOfView, kMaxFieldOfView);
    }
}

}  // namespace asterism
