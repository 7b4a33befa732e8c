#include "presentation/make_object_transparent.hpp"

namespace asterism {

const ClassSlot<MakeObjectTransparent> MakeObjectTransparent::instance;

void MakeObjectTransparent::setAlpha(float a) {
    if (myMaterial) myMaterial->setAlpha(a);
}

void MakeObjectTransparent::start() {
    instance.set(world(), this);
    setAlpha(0.4f);
}

void MakeObjectTransparent::hower() { setAlpha(0.01f); }

void MakeObjectTransparent::hower2() { setAlpha(0.4f); }

const ClassInfo& MakeObjectTransparent::staticInfo() {
    static const ClassInfo info = ClassBuilder<MakeObjectTransparent>("MakeObjectTransparent")
                                      .field("myMaterial", &MakeObjectTransparent::myMaterial)
                                      .slot("instance", MakeObjectTransparent::instance)
                                      .op("hower", &MakeObjectTransparent::hower)
                                      .op("hower2", &MakeObjectTransparent::hower2)
                                      .build();
    return info;
}

}  // namespace asterism
