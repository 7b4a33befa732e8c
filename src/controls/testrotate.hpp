// Free look by a one-finger drag: the camera turns toward the drag, touch 0
// alone counting whatever the number of touches, with no limit and no
// gyroscope. (The sky look controller turns the opposite way on both axes.)
#pragma once

#include "platform/world.hpp"

namespace asterism {

class testrotate : public Component {
    ASTERISM_COMPONENT(testrotate)
public:
    Vec3 firstpoint;     // pixels, where touch 0 began; z = 0
    Vec3 secondpoint;    // pixels, the latest move of touch 0; z = 0
    float xAngle = 0;    // degrees about the vertical axis
    float yAngle = 0;    // degrees about the horizontal axis
    float xAngTemp = 0;  // xAngle when the current touch began
    float yAngTemp = 0;  // yAngle when the current touch began

protected:
    void start() override;
    void update() override;
};

}  // namespace asterism
