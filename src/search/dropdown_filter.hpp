// DropdownFilter: opens a constellation's focus view by its name, typed into
// the search field or picked from the search list.
//
// Every frame the field's text is compared with the forms each row of
// kSearchRows accepts, in row order: the scene's own spelling (which older
// habits and scripts rely on, "Harcules", "vigro") and the constellation's
// English name ("Hercules", "Virgo", "Ursa Major"), each in any letter case
// but otherwise whole and exact (no trimming); a match clears the field and
// opens that row's slot. The list opens slots through the 32 operations named
// in the rows: `sagi`..`corona` (slots 0..9, first group) and `Hydra`..`ara`
// (slots 10..31, second group). The three ways differ in small steps (sounds,
// pinch zoom, clearing the field, the menu panels); see open() in the .cpp.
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
    std::string_view text;    // the scene's own spelling of the name
    const char* operation;    // list operation opening the same slot
    const char* focusCamera;  // field name of the search's focus camera
    const char* animation;    // field name of the search's animation component
    std::string_view name;    // the English name (UTF-8)
};

inline constexpr int kSearchSlots = 32;
// Slots 0..9 form the list's first group, 10..31 its second.
inline constexpr int kFirstGroupSlots = 10;

// Both forms of every row are accepted in any letter case; no form is the
// beginning of another slot's form, so each can be typed letter by letter
// without an earlier row firing on the way ("Ursa" opens Ursa Major, the
// same slot, before "Ursa Major" is complete).
inline constexpr std::array<SearchRow, kSearchSlots> kSearchRows{{
    {"sagittarius", "sagi", "sagiCam", "sagiAnimator", "Sagittarius"},
    {"scorpius", "scor", "scorMainCam", "scorAnimator", "Scorpius"},
    {"ursa", "ursa", "ursaMCam", "ursaAnim", "Ursa Major"},
    {"leo", "leo", "leoMCam", "leoAnim", "Leo"},
    {"taurus", "taurus", "taursMCam", "taursAnim", "Taurus"},
    {"cassiopeia", "cassi", "cassopiaMCam", "cassaopiaAnim", "Cassiopeia"},
    {"libra", "libra", "libraMCam", "libraAnim", "Libra"},
    {"orion", "orion", "orionMCam", "orionAnim", "Orion"},
    {"cygnus", "cygnus", "cygunsMcam", "cygunsAnimator", "Cygnus"},
    {"corona", "corona", "CoronaMCam", "coronaAnimator", "Corona Borealis"},
    {"hydra", "Hydra", "hydraCam", "hydraanim", "Hydra"},
    {"lynx", "Lynx", "lynxcam", "lynxanim", "Lynx"},
    {"draco", "Draco", "DracoCam", "dracoanim", "Draco"},
    {"camelopardalis", "camelopardalis", "camelopardalisCam", "cameloanim", "Camelopardalis"},
    {"pyxis", "pyxis", "pyxisCam", "pyixanim", "Pyxis"},
    {"cepheus", "cepheus", "cephesCam", "cephewanim", "Cepheus"},
    {"sculptor", "sculptor", "sculptorCam", "sculptoranim", "Sculptor"},
    {"lepus", "lepus", "lepusCam", "lepusanim", "Lepus"},
    {"Harcules", "harcules", "herculesCam", "harculesanim", "Hercules"},
    {"persecus", "persecus", "persecusCam", "persecusanim", "Perseus"},
    {"andromeda", "andromeda", "andromedaCam", "andromedaanim", "Andromeda"},
    {"Columba", "columba", "columbaCam", "columbaanim", "Columba"},
    {"vigro", "vigro", "vigroCam", "vigroanim", "Virgo"},
    {"bootes", "bootes", "BootesCam", "bootesanim", "Boötes"},
    {"monoceros", "monoceros", "MonocerosCam", "monoanim", "Monoceros"},
    {"gemini", "gemini", "geminiCam", "geminianim", "Gemini"},
    {"Crater", "crater", "CraterCam", "crateranim", "Crater"},
    {"auriga", "auriga", "auigaCam", "aurigaanim", "Auriga"},
    {"cancer", "cancer", "CancerCam", "canceranim", "Cancer"},
    {"ophichus", "ophichus", "ophichusCam", "opchianim", "Ophiuchus"},
    {"crux", "crux", "CruxCam", "cruxanim", "Crux"},
    {"ara", "ara", "araCam", "araanim", "Ara"},
}};

