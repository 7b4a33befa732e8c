// What the screen says in a focus view: the name of the constellation in
// focus as a title (otherwise only its information panel names it), and the
// main sky's own controls taken away while it shows, since they act on a sky
// that is not on the screen then ("Reset view" turns the main sky's camera,
// the lines bar its line figures, which Back shows again anyway).
//
// The focus view is read from the sky view (CameraLerp::inFocusView and
// focusedSlot) once per frame; on the way into a focus view the title is
// named and shown and the main-sky controls that were shown are hidden; on
// the way back those are shown again (and only those: one that something
// else had hidden stays hidden) and the title goes.
//
// Lives on an object that is always shown, not on the title itself.
#pragma once

#include <string>
#include <vector>

#include "platform/world.hpp"

namespace asterism {

class FocusTitle : public Component {
    ASTERISM_COMPONENT(FocusTitle)
public:
    Label* title = nullptr;            // the title, hidden on the main sky
    std::vector<std::string> names;    // each slot's name, in slot order
    std::vector<Object*> mainSkyOnly;  // controls hidden while a focus view shows
    int focused = -1;                  // the slot the title names (-1: none)

protected:
    void start() override;
    void update() override;

private:
    bool inFocus_ = false;
    std::vector<Object*> hidden_;  // what the way in hid
};

}  // namespace asterism
