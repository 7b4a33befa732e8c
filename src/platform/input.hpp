// Input as the controllers read it: touches, pointer, mouse buttons, named
// axes and the gyroscope. The engine fills it once per frame from the host.
#pragma once

#include <array>
#include <string>
#include <cstdint>
#include <string_view>

#include "platform/math.hpp"

namespace asterism {

enum class TouchPhase : std::uint8_t { Began, Moved, Stationary, Ended, Canceled };

// One finger, as reported in the current frame. An ended or cancelled touch is
// reported in the frame it ends (it still counts as on the screen) and is gone
// from the next.
struct Touch {
    int fingerId = 0;
    Vec2 position;       // pixels, origin bottom left, y up
    Vec2 deltaPosition;  // movement since the last frame
    int tapCount = 0;
    TouchPhase phase = TouchPhase::Began;
};

enum class Axis : std::uint8_t { MouseX, MouseY, MouseScrollWheel, Vertical, Horizontal, Count };
// Name used by scenes and scripts ("Mouse X", ...); Axis::Count for unknown names.
Axis axisByName(std::string_view name);
const char* axisName(Axis a);

struct Gyroscope {
    bool supported = false;  // the device has one
    // Without one: why, in words for the user, when the host knows more than
    // that there is none (a page not allowed to read it); "" otherwise.
    std::string absence;
    bool enabled = false;  // the sensor is switched on
    Quat attitude;         // device attitude, as the platform reports it
};

class Input {
public:
    static constexpr int kMaxTouches = 10;

    int touchCount() const { return touchCount_; }
    // i < touchCount(); the first touch is index 0.
    const Touch& touch(int i) const { return touches_[std::size_t(i)]; }

    // Pointer position in pixels; on a touch screen it follows the first touch.
    Vec2 pointer() const { return pointer_; }
    bool button(int b) const { return b >= 0 && b < 3 && held_[std::size_t(b)]; }
    bool buttonDown(int b) const { return b >= 0 && b < 3 && down_[std::size_t(b)]; }
    bool buttonUp(int b) const { return b >= 0 && b < 3 && up_[std::size_t(b)]; }
    float axis(Axis a) const { return a < Axis::Count ? axes_[std::size_t(a)] : 0.0f; }

    Gyroscope& gyro() { return gyro_; }
    const Gyroscope& gyro() const { return gyro_; }

private:
    friend class InputFeed;
    std::array<Touch, kMaxTouches> touches_{};
    int touchCount_ = 0;
    Vec2 pointer_;
    std::array<bool, 3> held_{}, down_{}, up_{};
    std::array<float, std::size_t(Axis::Count)> axes_{};
    Gyroscope gyro_;
};

}  // namespace asterism
