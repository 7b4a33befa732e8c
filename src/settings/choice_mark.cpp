/*
 * Turns one bound condition into a toggle button's pressed state. The start step resolves the flag
 * name to a pointer, takes a first reading and may replay the stored choice; update then takes a
 * new reading and stores the choice on a change to pressed. Both go through current() and share
 * wasPressed_.
 */
#include "settings/choice_mark.hpp"

namespace asterism {

const ClassInfo& ChoiceMark::staticInfo() {
    static const ClassInfo info = ClassBuilder<ChoiceMark>("ChoiceMark")
                                      .field("button", &ChoiceMark::button)
                                      .field("skybox", &ChoiceMark::skybox)
                                      .field("material", &ChoiceMark::material)
                                      .field("target", &ChoiceMark::target)
                                      .field("flag", &ChoiceMark::flag)
                                      .field("whileShown", &ChoiceMark::whileShown)
                                      .field("inverted", &ChoiceMark::inverted)
                                      .field("remember", &ChoiceMark::remember)
                                      .field("choice", &ChoiceMark::choice)
                                      .build();
    return info;
}

// The first bound source decides alone: a skybox drawing another material gives false without
// trying the flag. Until start() has resolved the flag, flagField_ is null and whileShown is tried
// instead.
bool ChoiceMark::current() const {
    bool on = false;
    if (skybox && material) on = skybox->material == material;
    else if (flagField_) on = *flagField_;
    else if (whileShown) on = whileShown->activeSelf();  // its screen may be closed
    else return false;
    // Inversion applies only to a bound condition: a false flag with inverted set gives true,
    // while the unbound case has already returned false.
    return on != inverted;
}

void ChoiceMark::start() {
    // The field is looked up once; a name that is no bool field of the
    // target marks nothing, said once in the log.
    if (target && !flag.empty()) {
        const FieldInfo* f = target->info().field(flag);
        if (f && f->type == FieldType::Bool) flagField_ = static_cast<const bool*>(f->address(*target));
        else world().log("ChoiceMark::start(): " + object().path() + ": \"" + flag + "\" is no bool field of its target");
    }
    Button* b = button;
    if (!b) return;
    b->toggle = true;
    b->pressed = wasPressed_ = current();
    if (remember.empty() || choice.empty()) return;
    SystemSettings* settings = world().services().settings;
    if (settings && !b->pressed && settings->get("choice." + remember, "") == choice) {
        std::string why;
        if (!b->click(&why)) world().log("ChoiceMark::start(): the kept choice could not be made: " + why);
        // Read again after the click, so update() sees no change and does not store the restored
        // choice a second time.
        b->pressed = wasPressed_ = current();
    }
}

void ChoiceMark::update() {
    Button* b = button;
    if (!b) return;
    b->pressed = current();
    // Only the change from not pressed to pressed writes, so a button that goes off leaves the
    // stored value alone.
    if (b->pressed && !wasPressed_ && !remember.empty() && !choice.empty())
        if (SystemSettings* settings = world().services().settings) settings->remember("choice." + remember, choice);
    wasPressed_ = b->pressed;
}

}  // namespace asterism
