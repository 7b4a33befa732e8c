// The two coloured great circles of the main sky, the celestial equator and
// the ecliptic, shown or hidden by a setting (kept across starts like the
// other show/hide settings, through a ChoiceMark on `shown`).
//
// The circles' object itself is the sky view's `Lines2`, which a focus view
// hides and Back shows again; so the setting does not hide that object but
// what it draws: its LineSet, and the names standing on the circles (its
// child objects with a Label). Back then brings back the object with the
// circles still as the setting has them.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class ReferenceCircles : public Component {
    ASTERISM_COMPONENT(ReferenceCircles)
public:
    Object* circles = nullptr;
    bool shown = true;

    void ShowCircles();
    void HideCircles();

protected:
    void start() override;

private:
    void apply();
};

}  // namespace asterism
