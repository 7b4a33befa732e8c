/*
 * Collects touch, pointer, button and axis events as they arrive and folds them into input_ once
 * per frame. A touch lives in a slot: touchBegin() claims it, the other touch calls reach it
 * through find() while it is open, beginFrame() reports it, and the frame after its end was
 * reported frees it. order_ lists the used slots in the order the touches began. Touch times are
 * taken from now_, which moves only in beginFrame(), so events between two frames share one time.
 */
#include "engine/input_feed.hpp"

#include <algorithm>

namespace asterism {

// An unknown name gives Axis::Count, which setAxis() and addPulseAxis() ignore.
Axis axisByName(std::string_view n) {
    if (n == "Mouse X") return Axis::MouseX;
    if (n == "Mouse Y") return Axis::MouseY;
    if (n == "Mouse ScrollWheel") return Axis::MouseScrollWheel;
    if (n == "Vertical") return Axis::Vertical;
    if (n == "Horizontal") return Axis::Horizontal;
    return Axis::Count;
}

const char* axisName(Axis a) {
    switch (a) {
        case Axis::MouseX: return "Mouse X";
        case Axis::MouseY: return "Mouse Y";
        case Axis::MouseScrollWheel: return "Mouse ScrollWheel";
        case Axis::Vertical: return "Vertical";
        case Axis::Horizontal: return "Horizontal";
        case Axis::Count: break;
    }
    return "?";
}

// Gives the open touch of this id. An ended touch that still waits to be reported is skipped, so
// one id may hold several slots but at most one open one, and a late move or end cannot reach a
// finished touch.
InputFeed::Slot* InputFeed::find(int id) {
    for (int k = 0; k < orderCount_; ++k) {
        Slot& s = slots_[std::size_t(order_[std::size_t(k)])];
        if (s.used && s.id == id && !s.reportedEnd && s.ev != Slot::Ev::End && s.ev != Slot::Ev::Cancel) return &s;
    }
    return nullptr;
}

void InputFeed::touchBegin(int id, Vec2 pos, int taps) {
    if (find(id)) touchEnd(id);  // a lost end event: close the old touch first
    // A touch of this id that ended since the last frame is still to be
    // reported: this one waits until it has been.
    int wait = 0;
    // Three quick taps of one finger between two frames get waits 0, 1 and 2 and are reported in
    // three successive frames.
    for (int k = 0; k < orderCount_; ++k) {
        const Slot& o = slots_[std::size_t(order_[std::size_t(k)])];
        if (o.used && o.id == id && !o.reportedEnd) wait = std::max(wait, o.wait + 1);
    }
    int free = -1;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].used) {
            free = int(i);
            break;
        }
    // The touch is dropped whole: later calls for its id find no slot and do nothing.
    if (free < 0) return;  // more fingers than the platform tracks
    Slot& s = slots_[std::size_t(free)];
    s = Slot{};
    s.used = true;
    s.id = id;
    s.pos = s.lastPos = s.startPos = pos;
    s.ev = Slot::Ev::Begin;
    s.fresh = true;
    s.startTime = now_;
    s.wait = wait;
    if (taps > 0) {
        s.taps = taps;
    } else {
        bool close = now_ - lastTapEnd_ <= double(tapSeconds) + 1e-9 && (pos - lastTapPos_).length() <= tapPixels;
        s.taps = close ? lastTapCount_ + 1 : 1;
    }
    // Used slots and entries of order_ match one to one, so a free slot means there is room here
    // too.
    order_[std::size_t(orderCount_++)] = free;
}

void InputFeed::touchMove(int id, Vec2 pos) {
    if (Slot* s = find(id)) {
        s->pos = pos;
        // A Begin not yet reported must stay, or no frame would show the touch as Began; the new
        // position is still taken.
        if (s->ev != Slot::Ev::Begin) s->ev = Slot::Ev::Move;
    }
}

void InputFeed::touchStay(int id) {
    if (Slot* s = find(id))
        if (s->ev == Slot::Ev::None) s->ev = Slot::Ev::Stay;
}

void InputFeed::touchEnd(int id, std::optional<Vec2> pos) {
    if (Slot* s = find(id)) {
        if (pos) s->pos = *pos;
        s->ev = Slot::Ev::End;
        // The tap is noted when the finger lifts, not when the next frame
        // reports it: on a slow frame the second tap of a double tap can
        // begin before that frame runs.
        bool isTap = now_ - s->startTime <= double(tapSeconds) + 1e-9 && (s->pos - s->startPos).length() <= tapPixels;
        if (isTap) {
            lastTapEnd_ = now_;
            lastTapPos_ = s->pos;
            lastTapCount_ = s->taps;
        } else {
            lastTapCount_ = 0;
            lastTapEnd_ = -1e9;
        }
    }
}

