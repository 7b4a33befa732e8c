#include <stdexcept>

#include "app/scene_builder.hpp"
#include "controls/manager.hpp"
#include "controls/pinch_zoom.hpp"

namespace asterism {

// The sky look controller and the pinch zoom ride on the main-sky camera (the
// sky view binds managerScript and zoomscript to that object); the gyroscope
// button toggles the gyroscope mode, and a second control puts the view back
// to the container's frame.
void buildControls(SceneBuilder& b) {
    // Without the sky view's camera there is nothing to look around with.
    if (!b.has("MainCamera")) return;
    Object& camera = b.named("MainCamera");
    manager& look = b.add<manager>(camera);
    b.add<PinchZoom>(camera);

    if (b.has("gyroscopButton")) {
        Object& gyroObject = b.named("gyroscopButton");
        Button* gyro = gyroObject.get<Button>();
        if (!gyro) {
            gyro = &b.add<Button>(gyroObject);
            gyro->text = "Gyroscope";
            gyro->label = "Follow the device's movement";
        }
        if (!look.info().operation("gyroscopeClose"))
            throw std::logic_error("buildControls(): manager has no operation \"gyroscopeClose\"");
        gyro->target = &look;
        gyro->operation = "gyroscopeClose";
        gyro->orientation = true;
    }

    b.button("ResetView", nullptr, "Reset view", look, "Reset", "btn-round reset", "Reset the view");
}

}  // namespace asterism
