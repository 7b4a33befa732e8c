#include "controls/perspective_pan.hpp"

#include <stdexcept>

namespace asterism {

const ClassInfo& PerspectivePan::staticInfo() {
    static const ClassInfo info = ClassBuilder<PerspectivePan>("PerspectivePan")
                                      .field("touchStart", &PerspectivePan::touchStart)
                                      .field("cam", &PerspectivePan::cam)
                                      .field("groundZ", &PerspectivePan::groundZ)
                                      .op("GetWorldPosition", {FieldType::Float}, true,
                                          [](PerspectivePan& p, std::span<const Value> a) {
                                              if (!p.cam)
                                                  throw std::runtime_error(
                                                      "PerspectivePan::GetWorldPosition(): cam is not bound");
                                              return Value::vec3(p.GetWorldPosition(float(a[0].number())));
                                          })
                                      .build();
    return info;
}

Vec3 PerspectivePan::GetWorldPosition(float z) const {
    const Ray ray = cam->screenPointToRay(world().input().pointer());
    // Plane through (0, 0, z) with normal (0, 0, 1).
    const float t = ray.direction.z != 0 ? (z - ray.origin.z) / ray.direction.z : 0.0f;
    return ray.origin + ray.direction * t;
}

void PerspectivePan::update() {
    if (!cam) return;  // nothing to pan until the scene binds a camera
    const Input& in = world().input();
    if (in.buttonDown(0)) touchStart = GetWorldPosition(groundZ);
    if (in.button(0)) {
        const Vec3 direction = touchStart - GetWorldPosition(groundZ);
        Object& o = cam->object();
        o.setPosition(o.position() + direction);
    }
}

}  // namespace asterism
