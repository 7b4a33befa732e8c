#include "controls/zoom.hpp"

namespace asterism {

const ClassInfo& zoom::staticInfo() {
    static const ClassInfo info = ClassBuilder<zoom>("zoom")
                                      .field("zooming", &zoom::zooming)
                                      .field("normal", &zoom::normal)
                                      .field("smooth", &zoom::smooth)
                                      .field("isZoom", &zoom::isZoom)
                                      .build();
    return info;
}

void zoom::start() { camera_ = object().get<Camera>(); }

void zoom::update() {
    const Input& in = world().input();
    if (in.touchCount() == 2) isZoom = !isZoom;
    if (in.buttonDown(1)) isZoom = !isZoom;
    if (!camera_) return;  // an object without a camera has no field of view to ease
    const float target = float(isZoom ? zooming : normal);
    const float t = clamp01(world().deltaTime() * smooth);
    camera_->fieldOfView = camera_->fieldOfView + (target - camera_->fieldOfView) * t;
}

}  // namespace asterism
