// The search by name in the main sky: DropdownFilter with its two sounds, the
// search panel (the sky view's SearchPanel, which the sky view's Back also
// hides) holding the search field and the list of the 32 constellations, the
// control that opens the search and the one that closes it.
//
// The search binds its own focus view to the same objects the sky view uses
// for each slot: the sky objects, rotation hosts, the slot's focus camera and
// animation (tag B's where the slot has one, else tag A's), and the sky
// view's information buttons as I1..I32, so that the sky view's return hides
// the information button a search opening showed. BackCon is the sky view's
// first-use tip: an opening by search dismisses it, as BackButtonIssue does.
//
// Runs after the menus' builder and before the event list's.
#include <stdexcept>
#include <string>

#include "app/scene_builder.hpp"
#include "search/dropdown_filter.hpp"
#include "settings/settings.hpp"
#include "sky/camera_lerp.hpp"

namespace asterism {

namespace {

const char* slotCamera(const ConstellationSlot& s) { return s.cameraB ? s.cameraB : s.cameraA; }
const char* slotAnimation(const ConstellationSlot& s) { return s.animB ? s.animB : s.animA; }

}  // namespace

void buildSearch(SceneBuilder& b) {
    // The search opens the sky view's focus view; without it there is nothing to open.
    if (!b.has("MainCamera")) return;
    CameraLerp* sky = b.named("MainCamera").get<CameraLerp>();
    if (!sky) throw std::runtime_error("buildSearch(): the main camera has no CameraLerp");
    const auto& constellations = b.texts.at("constellations");

    Object& host = b.object("Search");
    DropdownFilter& d = b.add<DropdownFilter>(host);
    // Its own pair of sounds (a typed "scorpius" switches these): the focus
    // sound is a single play, so that nothing else needs to stop it.
    d.spaceAudio = &b.sound("spaceAudio", &host, sounds::kSpace);
    d.audisource = &b.sound("audisource", &host, sounds::kFocus, false);

    d.serachButton = &b.named("serachButton");
    d.managerScript = &b.named("managerScript");
    d.zoomscript = &b.named("zoomscript");
    for (int k = 0; k < kSlotCount; ++k) {
        d.constilationsHide.push_back(&b.named("constilationsHide" + std::to_string(k)));
        d.autoRotateScript.push_back(&b.named("autoRotateScript" + std::to_string(k)));
        const ConstellationSlot& slot = kConstellationSlots[std::size_t(k)];
        const int cam = indexOf(kFocusCameraNames, slotCamera(slot));
        const int anim = indexOf(kFocusAnimationNames, slotAnimation(slot));
        if (cam < 0 || !sky->focusCameras[std::size_t(cam)] || anim < 0 || !sky->focusAnimations[std::size_t(anim)])
            throw std::runtime_error("buildSearch(): slot " + std::to_string(k) +
                                     " has no focus camera or animation in the sky view");
        d.focusCameras[std::size_t(k)] = sky->focusCameras[std::size_t(cam)];
        d.animations[std::size_t(k)] = sky->focusAnimations[std::size_t(anim)];
        d.I[std::size_t(k)] = sky->infoButtons[std::size_t(k)];
    }
    for (std::size_t i = 0; i < kSkyLabelNames.size(); ++i) d.labels[i] = &b.named(kSkyLabelNames[i]);

    d.Menupanel = &b.named("Menupanel");
    d.gyroscopButton = &b.named("gyroscopButton");
    d.gyrofalse = d.gyroscopButton;
    d.BackCon = &b.named("backissuebutton");
    // The menu screen (Menuclose) and the news (starNews) come from the
    // menus, built before this; both are opened again by their own controls
    // after an opening hides them. The events panel is the main menu panel
    // itself: nothing shows a hidden events panel again, while both returns
    // to the main sky show the menu panel. The event list keeps a drawer of
    // its own, which no opening hides.
    for (Component* c : b.world.componentsOf(Settings::staticInfo())) {
        d.Menuclose = static_cast<Settings*>(c)->menuPanel;
        d.starNews = static_cast<Settings*>(c)->news;
    }
    d.eventpanel = d.Menupanel;

    // ---- the search panel: field, list, echo ----
    Object& panel = b.named("SearchPanel");
    d.searchpanelfalse = &panel;
    b.label("title", &panel, "Search", "panel-title");
    InputField& field = b.inputField("mainInput", &panel, "Type a name: orion, leo, cygnus…", "search-field",
                                     "Constellation name");
    d.mainInput = &field;
    b.label("hint", &panel, "A name opens as soon as it is complete, or pick one from the list.", "hint");
    Object& list = b.panel("SearchList", &panel, "list search-list", true, "Constellations");
    for (int k = 0; k < kSlotCount; ++k) {
        const SearchRow& row = kSearchRows[std::size_t(k)];
        const std::string name = constellations.at(std::size_t(k)).at("name").get<std::string>();
        b.button(row.operation, &list, name, d, row.operation, "btn list-item", "Open " + name);
    }

    Label& echo = b.label("maintext", nullptr, "", "search-echo");
    d.maintext = &echo;

    Button& open = b.button("searchfalse", nullptr, "Search", d, "SearchFun", "btn-round search-name",
                            "Search a constellation by name");
    d.searchfalse = &open.object();
    Button& close = b.button("backbutton", nullptr, "Close search", d, "Close", "btn-round close search-close",
                             "Close the search");
    close.object().setActive(false);
    d.backbutton = &close.object();
    sky->searchOpen = &open.object();
    sky->searchClose = &close.object();

    b.publish("DropdownFilter", host);
    b.publish("searchfalse", open.object());
}

}  // namespace asterism
