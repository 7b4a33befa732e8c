#include "presentation/rotate_cons.hpp"

namespace asterism {

const ClassInfo& RotateCons::staticInfo() {
    static const ClassInfo info = ClassBuilder<RotateCons>("RotateCons")
                                      .field("rotation", &RotateCons::rotation)
                                      .field("target", &RotateCons::target)
                                      .build();
    return info;
}

void RotateCons::update() {
    Object& o = object();
    // Setting the local Euler angles and setting the local orientation to the
    // quaternion of the same angles are one and the same write here.
    o.setLocalRotation(fromEuler(rotation));
    if (target) o.lookAt(target->position());
}

}  // namespace asterism
