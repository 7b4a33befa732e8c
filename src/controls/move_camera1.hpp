// Pans the scene's main camera by a one-finger drag, in the camera's own x/y
// axes, by the movement of the world point at depth 0 under the finger since
// the previous frame. After a frame with several touches the first one-touch
// frame only re-anchors, so lifting a second finger never makes the view jump.
// On a perspective camera the point at depth 0 is the camera's own position,
// so the drag does not move it; on an orthographic one the ground follows.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class MoveCamera1 : public Component {
    ASTERISM_COMPONENT(MoveCamera1)
public:
    // True after a frame with two or more touches, until the next with fewer.
    bool moreThenOneTouch = false;
    // World point under touch 0 in the previous frame.
    Vec3 worldStartPoint;

protected:
    void update() override;
};

}  // namespace asterism
