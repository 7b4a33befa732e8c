/*
 * Runs the constellation search: shows its panel, opens the focus view of a slot and returns to
 * the main sky. Typed text, checked each frame, and picks from the list both end in open(), which
 * takes the slot and the way it was reached. The slot number is the shared key: it selects the
 * camera, animation, information button, rotation script and sky object, so the bound arrays must
 * keep the order of kSearchRows. Back() undoes the view for the first ten slots, and Close() adds
 * the sky view's own return when a focus camera was on. staticInfo() ties the scene's field and
 * operation names to these members.
 */
#include "search/dropdown_filter.hpp"

#include "controls/manager.hpp"
#include "controls/pinch_zoom.hpp"
#include "presentation/auto_rotate.hpp"
#include "sky/camera_lerp.hpp"

namespace asterism {

const ClassSlot<DropdownFilter> DropdownFilter::instance;

namespace {

// Lifts one text column out of kSearchRows at compile time, with element k taken from row k. The
// binding names therefore follow the table when a row is changed or moved.
template <const char* SearchRow::*Column>
constexpr std::array<const char*, kSearchSlots> column() {
    std::array<const char*, kSearchSlots> names{};
    for (int k = 0; k < kSearchSlots; ++k) names[std::size_t(k)] = kSearchRows[std::size_t(k)].*Column;
    return names;
}

constexpr auto kOperationNames = column<&SearchRow::operation>();
constexpr auto kCameraNames = column<&SearchRow::focusCamera>();
constexpr auto kAnimationNames = column<&SearchRow::animation>();

// This order is not the slot order: index 5 is librat, while slot 5 is Cassiopeia. Don't index
// labels by slot. Element 0 must stay sagitext, because sagitext() reads labels[0].
constexpr std::array<const char*, kFirstGroupSlots> kLabelNames{"sagitext", "scort", "ursat",  "leot",   "taurust",
                                                                "librat",   "cygnt", "oriont", "cassit", "corot"};
// Back shows the labels in this order (indices into kLabelNames).
constexpr std::array<int, kFirstGroupSlots> kBackLabelOrder{0, 1, 2, 3, 4, 5, 7, 6, 8, 9};

// Back resets the first ten models in this order (slots), through
// AutoRotate::autorot: sagi, scor, ursa, leo, Cassi, taurus, Libra, Corona,
// Cygnus, orion.
constexpr std::array<int, kFirstGroupSlots> kBackResetSlots{0, 1, 2, 3, 5, 4, 6, 9, 8, 7};

// Must agree with the place of the "scorpius" row in kSearchRows.
constexpr int kScorpiusSlot = 1;


// Passes null on for a missing object, so a caller can hand the result straight to enable().
template <class T>
T* componentOf(Object* o) {
    return o ? o->get<T>() : nullptr;
}

// The scene sets the length of these lists, which may be shorter than the slot count; a slot past
// the end gives null. The fixed arrays need no such check.
template <class T>
T* entry(const std::vector<T*>& list, int k) {
    return k >= 0 && std::size_t(k) < list.size() ? list[std::size_t(k)] : nullptr;
}

void switchToFocusSound(AudioSource* space, AudioSource* focus) {
    if (space) space->stop();
    if (focus) focus->play();
}

}  // namespace

void DropdownFilter::awake() { instance.set(world(), this); }

void DropdownFilter::update() {
    // No guard: the step runs whether or not the search panel is shown. The
    // field is empty after a match, so at most one slot opens per frame.
    if (!mainInput) return;
    // An empty field matches no row, since no form in the table is empty, so idle frames stop here
    // with -1.
    if (int k = matchAcceptedText(mainInput->text); k >= 0) open(k, Way::Typed);
}

// Slot 9 is the last to open as ListFirst, and slot 10 the first as ListSecond.
void DropdownFilter::listOpen(int slot) { open(slot, slot < kFirstGroupSlots ? Way::ListFirst : Way::ListSecond); }

// The three openings in one sequence. What differs:
//   typed:  clears the field first ("insagi3"); "scorpius" switches this
//           controller's own sounds and leaves sagitext; pinch zoom untouched;
//   first:  hides starNews, Menupanel, eventpanel; "insagiupdate" for slot 0;
//           the field stays and is copied to maintext; `scor` leaves
//           sagitext; disables the pinch zoom too;
//   second: clears the field ("insagi3") only when it holds a form of the row;
//           pinch zoom untouched.
// Only the log lines show the order of the steps; it follows each way's own.
void DropdownFilter::open(int k, Way way) {
    // `k` indexes the fixed arrays below without a check, so it must be within 0..31. `sky` may be
    // null, and the steps that need it are then skipped.
    CameraLerp* sky = CameraLerp::instance.get(world());
    // A form left in the field would match again in the next update() and reopen the slot. With
    // slot 10 picked from the list, "Hydra" in the field is cleared, while an unfinished "hyd"
    // stays.
    if (way == Way::Typed || (way == Way::ListSecond && mainInput && matchAcceptedText(mainInput->text) == k)) {
        world().log("insagi3");
        if (mainInput) mainInput->text.clear();
    }
    if (way == Way::ListFirst) {
        setShown(starNews, false);
        setShown(Menupanel, false);
        setShown(eventpanel, false);
        if (sky) switchToFocusSound(sky->spaceAudio, sky->audisource);
        if (k == 0) world().log("insagiupdate");
    }
    if (sky) setShown(sky->backButton(k), true);
    setShown(gyrofalse, false);
    setShown(BackCon, false);
    setShown(searchpanelfalse, false);
    setShown(backbutton, true);
    setShown(I[std::size_t(k)], true);
    // Comes after the clearing above, so a typed opening copies an empty text, while a list pick
    // made with "hyd" in the field copies "hyd".
    if (maintext) maintext->text = mainInput ? mainInput->text : std::string();
    world().log("hi");
    // The first group already switched its sounds above, so both branches leave it out. A typed
    // "scorpius" uses this controller's own pair, and the rest use the sky view's.
    if (way == Way::Typed && k == kScorpiusSlot) switchToFocusSound(spaceAudio, audisource);
    else if (way != Way::ListFirst && sky) switchToFocusSound(sky->spaceAudio, sky->audisource);
    if (k != kScorpiusSlot) setShown(sagitext(), false);
    // The look controller stays off while the focus view is open; Back() turns it on again.
    enable(componentOf<manager>(managerScript), false);
    if (way == Way::ListFirst) enable(componentOf<PinchZoom>(zoomscript), false);
    enable(componentOf<AutoRotate>(entry(autoRotateScript, k)), true);
    setShown(serachButton, false);
    // Hides every sky object first and then shows the chosen one. In the opposite order the loop
    // would hide it again.
    for (Object* skyObject : constilationsHide) {
        world().log("m in sagi loop");
        setShown(skyObject, false);
    }
    setShown(entry(constilationsHide, k), true);
    world().log("m in scor");
    setShown(focusCameras[std::size_t(k)], true);
    enable(animations[std::size_t(k)], true);
}

// Puts the search panel in place of the search button and turns the look controller off. Back()
// reverses both.
void DropdownFilter::SearchFun() {
    setShown(Menuclose, false);
    if (CameraLerp* sky = CameraLerp::instance.get(world())) setShown(sky->Menupanel, false);
    enable(componentOf<manager>(managerScript), false);
    setShown(searchpanelfalse, true);
    setShown(searchfalse, false);
    setShown(gyrofalse, false);
    setShown(backbutton, true);
}

// Buttons, cameras, animations and rotation scripts are reset for slots 0..9 only, but the sky
// objects are shown again over the whole list, because open() hid all of them.
void DropdownFilter::Back() {
    if (CameraLerp* sky = CameraLerp::instance.get(world())) setShown(sky->Menupanel, true);
    for (int k = 0; k < kFirstGroupSlots; ++k) setShown(I[std::size_t(k)], false);
    setShown(backbutton, false);
    setShown(searchfalse, true);
    setShown(gyrofalse, true);
    setShown(searchpanelfalse, false);
    world().log("in back button");
    for (int k = 0; k < kFirstGroupSlots; ++k) {
        setShown(focusCameras[std::size_t(k)], false);
        enable(animations[std::size_t(k)], false);
    }
    for (Object* skyObject : constilationsHide) {
        world().log("m in scor loop");
        setShown(skyObject, true);
    }
    for (int index : kBackLabelOrder) setShown(labels[std::size_t(index)], true);
    enable(componentOf<manager>(managerScript), true);
    enable(componentOf<PinchZoom>(zoomscript), true);
    for (int k = 0; k < kFirstGroupSlots; ++k) enable(componentOf<AutoRotate>(entry(autoRotateScript, k)), false);
    // Before any AutoRotate has run the slot is empty and the resets are skipped.
    if (AutoRotate* rot = AutoRotate::autorot.get(world()))
        for (int slot : kBackResetSlots) rot->resetOrientation(slot);
    setShown(serachButton, true);
    setShown(gyroscopButton, true);
}

// The cameras must be read before Back() runs, since Back() hides those of slots 0..9. With slot 3
// open, a later test would find its camera off and skip the sky view's return.
void DropdownFilter::Close() {
    bool focusShown = false;
    for (Object* cam : focusCameras) focusShown = focusShown || (cam && cam->activeSelf());
    Back();
    if (!focusShown) return;
    if (CameraLerp* sky = CameraLerp::instance.get(world())) sky->Back();
}

// Built once, at the first call. The strings are the names the scene binds by, so their odd
// spellings must stay as they are. The named lists pair element k with array element k, and the
// "I" family counts from 1, so slot 0 is I1. The list operations share one handler that receives
// the slot as a number.
const ClassInfo& DropdownFilter::staticInfo() {
    static const ClassInfo info = ClassBuilder<DropdownFilter>("DropdownFilter")
                                      .field("audisource", &DropdownFilter::audisource)
                                      .field("spaceAudio", &DropdownFilter::spaceAudio)
                                      .field("serachButton", &DropdownFilter::serachButton)
                                      .field("managerScript", &DropdownFilter::managerScript)
                                      .field("zoomscript", &DropdownFilter::zoomscript)
                                      .field("autoRotateScript", &DropdownFilter::autoRotateScript)
                                      .field("constilationsHide", &DropdownFilter::constilationsHide)
                                      .named(kCameraNames, &DropdownFilter::focusCameras)
                                      .named(kAnimationNames, &DropdownFilter::animations)
                                      .family("I", 1, kSearchSlots, &DropdownFilter::I)
                                      .named(kLabelNames, &DropdownFilter::labels)
                                      .field("mainInput", &DropdownFilter::mainInput)
                                      .field("maintext", &DropdownFilter::maintext)
                                      .field("searchpanelfalse", &DropdownFilter::searchpanelfalse)
                                      .field("searchfalse", &DropdownFilter::searchfalse)
                                      .field("gyrofalse", &DropdownFilter::gyrofalse)
                                      .field("BackCon", &DropdownFilter::BackCon)
                                      .field("backbutton", &DropdownFilter::backbutton)
                                      .field("gyroscopButton", &DropdownFilter::gyroscopButton)
                                      .field("Menuclose", &DropdownFilter::Menuclose)
                                      .field("eventpanel", &DropdownFilter::eventpanel)
                                      .field("Menupanel", &DropdownFilter::Menupanel)
                                      .field("starNews", &DropdownFilter::starNews)
                                      .slot("instance", DropdownFilter::instance)
                                      .op("SearchFun", &DropdownFilter::SearchFun)
                                      .op("Back", &DropdownFilter::Back)
                                      .op("Close", &DropdownFilter::Close)
                                      .opNamed(kOperationNames, 0, [](DropdownFilter& d, int slot) { d.listOpen(slot); })
                                      .build();
    return info;
}

}  // namespace asterism