// One character of UTF-8 text folded to small letters at `i`, advancing `i`:
// A-Z and the capitals of Latin-1 (two bytes, C3 80..9E but not the sign
// C3 97) fold; every other byte stands as it is. Returns the folded code as
// one number (a lead byte and its follower for the two-byte letters).
constexpr unsigned foldedAt(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c >= 'A' && c <= 'Z') return c + 32u;
    if (c == 0xC3 && i < s.size()) {
        auto d = static_cast<unsigned char>(s[i]);
        if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
        ++i;
        return 0xC300u | d;
    }
    return c;
}

// Whether `text` equals `form` (whole: true) or begins it (whole: false),
// letter case aside. No allocation.
constexpr bool sameFolded(std::string_view text, std::string_view form, bool whole = true) {
    std::size_t i = 0, j = 0;
    while (i < text.size() && j < form.size())
        if (foldedAt(text, i) != foldedAt(form, j)) return false;
    return i == text.size() && (!whole || j == form.size());
}

// The slot one of whose forms `text` is, -1 for none: at most two
// comparisons per row in row order, no allocation.
constexpr int matchAcceptedText(std::string_view text) {
    for (int k = 0; k < kSearchSlots; ++k) {
        const SearchRow& row = kSearchRows[std::size_t(k)];
        if (sameFolded(text, row.text) || sameFolded(text, row.name)) return k;
    }
    return -1;
}

// Typing a text letter by letter passes through every beginning of it; no
// beginning may be a form of another row.
constexpr bool noTextBeginsAnother() {
    for (const SearchRow& a : kSearchRows)
        for (const SearchRow& b : kSearchRows)
            if (&a != &b)
                for (std::string_view x : {a.text, a.name})
                    for (std::string_view y : {b.text, b.name})
                        if (sameFolded(x, y, /*whole=*/false)) return false;
    return true;
}
static_assert(noTextBeginsAnother());
static_assert(matchAcceptedText("HERCULES") == 18 && matchAcceptedText("Harcules") == 18 && matchAcceptedText("BOÖTES") == 23 &&
              matchAcceptedText("leo ") == -1);

class DropdownFilter : public Component {
    ASTERISM_COMPONENT(DropdownFilter)
public:
    // This controller's own pair of sounds, used only by a typed "scorpius".
    AudioSource* audisource = nullptr;
    AudioSource* spaceAudio = nullptr;
    Object* serachButton = nullptr;                     // search button of the main sky
    Object* managerScript = nullptr;                    // carries the look controller `manager`
    Object* zoomscript = nullptr;                       // carries `PinchZoom`
    std::vector<Object*> autoRotateScript;              // by slot: carries the slot's AutoRotate
    std::vector<Object*> constilationsHide;             // by slot: the sky object
    std::array<Object*, kSearchSlots> focusCameras{};   // named by kSearchRows[k].focusCamera
    std::array<Animation*, kSearchSlots> animations{};  // named by kSearchRows[k].animation
    std::array<Object*, kSearchSlots> I{};              // I1..I32: information buttons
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

    static const ClassSlot<DropdownFilter> instance;  // the one created last

    // Opens the search panel.
    void SearchFun();
    // Closes the search and returns to the main sky (bindings of slots 0..9).
    void Back();
    // What the search's close control does: Back, and when a constellation
    // is on screen (one of the focus cameras shown), the sky view's own
    // return as well. Back alone covers only slots 0..9 and leaves the sky
    // view's back button, the focus sound and a slot 10..31 view in place,
    // so the person would land on a main sky that still offers "Back" or
    // still shows the constellation.
    void Close();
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
