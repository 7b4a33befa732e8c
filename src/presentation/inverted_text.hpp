// InvertedText: keeps its object's forward axis pointing away from a camera
// (world up as up), so a world-space label reads the right way round from
// the camera. An empty `camera` takes the scene's main camera, once found.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class InvertedText : public Component {
    ASTERISM_COMPONENT(InvertedText)
public:
    Camera* camera = nullptr;

protected:
    void update() override;
};

}  // namespace asterism