void InputFeed::touchCancel(int id) {
    // The last tap's record is left alone: a cancelled touch neither counts as a tap nor breaks a
    // run of them.
    if (Slot* s = find(id)) s->ev = Slot::Ev::Cancel;
}

void InputFeed::pointer(Vec2 pos) { pointer_ = pos; }

void InputFeed::button(int b, bool down) {
    if (b < 0 || b > 2) return;
    if (down) pendDown_[std::size_t(b)] = true;
    else pendUp_[std::size_t(b)] = true;
}

void InputFeed::setAxis(Axis a, float v) {
    if (a < Axis::Count) axes_[std::size_t(a)] = v;
}

void InputFeed::addPulseAxis(Axis a, float v) {
    if (a < Axis::Count) pulse_[std::size_t(a)] += v;
}

// Like gyroAttitude(), writes straight to input_ instead of waiting for beginFrame().
void InputFeed::gyroNone(std::string why) {
    input_.gyro_.supported = false;
    input_.gyro_.enabled = false;
    input_.gyro_.absence = std::move(why);
}

void InputFeed::gyroAttitude(Quat q) {
    input_.gyro_.supported = true;
    input_.gyro_.absence.clear();
    input_.gyro_.attitude = q;
}

void InputFeed::beginFrame(double now) {
    now_ = now;
    // Touches reported as ended last frame are gone now.
    int w = 0;
    // Closes the gaps in place, so the remaining touches keep their order.
    for (int k = 0; k < orderCount_; ++k) {
        Slot& s = slots_[std::size_t(order_[std::size_t(k)])];
        if (s.reportedEnd) {
            s.used = false;
            continue;
        }
        order_[std::size_t(w++)] = order_[std::size_t(k)];
    }
    orderCount_ = w;

    input_.touchCount_ = 0;
    for (int k = 0; k < orderCount_; ++k) {
        Slot& s = slots_[std::size_t(order_[std::size_t(k)])];
        // One frame of waiting is used up; what the touch has gathered stays in its slot until its
        // turn.
        if (s.wait > 0) {
            --s.wait;
            continue;
        }
        Touch& t = input_.touches_[std::size_t(input_.touchCount_++)];
        t.fingerId = s.id;
        t.position = s.pos;
        t.deltaPosition = s.ev == Slot::Ev::Begin ? Vec2{} : s.pos - s.lastPos;
        t.tapCount = s.taps;
        switch (s.ev) {
            case Slot::Ev::Begin: t.phase = TouchPhase::Began; break;
            case Slot::Ev::Move: t.phase = t.deltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved; break;
            case Slot::Ev::End: t.phase = TouchPhase::Ended; break;
            case Slot::Ev::Cancel: t.phase = TouchPhase::Canceled; break;
            case Slot::Ev::None:
            case Slot::Ev::Stay: t.phase = TouchPhase::Stationary; break;
        }
        if (s.ev == Slot::Ev::End || s.ev == Slot::Ev::Cancel) s.reportedEnd = true;
        s.lastPos = s.pos;
        // A finger with no further event is reported as Stationary next frame.
        s.ev = Slot::Ev::None;
    }

    // The pointer follows the first touch on a touch screen.
    if (input_.touchCount_ > 0) input_.pointer_ = input_.touches_[0].position;
    else if (pointer_) input_.pointer_ = *pointer_;
    // A pointer event counts for one frame; with neither touch nor event, input_.pointer_ keeps
    // its last value.
    pointer_.reset();

    for (std::size_t b = 0; b < 3; ++b) {
        // A press and release between two frames give down and up both true and held false, so a
        // fast click is still seen.
        input_.down_[b] = pendDown_[b];
        input_.up_[b] = pendUp_[b];
        if (pendDown_[b]) held_[b] = true;
        // A button that goes up in a frame is not held in that frame.
        if (pendUp_[b]) held_[b] = false;
        input_.held_[b] = held_[b];
        pendDown_[b] = pendUp_[b] = false;
    }
    for (std::size_t a = 0; a < axes_.size(); ++a) {
        // Pulses of 1 and 2 since the last frame add 3 to the lasting axis value now and nothing
        // in the next frame.
        input_.axes_[a] = axes_[a] + pulse_[a];
        pulse_[a] = 0;
    }
}

}  // namespace asterism
