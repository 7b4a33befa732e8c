#include "presentation/startransprant.hpp"

namespace asterism {

const ClassSlot<startransprant> startransprant::instance;

void startransprant::start() {
    instance.set(world(), this);
    if (myMaterial) myMaterial->setAlpha(0.5f);
}

const ClassInfo& startransprant::staticInfo() {
    static const ClassInfo info = ClassBuilder<startransprant>("startransprant")
                                      .field("myMaterial", &startransprant::myMaterial)
                                      .slot("instance", startransprant::instance)
                                      .build();
    return info;
}

}  // namespace asterism
