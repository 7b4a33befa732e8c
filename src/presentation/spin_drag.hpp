// The one-finger drag turn shared by the spin controls Rotate and Rotate1.
//
// Per frame with exactly one touch: a touch that began stores startpos; a
// touch that moved or ended stores endpos, classifies the displacement from
// startpos ("tapped", "left", "right", "up", "down") and turns the object about
// its own y axis by -(dx * frame time) / rotationspeed degrees for a
// horizontal displacement, or about its own x axis by -(dy * frame time) /
// rotationspeed otherwise (an exact diagonal counts as vertical). The
// displacement is measured from where the touch began, so the turn per frame
// grows with the distance from there. All arithmetic in 32-bit floats.
#pragma once

#include <string>

#include "platform/world.hpp"

namespace asterism {

class SpinDrag : public Component {
public:
    Touch t;                // the touch read in the current frame
    Vec2 startpos;          // pixels, where the current touch began
    Vec2 endpos;            // pixels, the latest moved or ended touch
    std::string direction;  // class of the latest step; nothing reads it
    int rotationspeed = 5;  // divisor of the turn per frame; larger is slower

protected:
    // The drag turn for the frame's single touch (the caller checks the count).
    void dragTurn();

    // Adds the shared fields to a class table, under their scene names.
    template <class C>
    static ClassBuilder<C>& addDragFields(ClassBuilder<C>& b) {
        return b.field("startpos", static_cast<Vec2 C::*>(&SpinDrag::startpos))
            .field("endpos", static_cast<Vec2 C::*>(&SpinDrag::endpos))
            .field("direction", static_cast<std::string C::*>(&SpinDrag::direction))
            .field("rotationspeed", static_cast<int C::*>(&SpinDrag::rotationspeed));
    }
    // The touch record field (read-only), appended to a built table.
    template <class C>
    static ClassInfo withTouchField(ClassInfo info) {
        FieldInfo f;
        f.name = "t";
        f.type = FieldType::Touch;
        f.sceneSettable = false;
        f.address = [](Component& c) -> void* { return &static_cast<C&>(c).t; };
        info.fields.insert(info.fields.begin(), std::move(f));
        return info;
    }
};

}  // namespace asterism
