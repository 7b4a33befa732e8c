#include "presentation/inverted_text.hpp"

namespace asterism {

void InvertedText::update() {
    if (!camera) camera = world().mainCamera();
    if (!camera) return;
    Object& self = object();
    self.setRotation(lookRotation(self.position() - camera->object().position(), {0, 1, 0}));
}

const ClassInfo& InvertedText::staticInfo() {
    static const ClassInfo info = ClassBuilder<InvertedText>("InvertedText").field("camera", &InvertedText::camera).build();
    return info;
}

}  // namespace asterism
