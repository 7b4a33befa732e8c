#include "presentation/spin_drag.hpp"

#include <cmath>

namespace asterism {

void SpinDrag::dragTurn() {
    t = world().input().touch(0);
    if (t.phase == TouchPhase::Began) {
        startpos = t.position;
        return;
    }
    // A touch held still or cancelled turns nothing.
    if (t.phase != TouchPhase::Moved && t.phase != TouchPhase::Ended) return;
    endpos = t.position;
    const float dx = t.position.x - startpos.x;
    const float dy = t.position.y - startpos.y;
    if (dx == 0 && dy == 0) {
        direction = "tapped";
        return;
    }
    const bool horizontal = std::fabs(dx) > std::fabs(dy);
    if (horizontal) direction = dx > 0 ? "right" : "left";
    else direction = dy > 0 ? "up" : "down";
    // A zero divisor would turn by an infinite angle and leave the orientation
    // NaN for good; such a scene setting turns nothing.
    if (rotationspeed == 0) return;
    const float dt = world().deltaTime();
    const float speed = float(rotationspeed);
    if (horizontal) object().rotateSelf({0, -(dx * dt) / speed, 0});
    else object().rotateSelf({-(dy * dt) / speed, 0, 0});
}

}  // namespace asterism
