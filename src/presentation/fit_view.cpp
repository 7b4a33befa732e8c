#include "presentation/fit_view.hpp"

#include <algorithm>
#include <cmath>

namespace asterism {

const ClassInfo& FitView::staticInfo() {
    static const ClassInfo info = ClassBuilder<FitView>("FitView")
                                      .field("target", &FitView::target)
                                      .field("radius", &FitView::radius)
                                      .field("margin", &FitView::margin)
                                      .field("minShare", &FitView::minShare)
                                      .build();
    return info;
}

void FitView::start() {
    base_ = object().localPosition();
    haveBase_ = true;
}

void FitView::update() {
    Camera* camera = object().get<Camera>();
    if (!camera || camera->orthographic || !target || !haveBase_) return;
    const float w = float(world().screenWidth()) * camera->viewport[2];
    const float h = float(world().screenHeight()) * camera->viewport[3];
    if (!(w > 0 && h > 0)) return;
    // The free part of the screen, pixels from the bottom left.
    const World::Insets& in = world().viewInsets();
    float x0 = std::min(in.left, w), x1 = std::max(x0, w - in.right);
    float y0 = std::min(in.bottom, h), y1 = std::max(y0, h - in.top);
    const float smaller = std::min(w, h);
    auto widen = [&](float& a, float& b, float full) {
        const float need = minShare * smaller;
        if (b - a >= need) return;
        const float grow = (need - (b - a)) / 2;
        a = std::max(0.0f, a - grow);
        b = std::min(full, b + grow);
    };
    widen(x0, x1, w);
    widen(y0, y1, h);
    const float room = std::min(x1 - x0, y1 - y0) * (0.5f - margin);
    if (!(room > 0)) return;

    // The sphere from the camera's own place: its angular radius, and the
    // field of view at which its outline is `room` pixels from its centre.
    Object& self = object();
    const Object* parent = self.parent();
    const Vec3 camWorld = parent ? parent->position() + rotate(parent->rotation(), base_) : base_;
    const float d = (target->position() - camWorld).length();
    if (!(d > radius)) return;
    const float tanHalf = std::tan(std::asin(radius / d)) * (h / 2) / room;
    constexpr float kRadToDeg = 57.29578f;
    const float fov = std::clamp(2 * std::atan(tanHalf) * kRadToDeg, 5.0f, 150.0f);
    if (std::fabs(camera->fieldOfView - fov) > 1e-4f) camera->fieldOfView = fov;

    // Shifted so the figure stands in the middle of the free part: a point
    // at depth d moves on the screen by -shift / d * (h / 2) / tan(fov / 2).
    const float perPixel = d * std::tan(fov / 2 / kRadToDeg) / (h / 2);
    const Vec3 shift{-((x0 + x1) / 2 - w / 2) * perPixel, -((y0 + y1) / 2 - h / 2) * perPixel, 0};
    const Vec3 local = base_ + rotate(self.localRotation(), shift);
    if ((local - self.localPosition()).lengthSquared() > 1e-10f) self.setLocalPosition(local);
}

}  // namespace asterism
