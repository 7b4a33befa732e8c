#include "presentation/rotate.hpp"

namespace asterism {

const ClassInfo& Rotate::staticInfo() {
    static const ClassInfo info = [] {
        ClassBuilder<Rotate> b("Rotate");
        addDragFields(b);
        return withTouchField<Rotate>(b.build());
    }();
    return info;
}

void Rotate::update() {
    if (world().input().touchCount() != 1) {
        object().rotateSelf(kIdleStep);
        return;
    }
    dragTurn();
}

}  // namespace asterism
