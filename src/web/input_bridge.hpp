// The page's pointer, touch, wheel and key events as the engine's input.
//
// Positions: the sky canvas covers the whole page from its top-left corner;
// an event's CSS position (x, y) becomes device pixels with the origin at the
// bottom left: (x * sx, (cssHeight - y) * sy), s being the drawing buffer's
// pixels per CSS pixel.
//
//   - Touches on the sky are touch records under the browser's own ids;
//     their default actions (scrolling, the page's zoom, emulated mouse
//     events) are suppressed.
//   - A mouse drag with the primary button acts as one finger (id
//     kMouseFinger). Presses count up like taps: a press within 0.5 s (the
//     usual double-click time, which pages cannot read) and 10 CSS px of the
//     previous short click counts one more, so a double click is a double
//     tap. Every mouse button is also reported as a button (the browser's 0,
//     2, 1 as the engine's 0, 1, 2), the pointer follows the mouse, and its
//     movement drives "Mouse X" and "Mouse Y" (0.1 per CSS pixel, y up).
//   - The wheel, and a trackpad pinch (a wheel event with the control key),
//     drive "Mouse ScrollWheel" (0.1 per notch, positive away from the user)
//     and zoom the sky as a pinch does: two fingers are put down around the
//     screen's centre and spread or closed by the wheel's travel (10 device
//     px per notch), then cancelled (never ended, so they are no taps)
//     0.15 s after the wheel stops. Real touches take precedence.
//   - The arrow keys drive "Vertical" (up +1, down -1) and "Horizontal"
//     (right +1, left -1) while held, except while a text field has the focus.
#pragma once

#include "engine/engine.hpp"

namespace asterism::web {

class InputBridge {
public:
    static constexpr int kMouseFinger = 0x4d0000;
    static constexpr int kWheelFingers = 0x570000;  // and kWheelFingers + 1

    // Registers the event handlers on the canvas and the window.
    void attach(Engine& engine, const char* canvasSelector);
    // The events go to `engine` from now on.
    void setEngine(Engine& engine) { engine_ = &engine; }

    // The drawing buffer's size and the canvas' CSS size, after each resize.
    void setGeometry(int widthPx, int heightPx, double cssWidth, double cssHeight);

    // Before each frame: advances the wheel pinch (`now` in seconds).
    void beforeFrame(double now);

    // Event entry points (the html5 callbacks call these).
    void touch(int phase, int id, double cssX, double cssY);  // 0 begin, 1 move, 2 end, 3 cancel
    void mouseDown(int button, double cssX, double cssY, double now);
    void mouseMove(double cssX, double cssY, double moveX, double moveY);
    void mouseUp(int button, double cssX, double cssY, double now);
    void wheel(double deltaY, int deltaMode, bool pinch, double now);
    void key(int code, bool down);  // code: 0 up, 1 down, 2 left, 3 right

private:
    Vec2 toDevice(double cssX, double cssY) const;

    Engine* engine_ = nullptr;
    double sx_ = 1, sy_ = 1, cssHeight_ = 0;
    int widthPx_ = 0, heightPx_ = 0;

    int realTouches_ = 0;
    bool mouseHeld_ = false;
    double mouseDownAt_ = -1e9, lastClickAt_ = -1e9;
    double mouseDownX_ = 0, mouseDownY_ = 0;
    double lastClickX_ = 0, lastClickY_ = 0;
    int lastClickTaps_ = 0, mouseTaps_ = 0;

    bool pinchActive_ = false;
    double pinchRadius_ = 0, pinchPending_ = 0, lastWheelAt_ = -1e9;

    float vertical_[2] = {0, 0};    // up, down held
    float horizontal_[2] = {0, 0};  // right, left held
};

}  // namespace asterism::web
