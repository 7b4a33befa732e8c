// Sky look controller: a one-finger drag turns the main-sky camera about the
// vertical and the horizontal axis; a gyroscope mode, switched by a control,
// makes the camera follow the device's attitude.
//
// The drag turns the view by a fixed rate (a whole screen width is 180
// degrees, a whole height 90) unless `underFinger` is on: then it turns by
// the angle the finger covers through the camera's field of view, so the sky
// under the finger stays under it (horizontally through the horizontal field
// of view, vertically through the vertical one). The lower limit is the same
// either way.
//
// Lives on the main-sky camera. Before its first frame it wraps the camera in
// a new root object "Camera container"; the drag sets the camera's world
// orientation, while the gyroscope follow, the lower-limit snap and Reset set
// its orientation relative to that container. The gyroscope switch turns the
// container by (90, 90, 0) once and for all, which maps the device frame into
// the scene.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class manager : public Component {
    ASTERISM_COMPONENT(manager)
public:
    // Result of the last gyroscope switch: true when the device has a gyroscope.
    bool gyroenable = false;
    // The device gyroscope, taken at each switch on a device that has one.
    Gyroscope* gyro = nullptr;
    // "Camera container", created before the first frame; the camera's parent.
    Object* cameracontainer = nullptr;
    // Correction applied after the device attitude (attitude * rot); every
    // switch on a device with a gyroscope sets it to a half turn about z.
    Quat rot = Quat::identity();
    static const ClassSlot<manager> instance;  // the manager that started last
    Vec3 firstpoint;                           // pixels, where the current touch began; z = 0
    Vec3 secondpoint;                          // pixels, the latest moved touch; z = 0
    float xAngle = 0;                          // degrees about the vertical axis, never wrapped
    float yAngle = 0;                          // degrees about the horizontal axis, never wrapped
    float xAngTemp = 0;                        // xAngle when the current touch began
    float yAngTemp = 0;                        // yAngle when the current touch began
    // The gyroscope toggle: the camera follows the device only while this and
    // gyroenable are both true.
    bool gyroKeepOn = false;
    // The drag keeps the sky under the finger (see above); off by default.
    bool underFinger = false;

    // Below this x component of the camera's world orientation quaternion the
    // view snaps to kLowerLimitEuler relative to the container. A quaternion
    // component, not an angle, compared in double precision.
    static constexpr double kLowerLimitX = -0.672986;
    static constexpr Vec3 kLowerLimitEuler{-99.659f, 0, 0};
    // Half a turn about z; see rot.
    static constexpr Quat kGyroCorrection{0, 0, 1, 0};
    // Orientation of the container after a gyroscope switch, Euler degrees.
    static constexpr Vec3 kContainerEuler{90, 90, 0};

    // gyroenable = EnableGyro().
    void gyroButton();
    // Switch the sensor on / off. False, changing nothing, on a device without
    // a gyroscope; otherwise turns the container, sets rot and returns true.
    bool EnableGyro();
    bool EnableGyro2();
    // Toggles the gyroscope mode.
    void gyroscopeClose();
    // Switches `underFinger` on and off.
    void SkyUnderFingerOn() { underFinger = true; }
    void SkyUnderFingerOff() { underFinger = false; }
    // The camera's orientation relative to the container becomes the identity;
    // the drag angles and the container stay as they are.
    void Reset();

protected:
    void start() override;
    void update() override;

private:
    bool switchGyro(bool on);
    void dragLook(const Touch& t);
};

}  // namespace asterism
