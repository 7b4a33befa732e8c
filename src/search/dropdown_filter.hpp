// DropdownFilter: opens a constellation's focus view by its name, typed into
// the search field or picked from the search list.
//
// Every frame the field's text is compared with the 32 accepted texts of
// kSearchRows, in row order, exactly (ordinal, case-sensitive, whole text);
// a match clears the field and opens that row's slot. The list opens slots
// through the 32 operations named in the rows: `sagi`..`corona` (slots 0..9,
// first group) and `Hydra`..`ara` (slots 10..31, second group). The three
// ways differ in small steps (sounds, pinch zoom, clearing the field, the
// menu panels); see open() in the .cpp.
//
// The controller has its own bindings for the focus view (slot arrays, focus
// cameras, animation components, information buttons); from the sky view's
// CameraLerp::instance it takes the per-slot back buttons, the menu panel and
// the two sounds. A missing binding is skipped, not followed: it is a fault
// of the scene, and small test scenes bind only what they exercise.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "platform/world.hpp"

namespace asterism {

// One row of the name table, in the order the per-frame step tests them.
struct SearchRow {
    std::string_view text;       // accepted text, compared exactly
    const char* operation;       // list operation opening the same slot
    const char* focusCamera;     // field name of the search's focus camera
    const char* animation;       // field name of the search's animation component
};

inline constexpr int kSearchSlots = 32;
// Slots 0..9 form the list's first group, 10..31 its second.
inline constexpr int kFirstGroupSlots = 10;

// Accepted texts as they stand, capitals included; no text is the beginning
// of another, so each can be typed letter by letter without an earlier row
// firing on the way.
inline constexpr std::array<SearchRow, kSearchSlots> kSearchRows{{
    {"sagittarius", "sagi", "sagiCam", "sagiAnimator"},
    {"scorpius", "scor", "scorMainCam", "scorAnimator"},
    {"ursa", "ursa", "ursaMCam", "ursaAnim"},
    {"leo", "leo", "leoMCam", "leoAnim"},
    {"taurus", "taurus", "taursMCam", "taursAnim"},
    {"cassiopeia", "cassi", "cassopiaMCam", "cassaopiaAnim"},
    {"libra", "libra", "libraMCam", "libraAnim"},
    {"orion", "orion", "orionMCam", "orionAnim"},
    {"cygnus", "cygnus", "cygunsMcam", "cygunsAnimator"},
    {"corona", "corona", "CoronaMCam", "coronaAnimator"},
    {"hydra", "Hydra", "hydraCam", "hydraanim"},
    {"lynx", "Lynx", "lynxcam", "lynxanim"},
    {"draco", "Draco", "DracoCam", "dracoanim"},
    {"camelopardalis", "camelopardalis", "camelopardalisCam", "cameloanim"},
    {"pyxis", "pyxis", "pyxisCam", "pyixanim"},
    {"cepheus", "cepheus", "cephesCam", "cephewanim"},
    {"sculptor", "sculptor", "sculptorCam", "sculptoranim"},
    {"lepus", "lepus", "lepusCam", "lepusanim"},
    {"Harcules", "harcules", "herculesCam", "harculesanim"},
    {"persecus", "persecus", "persecusCam", "persecusanim"},
    {"andromeda", "andromeda", "andromedaCam", "andromedaanim"},
    {"Columba", "columba", "columbaCam", "columbaanim"},
    {"vigro", "vigro", "vigroCam", "vigroanim"},
    {"bootes", "bootes", "BootesCam", "bootesanim"},
    {"monoceros", "monoceros", "MonocerosCam", "monoanim"},
    {"gemini", "gemini", "geminiCam", "geminianim"},
    {"Crater", "crater", "CraterCam", "crateranim"},
    {"auriga", "auriga", "auigaCam", "aurigaanim"},
    {"cancer", "cancer", "CancerCam", "canceranim"},
    {"ophichus", "ophichus", "ophichusCam", "opchianim"},
    {"crux", "crux", "CruxCam", "cruxanim"},
    {"ara", "ara", "araCam", "araanim"},
}};

// The slot whose accepted text equals `text` exactly, -1 for none: at most
// kSearchSlots comparisons in row order, no allocation.
constexpr int matchAcceptedText(std::string_view text) {
    for (int k = 0; k < kSearchSlots; ++k)
        if (text == kSearchRows[std::size_t(k)].text) return k;
    return -1;
}

// Typing a text letter by letter passes through every beginning of it; no
// beginning may be another row's text.
constexpr bool noTextBeginsAnother() {
    for (const SearchRow& a : kSearchRows)
        for (const SearchRow& b : kSearchRows)
            if (a.text != b.text && b.text.starts_with(a.text)) return false;
    return true;
}
static_assert(noTextBeginsAnother());

class DropdownFilter : public Component {
    ASTERISM_COMPONENT(DropdownFilter)
public:
    // This controller's own pair of sounds, used only by a typed "scorpius".
    AudioSource* audisource = nullptr;
    AudioSource* spaceAudio = nullptr;
    Object* serachButton = nullptr;   // search button of the main sky
    Object* managerScript = nullptr;  // carries the look controller `manager`
    Object* zoomscript = nullptr;     // carries `PinchZoom`
    std::vector<Object*> autoRotateScript;   // by slot: carries the slot's AutoRotate
    std::vector<Object*> constilationsHide;  // by slot: the sky object
    std::array<Object*, kSearchSlots> focusCameras{};      // named by kSearchRows[k].focusCamera
    std::array<Animation*, kSearchSlots> animations{};     // named by kSearchRows[k].animation
    std::array<Object*, kSearchSlots> I{};                 // I1..I32: information buttons
    // Labels of slots 0..9 in declaration order: sagitext, scort, ursat, leot,
    // taurust, librat, cygnt, oriont, cassit, corot.
    std::array<Object*, kFirstGroupSlots> labels{};
    InputField* mainInput = nullptr;  // the search field
    Label* maintext = nullptr;        // copy of the field's text at each opening
    Object* searchpanelfalse = nullptr;
    Object* searchfalse = nullptr;
    Object* gyrofalse = nullptr;
    Object* BackCon = nullptr;
    Object* backbutton = nullptr;
    Object* gyroscopButton = nullptr;
    Object* Menuclose = nullptr;
    Object* eventpanel = nullptr;
    Object* Menupanel = nullptr;
    Object* starNews = nullptr;

    static DropdownFilter* instance;  // the one created last

    // Opens the search panel.
    void SearchFun();
    // Closes the search and returns to the main sky (bindings of slots 0..9).
    void Back();
    // The list operations: slots 0..9 first group, 10..31 second group.
    void listOpen(int slot);

protected:
    void awake() override;
    void update() override;

private:
    enum class Way : std::uint8_t { Typed, ListFirst, ListSecond };
    void open(int slot, Way way);
    Object* sagitext() const { return labels[0]; }
};

}  // namespace asterism
