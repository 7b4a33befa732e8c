// Turns its object by one-finger drags only; AutoRotate() turns it one degree
// about its own z axis per call (bound to a control or called by an
// animation).
#pragma once

#include "presentation/spin_drag.hpp"

namespace asterism {

class Rotate1 : public SpinDrag {
    ASTERISM_COMPONENT(Rotate1)
public:
    static constexpr Vec3 kStep{0, 0, 1};  // own-axis Euler degrees per AutoRotate call

    void AutoRotate();

protected:
    void update() override;
};

}  // namespace asterism
