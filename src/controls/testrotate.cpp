#include "controls/testrotate.hpp"

namespace asterism {

const ClassInfo& testrotate::staticInfo() {
    static const ClassInfo info = ClassBuilder<testrotate>("testrotate")
                                      .field("firstpoint", &testrotate::firstpoint)
                                      .field("secondpoint", &testrotate::secondpoint)
                                      .field("xAngle", &testrotate::xAngle)
                                      .field("yAngle", &testrotate::yAngle)
                                      .field("xAngTemp", &testrotate::xAngTemp)
                                      .field("yAngTemp", &testrotate::yAngTemp)
                                      .build();
    return info;
}

void testrotate::start() {
    xAngle = 0;
    yAngle = 0;
    object().setRotation(fromEuler(yAngle, xAngle, 0));
}

void testrotate::update() {
    const Input& in = world().input();
    if (in.touchCount() < 1) return;
    const Touch& t = in.touch(0);
    if (t.phase == TouchPhase::Began) {
        firstpoint = {t.position.x, t.position.y, 0};
        xAngTemp = xAngle;
        yAngTemp = yAngle;
    }
    const int width = world().screenWidth(), height = world().screenHeight();
    // Without a screen area the angles would become infinite or NaN for good.
    if (t.phase == TouchPhase::Moved && width > 0 && height > 0) {
        secondpoint = {t.position.x, t.position.y, 0};
        // Right across the whole width: +180; up across the whole height: -90
        // (a tip upward). Products and quotients in double, stored as floats.
        xAngle = float(double(xAngTemp) + double(t.position.x - firstpoint.x) * 180.0 / double(width));
        yAngle = float(double(yAngTemp) + double(secondpoint.y - firstpoint.y) * -90.0 / double(height));
        object().setRotation(fromEuler(yAngle, xAngle, 0));
    }
}

}  // namespace asterism
