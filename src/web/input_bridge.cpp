#include "web/input_bridge.hpp"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace asterism::web {

namespace {

constexpr double kDoubleClickSeconds = 0.5;
constexpr double kDoubleClickCss = 10;
constexpr double kWheelIdleSeconds = 0.15;
constexpr double kPinchStartRadius = 0.2;  // of the smaller screen side, device px
constexpr double kSpreadPerNotch = 10;     // device px of pinch per wheel notch
constexpr double kNotchPixels = 100;       // a wheel notch in pixel mode
constexpr double kNotchLines = 3;          // ... and in line mode
constexpr double kPinchGain = 5;           // trackpad pinch deltas are small: widen them

double nowSeconds() { return emscripten_performance_now() / 1000.0; }

InputBridge& bridge(void* user) { return *static_cast<InputBridge*>(user); }

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* user) {
    int phase = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? 0
                : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? 1
                : type == EMSCRIPTEN_EVENT_TOUCHEND  ? 2
                                                     : 3;
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        bridge(user).touch(phase, int(t.identifier), double(t.clientX), double(t.clientY));
    }
    return EM_TRUE;  // no scrolling, page zoom or emulated mouse events
}

int engineButton(unsigned short domButton) { return domButton == 2 ? 1 : (domButton == 1 ? 2 : int(domButton)); }

EM_BOOL onMouseDown(int, const EmscriptenMouseEvent* e, void* user) {
    bridge(user).mouseDown(engineButton(e->button), double(e->clientX), double(e->clientY), nowSeconds());
    return EM_TRUE;
}
EM_BOOL onMouseMove(int, const EmscriptenMouseEvent* e, void* user) {
    bridge(user).mouseMove(double(e->clientX), double(e->clientY), double(e->movementX), double(e->movementY));
    return EM_FALSE;
}
EM_BOOL onMouseUp(int, const EmscriptenMouseEvent* e, void* user) {
    bridge(user).mouseUp(engineButton(e->button), double(e->clientX), double(e->clientY), nowSeconds());
    return EM_FALSE;
}
EM_BOOL onWheel(int, const EmscriptenWheelEvent* e, void* user) {
    bridge(user).wheel(e->deltaY, int(e->deltaMode), e->mouse.ctrlKey != 0, nowSeconds());
    return EM_TRUE;  // a trackpad pinch would otherwise zoom the page
}

int focusInTextField() {
    // clang-format off
    return EM_ASM_INT({
        const a = document.activeElement;
        return a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.isContentEditable) ? 1 : 0;
    });
    // clang-format on
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
    int code = -1;
    if (!std::strcmp(e->key, "ArrowUp")) code = 0;
    else if (!std::strcmp(e->key, "ArrowDown")) code = 1;
    else if (!std::strcmp(e->key, "ArrowLeft")) code = 2;
    else if (!std::strcmp(e->key, "ArrowRight")) code = 3;
    if (code < 0) return EM_FALSE;
    bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    // A key let go is always reported, so no axis stays stuck when the focus moved.
    if (down && focusInTextField()) return EM_FALSE;
    bridge(user).key(code, down);
    return EM_TRUE;
}

}  // namespace

void InputBridge::attach(Engine& engine, const char* canvas) {
    engine_ = &engine;
    emscripten_set_touchstart_callback(canvas, this, EM_FALSE, onTouch);
    emscripten_set_touchmove_callback(canvas, this, EM_FALSE, onTouch);
    emscripten_set_touchend_callback(canvas, this, EM_FALSE, onTouch);
    emscripten_set_touchcancel_callback(canvas, this, EM_FALSE, onTouch);
    emscripten_set_mousedown_callback(canvas, this, EM_FALSE, onMouseDown);
    // Moves and releases anywhere on the page, so a drag leaving the canvas ends.
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onMouseMove);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onMouseUp);
    emscripten_set_wheel_callback(canvas, this, EM_FALSE, onWheel);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onKey);
}

void InputBridge::setGeometry(int widthPx, int heightPx, double cssWidth, double cssHeight) {
    widthPx_ = widthPx;
    heightPx_ = heightPx;
    sx_ = cssWidth > 0 ? widthPx / cssWidth : 1;
    sy_ = cssHeight > 0 ? heightPx / cssHeight : 1;
    cssHeight_ = cssHeight;
}

Vec2 InputBridge::toDevice(double cssX, double cssY) const { return {float(cssX * sx_), float((cssHeight_ - cssY) * sy_)}; }

void InputBridge::touch(int phase, int id, double cssX, double cssY) {
    if (!engine_) return;
    InputFeed& in = engine_->input();
    Vec2 p = toDevice(cssX, cssY);
    switch (phase) {
        case 0:
            if (pinchActive_) {
                // A real finger ends the wheel's pretend pinch at once.
                in.touchCancel(kWheelFingers);
                in.touchCancel(kWheelFingers + 1);
                pinchActive_ = false;
                pinchPending_ = 0;
            }
            ++realTouches_;
            in.touchBegin(id, p);
            break;
        case 1: in.touchMove(id, p); break;
        case 2:
            realTouches_ = std::max(0, realTouches_ - 1);
            in.touchEnd(id, p);
            break;
        default:
            realTouches_ = std::max(0, realTouches_ - 1);
            in.touchCancel(id);
            break;
    }
}

