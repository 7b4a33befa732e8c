#include "presentation/reference_circles.hpp"

namespace asterism {

const ClassInfo& ReferenceCircles::staticInfo() {
    static const ClassInfo info = ClassBuilder<ReferenceCircles>("ReferenceCircles")
                                      .field("circles", &ReferenceCircles::circles)
                                      .field("shown", &ReferenceCircles::shown)
                                      .op("ShowCircles", &ReferenceCircles::ShowCircles)
                                      .op("HideCircles", &ReferenceCircles::HideCircles)
                                      .build();
    return info;
}

void ReferenceCircles::start() { apply(); }

void ReferenceCircles::ShowCircles() {
    shown = true;
    apply();
}

void ReferenceCircles::HideCircles() {
    shown = false;
    apply();
}

void ReferenceCircles::apply() {
    if (!circles) return;
    if (LineSet* lines = circles->get<LineSet>()) lines->setEnabled(shown);
    for (Object* child : circles->children())
        if (child->get<Label>()) child->setActive(shown);
}

}  // namespace asterism
