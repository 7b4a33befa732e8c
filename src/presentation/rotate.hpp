// Keeps its object spinning about its own z axis by 1 degree per frame (not
// scaled by frame time, so the speed follows the frame rate) while the number
// of touches is not exactly one, and turns it by the one-finger drag instead
// while exactly one finger is on the screen, also when that finger is held
// still.
#pragma once

#include "presentation/spin_drag.hpp"

namespace asterism {

class Rotate : public SpinDrag {
    ASTERISM_COMPONENT(Rotate)
public:
    static constexpr Vec3 kIdleStep{0, 0, 1};  // own-axis Euler degrees per frame

protected:
    void update() override;
};

}  // namespace asterism
