#include "presentation/rotate1.hpp"

namespace asterism {

const ClassInfo& Rotate1::staticInfo() {
    static const ClassInfo info = [] {
        ClassBuilder<Rotate1> b("Rotate1");
        addDragFields(b).op("AutoRotate", &Rotate1::AutoRotate);
        return withTouchField<Rotate1>(b.build());
    }();
    return info;
}

void Rotate1::update() {
    if (world().input().touchCount() == 1) dragTurn();
}

void Rotate1::AutoRotate() { object().rotateSelf(kStep); }

}  // namespace asterism
