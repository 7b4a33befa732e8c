#include "controls/gyroscope_switch.hpp"

namespace asterism {

const ClassInfo& GyroscopeSwitch::staticInfo() {
    static const ClassInfo info = ClassBuilder<GyroscopeSwitch>("GyroscopeSwitch")
                                      .field("look", &GyroscopeSwitch::look)
                                      .field("button", &GyroscopeSwitch::button)
                                      .field("notice", &GyroscopeSwitch::notice)
                                      .field("noticeSeconds", &GyroscopeSwitch::noticeSeconds)
                                      .op("gyroscopeClose", &GyroscopeSwitch::gyroscopeClose)
                                      .op("ResetView", &GyroscopeSwitch::ResetView)
                                      .build();
    return info;
}

bool GyroscopeSwitch::following() const { return look && look->gyroKeepOn && look->gyroenable; }

void GyroscopeSwitch::start() {
    if (notice) notice->object().setActive(false);
    show();
}

void GyroscopeSwitch::update() {
    show();
    if (noticeUntil_ >= 0 && world().time().time >= noticeUntil_) {
        noticeUntil_ = -1;
        if (notice) notice->object().setActive(false);
    }
}

void GyroscopeSwitch::show() {
    if (!button) return;
    const bool on = following();
    button->toggle = true;
    button->pressed = on;
    // Assigned only when they differ: the texts are constants, and a frame
    // that changes nothing allocates nothing.
    const char* text = on ? kOnText : kOffText;
    const char* label = on ? kOnLabel : kOffLabel;
    if (button->text != text) button->text = text;
    if (button->label != label) button->label = label;
}

void GyroscopeSwitch::say(const std::string& text) {
    if (!notice) return;
    notice->text = text;
    notice->object().setActive(true);
    noticeUntil_ = world().time().time + double(noticeSeconds);
}

void GyroscopeSwitch::gyroscopeClose() {
    if (!look) return;
    look->gyroscopeClose();
    if (look->gyroKeepOn && !look->gyroenable) {
        // Toggled on with nothing to follow: a mode shown as on that never
        // moves the view would look broken, so it goes back to off (the
        // toggle's own second step) and the user is told why.
        look->gyroscopeClose();
        const std::string& why = world().input().gyro().absence;
        say(why.empty() ? std::string(kNoSensor) : why);
    } else if (notice && notice->object().activeSelf()) {
        noticeUntil_ = -1;
        notice->object().setActive(false);
    }
    show();
}

void GyroscopeSwitch::ResetView() {
    if (!look) return;
    if (look->gyroKeepOn) look->gyroscopeClose();
    // The drag turns the camera's world orientation from these angles; zero
    // is the orientation the look controller starts with.
    look->xAngle = look->yAngle = 0;
    look->xAngTemp = look->yAngTemp = 0;
    look->object().setRotation(fromEuler(0, 0, 0));
    show();
}

}  // namespace asterism
