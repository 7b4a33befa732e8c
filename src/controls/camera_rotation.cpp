#include "controls/camera_rotation.hpp"

#include <algorithm>

namespace asterism {

const ClassInfo& CameraRotation::staticInfo() {
    static const ClassInfo info = ClassBuilder<CameraRotation>("CameraRotation")
                                      .field("_mouseSensitivity", &CameraRotation::_mouseSensitivity)
                                      .field("_rotationY", &CameraRotation::_rotationY)
                                      .field("_rotationX", &CameraRotation::_rotationX)
                                      .field("_target", &CameraRotation::_target)
                                      .field("_distanceFromTarget", &CameraRotation::_distanceFromTarget)
                                      .field("_currentRotation", &CameraRotation::_currentRotation)
                                      .field("_smoothVelocity", &CameraRotation::_smoothVelocity)
                                      .field("_smoothTime", &CameraRotation::_smoothTime)
                                      .field("_rotationXMinMax", &CameraRotation::_rotationXMinMax)
                                      .build();
    return info;
}

void CameraRotation::update() {
    const Input& in = world().input();
    const float mx = in.axis(Axis::MouseX) * _mouseSensitivity;
    const float my = in.axis(Axis::MouseY) * _mouseSensitivity;
    _rotationY += mx;
    _rotationX = clampf(_rotationX + my, _rotationXMinMax.x, _rotationXMinMax.y);
    // All three angles smoothed together as one vector, no speed limit.
    _currentRotation = smoothDamp(_currentRotation, Vec3{_rotationX, _rotationY, 0}, _smoothVelocity,
                                  std::max(_smoothTime, kMinSmoothTime), world().deltaTime());
    Object& o = object();
    o.setLocalEuler(_currentRotation);
    if (_target) o.setPosition(_target->position() - o.forward() * _distanceFromTarget);
}

}  // namespace asterism
