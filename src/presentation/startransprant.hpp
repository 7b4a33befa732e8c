// startransprant: sets its material half transparent before its first frame.
// Only the alpha of the main colour changes.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class startransprant : public Component {
    ASTERISM_COMPONENT(startransprant)
public:
    Material* myMaterial = nullptr;
    static const ClassSlot<startransprant> instance;  // the one that started last

protected:
    // Stores itself in `instance`, then alpha 0.5.
    void start() override;
};

}  // namespace asterism
