#include "controls/manager.hpp"

#include <cmath>

namespace asterism {

const ClassSlot<manager> manager::instance;

const ClassInfo& manager::staticInfo() {
    static const ClassInfo info =
        ClassBuilder<manager>("manager")
            .field("gyroenable", &manager::gyroenable)
            .field("cameracontainer", &manager::cameracontainer, /*sceneSettable=*/false)
            .field("rot", &manager::rot)
            .field("firstpoint", &manager::firstpoint)
            .field("secondpoint", &manager::secondpoint)
            .field("xAngle", &manager::xAngle)
            .field("yAngle", &manager::yAngle)
            .field("xAngTemp", &manager::xAngTemp)
            .field("yAngTemp", &manager::yAngTemp)
            .field("gyroKeepOn", &manager::gyroKeepOn)
            .field("underFinger", &manager::underFinger)
            .op("gyroButton", &manager::gyroButton)
            .op("EnableGyro", {}, true, [](manager& m, std::span<const Value>) { return Value::boolean(m.EnableGyro()); })
            .op("EnableGyro2", {}, true, [](manager& m, std::span<const Value>) { return Value::boolean(m.EnableGyro2()); })
            .op("gyroscopeClose", &manager::gyroscopeClose)
            .op("Reset", &manager::Reset)
            .op("SkyUnderFingerOn", &manager::SkyUnderFingerOn)
            .op("SkyUnderFingerOff", &manager::SkyUnderFingerOff)
            .slot("instance", manager::instance)
            .build();
    return info;
}

void manager::start() {
    instance.set(world(), this);
    Object& cam = object();
    Object& container = world().createObject("Camera container");
    container.setPosition(cam.position());
    container.setRotation(Quat::identity());
    cameracontainer = &container;
    // A gyroscope switch pressed before this first frame found no container to
    // turn; the turn it would have given is applied now.
    if (gyro) container.setRotation(fromEuler(kContainerEuler));
    cam.setParent(&container, /*keepWorld=*/true);
    xAngle = 0;
    yAngle = 0;
    cam.setRotation(fromEuler(yAngle, xAngle, 0));
}

void manager::update() {
    Input& in = world().input();
    if (in.touchCount() == 1) {
        dragLook(in.touch(0));
        return;
    }
    if (gyroenable && gyroKeepOn && gyro) object().setLocalRotation(gyro->attitude * rot);
}

void manager::dragLook(const Touch& t) {
    Object& cam = object();
    if (t.phase == TouchPhase::Began) {
        firstpoint = {t.position.x, t.position.y, 0};
        xAngTemp = xAngle;
        yAngTemp = yAngle;
    }
    const int width = world().screenWidth(), height = world().screenHeight();
    // Without a screen area the angles would become infinite or NaN and stay so
    // for good; such a move is ignored instead.
    if (t.phase == TouchPhase::Moved && width > 0 && height > 0) {
        secondpoint = {t.position.x, t.position.y, 0};
        const Camera* lens = underFinger ? object().get<Camera>() : nullptr;
        if (lens && !lens->orthographic && lens->fieldOfView > 0 && lens->fieldOfView < 180) {
            // The angle between the rays through the two points, about each
            // axis: a pixel p of a screen n wide lies atan((2p/n - 1) tan(fov/2))
            // off the middle.
            constexpr double kDeg = 57.29577951308232;
            const double tanHalfV = std::tan(double(lens->fieldOfView) / kDeg / 2);
            const double tanHalfH = tanHalfV * double(width) / double(height);
            auto off = [](double p, double n, double tanHalf) { return std::atan((2 * p / n - 1) * tanHalf) * kDeg; };
            xAngle = float(double(xAngTemp) + off(t.position.x, width, tanHalfH) - off(firstpoint.x, width, tanHalfH));
            yAngle = float(double(yAngTemp) + off(secondpoint.y, height, tanHalfV) - off(firstpoint.y, height, tanHalfV));
        } else {
            // The sky follows the finger: a drag to the right across the whole width
            // adds 180 to xAngle, one upward across the whole height adds 90 to
            // yAngle. Products and quotients in double, stored as 32-bit floats.
            xAngle = float(double(xAngTemp) + double(firstpoint.x - t.position.x) * -180.0 / double(width));
            yAngle = float(double(yAngTemp) + double(secondpoint.y - firstpoint.y) * 90.0 / double(height));
        }
        cam.setRotation(fromEuler(yAngle, -xAngle, 0));
    }
    // Lower limit, whatever the phase. The world orientation is the quaternion
    // last set (no sign normalisation), so right after a drag its x component is
    // cos(xAngle/2) sin(yAngle/2): at heading 0 an upward tip past ~84.6 degrees
    // trips it, at heading +-180 nothing does.
    if (double(cam.rotation().x) < kLowerLimitX) cam.setLocalEuler(kLowerLimitEuler);
    // The top of the range has no limit: the view may tip over the zenith.
}

bool manager::switchGyro(bool on) {
    Gyroscope& device = world().input().gyro();
    if (!device.supported) return false;
    gyro = &device;
    gyro->enabled = on;
    if (cameracontainer) cameracontainer->setRotation(fromEuler(kContainerEuler));
    rot = kGyroCorrection;
    return true;
}

bool manager::EnableGyro() { return switchGyro(true); }
bool manager::EnableGyro2() { return switchGyro(false); }

void manager::gyroButton() { gyroenable = EnableGyro(); }

void manager::gyroscopeClose() {
    if (gyroKeepOn) {
        gyroenable = EnableGyro2();
        gyroKeepOn = false;
    } else {
        gyroenable = EnableGyro();
        gyroKeepOn = true;
    }
}

void manager::Reset() { object().setLocalRotation(Quat::identity()); }

}  // namespace asterism
