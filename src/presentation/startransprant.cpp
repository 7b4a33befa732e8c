#include "presentation/startransprant.hpp"

namespace asterism {

startransprant* startransprant::instance = nullptr;

void startransprant::start() {
    instance = this;
    if (myMaterial) myMaterial->setAlpha(0.5f);
}

const ClassInfo& startransprant::staticInfo() {
    static const ClassInfo info = ClassBuilder<startransprant>("startransprant")
                                      .field("myMaterial", &startransprant::myMaterial)
                                      .slot("instance", &startransprant::instance)
                                      .build();
    return info;
}

}  // namespace asterism
