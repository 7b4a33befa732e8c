// MakeObjectTransparent: a material whose alpha the transparency ladder of
// ConstilationScript switches between 0.4 (wide views) and 0.01 (narrow
// views). Only the alpha of the main colour changes; red, green and blue stay.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class MakeObjectTransparent : public Component {
    ASTERISM_COMPONENT(MakeObjectTransparent)
public:
    Material* myMaterial = nullptr;
    static const ClassSlot<MakeObjectTransparent> instance;  // the one that started last

    void hower();   // alpha 0.01
    void hower2();  // alpha 0.4

protected:
    // Stores itself in `instance`, then alpha 0.4.
    void start() override;

private:
    void setAlpha(float a);
};

}  // namespace asterism
