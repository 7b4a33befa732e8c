#include "controls/pan_zoom.hpp"

#include "controls/pinch.hpp"

namespace asterism {

const ClassInfo& PanZoom::staticInfo() {
    static const ClassInfo info = ClassBuilder<PanZoom>("PanZoom")
                                      .field("touchStart", &PanZoom::touchStart)
                                      .field("zoomOutMin", &PanZoom::zoomOutMin)
                                      .field("zoomOutMax", &PanZoom::zoomOutMax)
                                      .op("zoom", &PanZoom::zoom)
                                      .build();
    return info;
}

void PanZoom::zoom(float increment) {
    Camera* cam = world().mainCamera();
    if (!cam) return;  // no main camera shown: nothing to zoom
    cam->orthographicSize = clampf(cam->orthographicSize - increment, zoomOutMin, zoomOutMax);
}

void PanZoom::update() {
    const Input& in = world().input();
    Camera* cam = world().mainCamera();
    if (!cam) return;
    const Vec2 p = in.pointer();
    if (in.buttonDown(0)) touchStart = cam->screenToWorldPoint({p.x, p.y, 0});
    if (in.touchCount() == 2) {
        const PinchMeasure m = measurePinch(in);
        zoom((m.current - m.previous) * kPinchToSize);
    } else if (in.button(0)) {
        const Vec3 direction = touchStart - cam->screenToWorldPoint({p.x, p.y, 0});
        Object& o = cam->object();
        o.setPosition(o.position() + direction);
    }
    zoom(in.axis(Axis::MouseScrollWheel));
}

}  // namespace asterism
