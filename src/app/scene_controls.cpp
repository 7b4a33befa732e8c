#include <stdexcept>

#include "app/scene_builder.hpp"
#include "controls/gyroscope_switch.hpp"
#include "controls/manager.hpp"
#include "controls/pinch_zoom.hpp"

namespace asterism {

// The sky look controller and the pinch zoom ride on the main-sky camera (the
// sky view binds managerScript and zoomscript to that object); the gyroscope
// button toggles the gyroscope mode and shows whether it is on, and "Reset
// view" puts the view back to where it started (GyroscopeSwitch).
void buildControls(SceneBuilder& b) {
    // Without the sky view's camera there is nothing to look around with.
    if (!b.has("MainCamera")) return;
    Object& camera = b.named("MainCamera");
    manager& look = b.add<manager>(camera);
    b.add<PinchZoom>(camera);

    Object& switches = b.object("GyroscopeSwitch");
    GyroscopeSwitch& sw = b.add<GyroscopeSwitch>(switches);
    sw.look = &look;
    if (b.has("gyroscopButton")) {
        Object& gyroObject = b.named("gyroscopButton");
        Button* gyro = gyroObject.get<Button>();
        if (!gyro) gyro = &b.add<Button>(gyroObject);
        gyro->text = GyroscopeSwitch::kOffText;
        gyro->label = GyroscopeSwitch::kOffLabel;
        gyro->target = &sw;
        gyro->operation = "gyroscopeClose";
        gyro->orientation = true;
        gyro->toggle = true;
        sw.button = gyro;
        Label& notice = b.label("GyroscopeNotice", nullptr, "", "notice gyro-notice live");
        notice.object().setActive(false);
        sw.notice = &notice;
    }

    b.button("ResetView", nullptr, "Reset view", sw, "ResetView", "btn-round reset", "Reset view");
}

}  // namespace asterism
