// The sky background materials with the controls that switch them, the clock
// sample and the repeating trigger that pulses the menu button.
#include "app/scene_builder.hpp"
#include "settings/choice_mark.hpp"
#include "skyclock/game_manager.hpp"

namespace asterism {

void buildSkyClock(SceneBuilder& b) {
    // The sky background belongs to the main-sky camera when the sky view made one.
    Skybox* sky = nullptr;
    if (b.has("MainCamera")) {
        Object& camera = b.named("MainCamera");
        sky = camera.get<Skybox>();
        if (!sky) sky = &b.add<Skybox>(camera);
    }

    struct SkyLook {
        const char* name;
        const char* label;
        Color top;  // the shader blends from the colour to the horizon tint
    };
    static const SkyLook kLooks[] = {
        {"SkyNight", "Deep night", {0.010f, 0.016f, 0.045f, 1}},
        {"SkyTwilight", "Twilight", {0.050f, 0.070f, 0.180f, 1}},
        {"SkyDark", "Dark site", {0.0f, 0.0f, 0.0f, 1}},
    };
    Object& host = b.object("SkyManager");
    GameManager& gm = b.add<GameManager>(host);
    gm.skybox = sky;
    for (const SkyLook& l : kLooks) {
        Material& m = b.world.createMaterial(l.name);
        m.shader = "sky";
        m.setColor(l.top);
        gm.mats.push_back(&m);
    }
    if (sky) sky->material = gm.mats.front();

    Object& picker = b.panel("SkyPicker", nullptr, "sky-picker", true, "Sky background");
    picker.get<Panel>()->drawer = true;
    b.publish("SkyPicker", picker);
    for (std::size_t i = 0; i < std::size(kLooks); ++i) {
        Button& bt = b.button(std::string("Sky") + std::to_string(i), &picker, kLooks[i].label, gm, "changeSky", "btn small",
                              std::string("Sky background: ") + kLooks[i].label);
        bt.argument = std::to_string(i);
        ChoiceMark& mark = b.choiceMark(bt, "sky", kLooks[i].name);
        mark.skybox = sky;
        mark.material = gm.mats[i];
    }

    Object& clock = b.object("Clock");
    b.add<TimeScript>(clock);

    // A soft pulse on the menu button every few seconds.
    Object& pulse = b.object("MenuPulse");
    Animator& an = b.add<Animator>(pulse);
    an.controller = "pulse";
    b.add<triggerscrpt>(pulse);
}

}  // namespace asterism
