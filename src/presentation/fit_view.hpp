// A focus camera that frames its whole figure on every screen: each frame
// it is live, it sets its field of view so that the sphere the figure turns
// in (`radius` around `target`) fits, with a margin, into the part of the
// screen the page's controls leave free (World::viewInsets), and shifts
// itself sideways so that the figure stands in the middle of that part. On a
// narrow phone the width decides, in landscape the height; a swipe that
// turns the model keeps it inside, since every turn stays in the sphere.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class FitView : public Component {
    ASTERISM_COMPONENT(FitView)
public:
    Object* target = nullptr;  // the centre the figure turns about
    float radius = 10;         // scene units: no part of the figure lies farther from `target`
    float margin = 0.05f;      // of the free part's smaller side, on each side
    // The free part may not shrink below this share of the screen's smaller
    // side: controls covering nearly everything do not make a speck of it.
    float minShare = 0.5f;

protected:
    void start() override;
    void update() override;

private:
    Vec3 base_;  // the camera's own place in its parent, before any shift
    bool haveBase_ = false;
};

}  // namespace asterism
