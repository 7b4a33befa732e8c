#include "sky/focus_title.hpp"

#include "sky/camera_lerp.hpp"

namespace asterism {

const ClassInfo& FocusTitle::staticInfo() {
    static const ClassInfo info = ClassBuilder<FocusTitle>("FocusTitle")
                                      .field("title", &FocusTitle::title)
                                      .field("names", &FocusTitle::names)
                                      .field("mainSkyOnly", &FocusTitle::mainSkyOnly)
                                      .field("focused", &FocusTitle::focused, /*sceneSettable=*/false)
                                      .build();
    return info;
}

void FocusTitle::start() {
    if (title) title->object().setActive(false);
    focused = -1;
    inFocus_ = false;
}

void FocusTitle::update() {
    const CameraLerp* view = CameraLerp::instance.get(world());
    const bool inFocus = view && view->inFocusView();
    const int slot = inFocus ? view->focusedSlot() : -1;
    if (inFocus != inFocus_) {
        inFocus_ = inFocus;
        if (inFocus) {
            hidden_.clear();
            for (Object* o : mainSkyOnly) {
                if (!o || !o->activeSelf()) continue;
                o->setActive(false);
                hidden_.push_back(o);
            }
        } else {
            for (Object* o : hidden_) o->setActive(true);
            hidden_.clear();
        }
    }
    if (slot == focused) return;
    focused = slot;
    if (!title) return;
    const bool named = slot >= 0 && std::size_t(slot) < names.size() && !names[std::size_t(slot)].empty();
    if (named) title->text = names[std::size_t(slot)];
    title->object().setActive(named);
}

}  // namespace asterism
