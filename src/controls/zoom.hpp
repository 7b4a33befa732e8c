// Eases the field of view of the camera on the same object between a zoomed
// and a normal value. Every frame with exactly two touches flips the toggle,
// and so does the secondary mouse button going down; while two fingers stay
// on the screen the target therefore alternates frame by frame.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class zoom : public Component {
    ASTERISM_COMPONENT(zoom)
public:
    int zooming = 20;  // field of view when zoomed, degrees
    int normal = 60;   // field of view when not zoomed, degrees
    float smooth = 5;  // easing rate, per second: a frame of 1/smooth s or longer reaches the target
    bool isZoom = false;

protected:
    void start() override;
    void update() override;

private:
    Camera* camera_ = nullptr;  // the camera on this object, looked up once
};

}  // namespace asterism