void InputBridge::mouseDown(int button, double cssX, double cssY, double now) {
    if (!engine_) return;
    InputFeed& in = engine_->input();
    Vec2 p = toDevice(cssX, cssY);
    in.pointer(p);
    in.button(button, true);
    if (button != 0 || mouseHeld_) return;
    bool again = now - lastClickAt_ <= kDoubleClickSeconds &&
                 std::hypot(cssX - lastClickX_, cssY - lastClickY_) <= kDoubleClickCss;
    mouseTaps_ = again ? lastClickTaps_ + 1 : 1;
    mouseHeld_ = true;
    mouseDownAt_ = now;
    mouseDownX_ = cssX;
    mouseDownY_ = cssY;
    in.touchBegin(kMouseFinger, p, mouseTaps_);
}

void InputBridge::mouseMove(double cssX, double cssY, double moveX, double moveY) {
    if (!engine_) return;
    InputFeed& in = engine_->input();
    Vec2 p = toDevice(cssX, cssY);
    in.pointer(p);
    in.addPulseAxis(Axis::MouseX, float(moveX * 0.1));
    in.addPulseAxis(Axis::MouseY, float(-moveY * 0.1));
    if (mouseHeld_) in.touchMove(kMouseFinger, p);
}

void InputBridge::mouseUp(int button, double cssX, double cssY, double now) {
    if (!engine_) return;
    InputFeed& in = engine_->input();
    in.button(button, false);
    if (button != 0 || !mouseHeld_) return;
    mouseHeld_ = false;
    Vec2 p = toDevice(cssX, cssY);
    in.touchEnd(kMouseFinger, p);
    bool click = now - mouseDownAt_ <= kDoubleClickSeconds &&
                 std::hypot(cssX - mouseDownX_, cssY - mouseDownY_) <= kDoubleClickCss;
    if (click) {
        lastClickAt_ = now;
        lastClickX_ = cssX;
        lastClickY_ = cssY;
        lastClickTaps_ = mouseTaps_;
    } else {
        lastClickAt_ = -1e9;
        lastClickTaps_ = 0;
    }
}

void InputBridge::wheel(double deltaY, int deltaMode, bool pinch, double now) {
    if (!engine_) return;
    // In notches: pixel mode (most mice, trackpads) and line mode.
    double notches = deltaMode == 1 ? deltaY / kNotchLines : (deltaMode == 2 ? deltaY : deltaY / kNotchPixels);
    if (pinch) notches *= kPinchGain;
    // Scrolling away from the user (negative deltaY) is positive, as on the engine's axis.
    engine_->input().addPulseAxis(Axis::MouseScrollWheel, float(-notches * 0.1));
    if (realTouches_ > 0) return;
    pinchPending_ += -notches * kSpreadPerNotch;
    lastWheelAt_ = now;
}

void InputBridge::beforeFrame(double now) {
    if (!engine_) return;
    InputFeed& in = engine_->input();
    double cx = widthPx_ * 0.5, cy = heightPx_ * 0.5;
    double side = std::max(1, std::min(widthPx_, heightPx_));
    if (pinchActive_ && (now - lastWheelAt_ > kWheelIdleSeconds || realTouches_ > 0)) {
        in.touchCancel(kWheelFingers);
        in.touchCancel(kWheelFingers + 1);
        pinchActive_ = false;
        pinchPending_ = 0;
        return;
    }
    if (pinchPending_ == 0 || realTouches_ > 0) return;
    if (!pinchActive_) {
        // Fingers down this frame, spread from the next: the first frame of a
        // touch reports no movement.
        pinchRadius_ = side * kPinchStartRadius;
        in.touchBegin(kWheelFingers, {float(cx - pinchRadius_), float(cy)}, 1);
        in.touchBegin(kWheelFingers + 1, {float(cx + pinchRadius_), float(cy)}, 1);
        pinchActive_ = true;
        return;
    }
    // Each finger takes half the spread; the radius stays within the screen
    // (a pinch that runs out of room closes by less).
    double r = std::clamp(pinchRadius_ + pinchPending_ * 0.5, 4.0, side * 0.5);
    pinchPending_ = 0;
    if (r == pinchRadius_) return;
    pinchRadius_ = r;
    in.touchMove(kWheelFingers, {float(cx - r), float(cy)});
    in.touchMove(kWheelFingers + 1, {float(cx + r), float(cy)});
}

void InputBridge::key(int code, bool down) {
    if (!engine_) return;
    float v = down ? 1.0f : 0.0f;
    if (code == 0) vertical_[0] = v;
    else if (code == 1) vertical_[1] = v;
    else if (code == 3) horizontal_[0] = v;
    else if (code == 2) horizontal_[1] = v;
    engine_->input().setAxis(Axis::Vertical, vertical_[0] - vertical_[1]);
    engine_->input().setAxis(Axis::Horizontal, horizontal_[0] - horizontal_[1]);
}

}  // namespace asterism::web
