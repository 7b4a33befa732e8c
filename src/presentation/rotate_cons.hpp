// Holds its object at a fixed local orientation, or keeps it facing a target
// (world up as up), anew in every frame: a turn that other code gives the
// object lasts only until the next frame.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class RotateCons : public Component {
    ASTERISM_COMPONENT(RotateCons)
public:
    Vec3 rotation;             // fixed local orientation, Euler degrees (x, y, z)
    Object* target = nullptr;  // the object to face; unbound means the fixed orientation

protected:
    void update() override;
};

}  // namespace asterism
