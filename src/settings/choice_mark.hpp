// ChoiceMark: marks the button of a choice (sound on or off, a sky
// background, lines shown or hidden) as pressed while that choice is the
// current one, and keeps the choice for the next start.
//
// It sits on an object of its own that is always shown (a settings screen
// is hidden at start, and the kept choice must be made then), bound to its
// `button`. Each frame it sets the button's `pressed` from one condition, the
// first bound of:
//   - `skybox` and `material`: the sky background is drawn with `material`;
//   - `target` and `flag`: the bool field `flag` of `target` is true;
//   - `whileShown`: that object is shown (itself, its screen open or not);
// each turned round by `inverted`. With `remember` set (a name such as
// "sound"), the choice's `choice` text is kept under the setting
// "choice.<remember>" whenever the button becomes pressed, and at its first
// frame a kept choice that names this button's `choice` presses the button
// (its operation runs, as a tap would).
#pragma once

#include <string>

#include "platform/world.hpp"

namespace asterism {

class ChoiceMark : public Component {
    ASTERISM_COMPONENT(ChoiceMark)
public:
    Button* button = nullptr;
    Skybox* skybox = nullptr;
    Material* material = nullptr;
    Component* target = nullptr;
    std::string flag;  // name of a bool field of `target`
    Object* whileShown = nullptr;
    bool inverted = false;
    std::string remember;  // the kept setting's name without "choice."
    std::string choice;    // what this button stands for in it

    // Whether the condition holds now (false when nothing is bound).
    bool current() const;

protected:
    void start() override;
    void update() override;

private:
    const bool* flagField_ = nullptr;
    bool wasPressed_ = false;
};

}  // namespace asterism
