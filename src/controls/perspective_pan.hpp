// Pans a camera by dragging a point of the ground plane z = groundZ: the world
// point grabbed when the primary button went down stays under the pointer
// while the button is held.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class PerspectivePan : public Component {
    ASTERISM_COMPONENT(PerspectivePan)
public:
    Vec3 touchStart;        // ground point under the pointer when the primary button went down
    Camera* cam = nullptr;  // the camera panned and cast through; set in the scene
    float groundZ = 0;      // the ground plane is z = groundZ

    // The world point under the pointer on the plane z = `z`: the ray from `cam`
    // through the pointer, extended to the plane. A point behind the camera is
    // returned too; a ray parallel to the plane gives its own origin.
    Vec3 GetWorldPosition(float z) const;

protected:
    void update() override;
};

}  // namespace asterism
