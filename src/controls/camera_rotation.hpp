// Orbits a target under the mouse: the "Mouse X" / "Mouse Y" axes drive a
// heading (unbounded) and a pitch (kept within _rotationXMinMax); the shown
// angles follow them through critically damped smoothing, and the camera sits
// _distanceFromTarget behind the target along its own forward axis.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class CameraRotation : public Component {
    ASTERISM_COMPONENT(CameraRotation)
public:
    float _mouseSensitivity = 3;     // degrees per unit of mouse axis
    float _rotationY = 0;            // target heading, degrees; never wrapped
    float _rotationX = 0;            // target pitch, degrees; positive tips the view down
    Object* _target = nullptr;       // the point orbited; set in the scene
    float _distanceFromTarget = 3;   // scene units
    Vec3 _currentRotation;           // smoothed Euler angles shown, degrees
    Vec3 _smoothVelocity;            // velocity state of the smoothing, degrees per second
    float _smoothTime = 0.2f;        // smoothing time, seconds
    Vec2 _rotationXMinMax{-40, 40};  // lowest and highest pitch, degrees

    // Smoothing times below this are taken as this: a zero time would divide by
    // zero and leave the camera's angles NaN from then on.
    static constexpr float kMinSmoothTime = 1e-4f;

protected:
    void update() override;
};

}  // namespace asterism
