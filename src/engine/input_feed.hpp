// Turns a host's raw input events into the per-frame Input the controllers
// read. Events arrive between frames; beginFrame() folds them into this
// frame's records.
//
// Tap counting: a touch that begins within `tapSeconds` and `tapPixels` of the
// end of the previous tap counts one more than that tap; otherwise it counts 1.
// A tap is a touch that ended (not cancelled) within `tapSeconds` of its
// beginning and within `tapPixels` of where it began. Defaults 0.3 s and 48 px
// (settings "tapseconds" and "tappixels").
#pragma once

#include <array>
#include <optional>

#include "platform/input.hpp"

namespace asterism {

class InputFeed {
public:
    explicit InputFeed(Input& input) : input_(input) {}

    float tapSeconds = 0.3f;
    float tapPixels = 48.0f;

    // Events; they take effect in the next frame and describe it.
    // taps > 0 forces the tap count of the new touch.
    void touchBegin(int id, Vec2 pos, int taps = 0);
    void touchMove(int id, Vec2 pos);
    void touchStay(int id);
    void touchEnd(int id, std::optional<Vec2> pos = std::nullopt);
    void touchCancel(int id);
    void pointer(Vec2 pos);
    void button(int b, bool down);
    void setAxis(Axis a, float v);
    // A per-frame axis (mouse movement, scroll) that returns to 0 after one frame.
    void addPulseAxis(Axis a, float v);
    // No gyroscope; `why` as Gyroscope::absence.
    void gyroNone(std::string why = {});
    void gyroAttitude(Quat q);

    // Builds this frame's Input; `now` is the time at the start of the frame.
    void beginFrame(double now);

private:
    struct Slot {
        bool used = false;
        int id = 0;
        Vec2 pos, lastPos, startPos;
        double startTime = 0;
        int taps = 1;
        enum class Ev : std::uint8_t { None, Begin, Move, Stay, End, Cancel } ev = Ev::None;
        bool reportedEnd = false;  // ended last frame: remove now
        bool fresh = false;
        // Frames before this touch is reported: a finger id that ends and
        // begins again between two frames (a quick double click, two taps on
        // a slow frame) gives a second touch that the frame after the first
        // one's end reports, so every touch ends and each frame reports one
        // touch of that id.
        int wait = 0;
    };
    Slot* find(int id);

    Input& input_;
    std::array<Slot, Input::kMaxTouches> slots_{};
    std::array<int, Input::kMaxTouches> order_{};  // slot indices in touch order
    int orderCount_ = 0;
    std::array<bool, 3> held_{}, pendDown_{}, pendUp_{};
    std::array<float, std::size_t(Axis::Count)> axes_{}, pulse_{};
    std::optional<Vec2> pointer_;
    double now_ = 0;
    double lastTapEnd_ = -1e9;
    Vec2 lastTapPos_;
    int lastTapCount_ = 0;
};

}  // namespace asterism
