// The main sky's gyroscope and "Reset view" buttons as a person uses them.
//
// The gyroscope button shows whether the view follows the device: pressed
// (and reading "Gyroscope on") while the look controller's gyroscope mode is
// on with a sensor behind it, "Gyroscope off" otherwise. Pressed where there
// is no sensor to follow (a desktop, a page the browser gives no sensor, a
// refused permission), the toggle is put back to off at once and a notice
// says why in plain words for `noticeSeconds`, instead of a mode that is "on"
// and does nothing.
//
// "Reset view" returns to the view the main sky starts with: the gyroscope
// mode goes off (the device would turn the view away again at once), the
// camera faces the start direction and the drag angles start from there, so
// the next drag turns on from the reset view rather than from where the view
// was before.
//
// Lives on an object that is always shown; the look controller itself may be
// disabled meanwhile (a focus view), which changes nothing here.
#pragma once

#include <string>

#include "controls/manager.hpp"
#include "platform/world.hpp"

namespace asterism {

class GyroscopeSwitch : public Component {
    ASTERISM_COMPONENT(GyroscopeSwitch)
public:
    manager* look = nullptr;   // the sky look controller
    Button* button = nullptr;  // the gyroscope button
    Label* notice = nullptr;   // says why the gyroscope cannot be used; hidden otherwise
    float noticeSeconds = 8;

    static constexpr const char* kOnText = "Gyroscope on";
    static constexpr const char* kOffText = "Gyroscope off";
    static constexpr const char* kOnLabel = "Gyroscope on: the view follows the device's movement";
    static constexpr const char* kOffLabel = "Gyroscope off: press to follow the device's movement";
    // Said when the host gives no reason of its own.
    static constexpr const char* kNoSensor =
        "This device has no orientation sensor, so the view cannot follow its movement. Drag to look around.";

    // The gyroscope mode on or off (the look controller's toggle); with no
    // sensor it stays off and the notice says so.
    void gyroscopeClose();
    // Back to the start view, the gyroscope mode off.
    void ResetView();

    // Whether the view follows the device now.
    bool following() const;

protected:
    void start() override;
    void update() override;

private:
    void show();
    void say(const std::string& text);

    double noticeUntil_ = -1;
};

}  // namespace asterism
