#include "sky/camera_lerp.hpp"

#include <algorithm>

#include "controls/manager.hpp"
#include "controls/pinch_zoom.hpp"
#include "presentation/auto_rotate.hpp"
#include "presentation/constilation_script.hpp"

namespace asterism {

const ClassSlot<CameraLerp> CameraLerp::instance;

namespace {

const std::vector<std::string> kStateNames{"info", "main"};

// ---- the focus tables, built from the catalogue at compile time ----

enum class TagColumn { A, B };

constexpr FocusRow makeRow(int slot, TagColumn column, bool threeD) {
    const ConstellationSlot& s = kConstellationSlots[std::size_t(slot)];
    FocusRow r;
    r.slot = slot;
    r.infoButton = slot;
    r.camera = indexOf(kFocusCameraNames, column == TagColumn::A ? s.cameraA : s.cameraB);
    r.animation = indexOf(kFocusAnimationNames, column == TagColumn::A ? s.animA : s.animB);
    r.threeD = threeD;
    r.messages = kFocusMessages[std::size_t(slot)];
    return r;
}

constexpr int kTagBRows = kSlotCount - kFirstTagBSlot;

// Tag A of every slot (only "sagi" leaves the 3D-view button hidden), then
// tag B of slots 10..31.
constexpr std::array<CameraLerp::TapRow, kSlotCount + kTagBRows> kTapRows = [] {
    std::array<CameraLerp::TapRow, kSlotCount + kTagBRows> rows{};
    for (int k = 0; k < kSlotCount; ++k)
        rows[std::size_t(k)] = {kConstellationSlots[std::size_t(k)].tagA, makeRow(k, TagColumn::A, k != 0)};
    for (int k = kFirstTagBSlot; k < kSlotCount; ++k)
        rows[std::size_t(kSlotCount + k - kFirstTagBSlot)] = {kConstellationSlots[std::size_t(k)].tagB,
                                                              makeRow(k, TagColumn::B, true)};
    return rows;
}();
static_assert(kTapRows.size() == 54);

// C1, c2..c32: the tag A row of the slot, always with the 3D-view button.
constexpr std::array<FocusRow, kSlotCount> kButtonRows = [] {
    std::array<FocusRow, kSlotCount> rows{};
    for (int k = 0; k < kSlotCount; ++k) rows[std::size_t(k)] = makeRow(k, TagColumn::A, true);
    return rows;
}();

// The second focus operations: tag A camera and animation, InformationButton.
constexpr std::array<FocusRow, kLabelledSlots> kSecondRows = [] {
    std::array<FocusRow, kLabelledSlots> rows{};
    for (int k = 0; k < kLabelledSlots; ++k) {
        FocusRow r = makeRow(k, TagColumn::A, false);
        r.infoButton = 0;
        r.messages = kSecondFocusMessages[std::size_t(k)];
        rows[std::size_t(k)] = r;
    }
    return rows;
}();

// Slot -> index of its label / auto-rotation object in declared order.
constexpr std::array<int, kLabelledSlots> kSlotLabel = [] {
    std::array<int, kLabelledSlots> m{};
    for (int k = 0; k < kLabelledSlots; ++k)
        m[std::size_t(k)] = indexOf(kSkyLabelNames, kConstellationSlots[std::size_t(k)].label);
    return m;
}();
constexpr std::array<int, kLabelledSlots> kSlotRotateObject = [] {
    std::array<int, kLabelledSlots> m{};
    for (int k = 0; k < kLabelledSlots; ++k)
        m[std::size_t(k)] = indexOf(kRotateObjectNames, kAutoRotationObjects[std::size_t(k)]);
    return m;
}();

// Per slot: the tag A and tag B cameras and animations as field indices.
struct SlotFields {
    int cameraA, animA, cameraB, animB;
};
constexpr std::array<SlotFields, kSlotCount> kSlotFields = [] {
    std::array<SlotFields, kSlotCount> m{};
    for (int k = 0; k < kSlotCount; ++k) {
        const ConstellationSlot& s = kConstellationSlots[std::size_t(k)];
        m[std::size_t(k)] = {indexOf(kFocusCameraNames, s.cameraA), indexOf(kFocusAnimationNames, s.animA),
                             indexOf(kFocusCameraNames, s.cameraB), indexOf(kFocusAnimationNames, s.animB)};
    }
    return m;
}();

// Every name in the catalogue resolves to a field, and the tables agree.
constexpr bool tablesConsistent() {
    for (int k = 0; k < kSlotCount; ++k) {
        const ConstellationSlot& s = kConstellationSlots[std::size_t(k)];
        if ((s.cameraA != nullptr) != (indexOf(kFocusCameraNames, s.cameraA) >= 0)) return false;
        if ((s.cameraB != nullptr) != (indexOf(kFocusCameraNames, s.cameraB) >= 0)) return false;
        if ((s.animA != nullptr) != (indexOf(kFocusAnimationNames, s.animA) >= 0)) return false;
        if ((s.animB != nullptr) != (indexOf(kFocusAnimationNames, s.animB) >= 0)) return false;
        if ((k < kFirstTagBSlot) != (s.tagB == nullptr)) return false;
        if ((k < kLabelledSlots) != (s.label != nullptr)) return false;
    }
    for (int k = 0; k < kLabelledSlots; ++k)
        if (kSlotLabel[std::size_t(k)] < 0 || kSlotRotateObject[std::size_t(k)] < 0) return false;
    return true;
}
static_assert(tablesConsistent(), "constellation catalogue names a binding CameraLerp does not have");

inline Object* entry(const std::vector<Object*>& v, int k) {
    return k >= 0 && std::size_t(k) < v.size() ? v[std::size_t(k)] : nullptr;
}
template <class T, std::size_t N>
inline T entry(const std::array<T, N>& v, int k) {
    return k >= 0 && std::size_t(k) < N ? v[std::size_t(k)] : nullptr;
}

void focusButtonOp(CameraLerp& c, int slot) { c.focusButton(slot); }
void secondFocusOp(CameraLerp& c, int slot) { c.secondFocus(slot); }
void autoRotationOp(CameraLerp& c, int slot) { c.autoRotation(slot); }
void openInformationOp(CameraLerp& c, int slot) { c.openInformation(slot); }
void openMythOp(CameraLerp& c, int slot) { c.openMyth(slot); }
void closePanelsOp(CameraLerp& c, int slot) { c.closePanels(slot, false); }
void closePanelsSharedOp(CameraLerp& c, int slot) { c.closePanels(slot, true); }

}  // namespace

const std::array<CameraLerp::TapRow, 54>& CameraLerp::tapRows() { return kTapRows; }

const ClassInfo& CameraLerp::staticInfo() {
    static const ClassInfo info = [] {
        ClassBuilder<CameraLerp> b("CameraLerp");
        b.field("FOVS", &CameraLerp::FOVS)
            .field("camera", &CameraLerp::camera, false)
            .field("FOVpos", &CameraLerp::FOVpos, false)
            .field("speed", &CameraLerp::speed)
            .field("zoomIn", &CameraLerp::zoomIn)
            .field("zoomOut", &CameraLerp::zoomOut)
            .field("Menupanel", &CameraLerp::Menupanel)
            .field("audisource", &CameraLerp::audisource)
            .field("spaceAudio", &CameraLerp::spaceAudio)
            .field("threeDViewButton", &CameraLerp::threeDViewButton)
            .field("searchOpen", &CameraLerp::searchOpen)
            .field("searchClose", &CameraLerp::searchClose)
            .family(kBackButtons, &CameraLerp::backButtons)
            .family(kInfoButtons, &CameraLerp::infoButtons)
            .field("gyroscopButton", &CameraLerp::gyroscopButton)
            .field("Lines", &CameraLerp::Lines)
            .field("Lines2", &CameraLerp::Lines2)
            .named(kFocusCameraNames, &CameraLerp::focusCameras)
            .family(kInfoPanels, &CameraLerp::infoPanels)
            .family(kMythPanels, &CameraLerp::mythPanels)
            .field("serachButton", &CameraLerp::serachButton)
            .field("ConstillationPanel", &CameraLerp::ConstillationPanel)
            .field("managerScript", &CameraLerp::managerScript)
            .field("autoRotateScript", &CameraLerp::autoRotateScript)
            .field("zoomscript", &CameraLerp::zoomscript)
            .field("constilationsHide", &CameraLerp::constilationsHide)
            .named(kSkyLabelNames, &CameraLerp::labels)
            .field("SearchPanel", &CameraLerp::SearchPanel)
            .field("url", &CameraLerp::url)
            .named(kFocusAnimationNames, &CameraLerp::focusAnimations)
            .named(kRotateObjectNames, &CameraLerp::rotateObjects)
            .family(kTwinkles, &CameraLerp::con)
            .family(kTwinkleAnimations, &CameraLerp::a, false)
            .enumField("CurrentState", &CameraLerp::CurrentState, kStateNames, false)
            .field("backissuebutton", &CameraLerp::backissuebutton)
            .slot("instance", CameraLerp::instance)
            // Operations bound to controls, and the internal steps skysim calls.
            .op("Back", &CameraLerp::Back)
            .op("Back2", &CameraLerp::Back2)
            .op("BackButtonIssue", &CameraLerp::BackButtonIssue)
            .op("searchButton", &CameraLerp::searchButton)
            .op("LoadProLevel", &CameraLerp::LoadProLevel)
            .op("Open", &CameraLerp::Open)
            .op("ThreeDimantion", &CameraLerp::ThreeDimantion)
            .op("Zoomin", &CameraLerp::Zoomin)
            .op("Zoomout", &CameraLerp::Zoomout)
            // Focus: C1, c2..c32; the second focus and auto-rotation operations.
            .opFamily(kFocusOps, focusButtonOp)
            .opNamed(kSecondFocusOps, 0, secondFocusOp)
            .opNamed(kAutoRotationOps, 0, autoRotationOp)
            // The 140 panel operations.
            .opFamily(kOpenInformationOps, openInformationOp)
            .opFamily(kOpenInformationSecondOps, openInformationOp)
            .opFamily(kOpenMythOps, openMythOp)
            .opFamily(kClosePanelsOps, closePanelsOp)
            .opFamily(kClosePanelsSharedOps, closePanelsSharedOp);
        return b.build();
    }();
    return info;
}

// ---- lifecycle ----

void CameraLerp::awake() {
    instance.set(world(), this);
    if (spaceAudio) spaceAudio->play();
}

void CameraLerp::start() {
    for (std::size_t n = 0; n < con.size(); ++n) a[n] = con[n] ? con[n]->get<Animation>() : nullptr;
    camera = object().get<Camera>();
}

void CameraLerp::update() {
    for (Animation* anim : a) enable(anim, true);
    if (CurrentState == state::main) {
        const Input& in = world().input();
        if (in.touchCount() > 0 && in.touch(0).tapCount == 2) doubleTapSelection();
    }
    easeFieldOfView();
}

// ---- field of view ----

void CameraLerp::Zoomin() {
    const int last = std::max(int(FOVS.size()) - 1, 0);
    FOVpos = std::min(FOVpos + 1, last);
    zoomIn = true;
}

void CameraLerp::Zoomout() {
    FOVpos = std::max(FOVpos - 1, 0);
    zoomOut = true;
}

void CameraLerp::easeStep(float target) {
    const float f = camera->fieldOfView;
    const float dt = world().deltaTime();
    camera->fieldOfView = f + (target - f) * clamp01(speed * dt);
}

void CameraLerp::easeFieldOfView() {
    if (!camera || FOVS.empty() || (!zoomIn && !zoomOut)) return;
    // FOVpos stays inside FOVS through Zoomin/Zoomout; a list shortened since
    // then is read at its last step rather than past its end.
    const float target = FOVS[std::size_t(std::clamp(FOVpos, 0, int(FOVS.size()) - 1))];
    if (zoomIn) {
        easeStep(target);
        if (approximately(target, camera->fieldOfView)) zoomIn = false;
    }
    if (zoomOut) easeStep(target);
}

// ---- focus ----

void CameraLerp::setLookControls(bool on) {
    if (managerScript) enable(managerScript->get<manager>(), on);
    if (zoomscript) enable(zoomscript->get<PinchZoom>(), on);
}

void CameraLerp::focus(const FocusRow& row, bool secondVariant) {
    const int k = row.slot;
    hide(Menupanel);
    if (!secondVariant) {
        // The focus sound instead of the sky's; the slot's label goes; the
        // look controls stop and the model turns.
        if (spaceAudio) spaceAudio->stop();
        if (audisource) audisource->play();
        if (k < kLabelledSlots) hide(labels[std::size_t(kSlotLabel[std::size_t(k)])]);
        setLookControls(false);
        if (Object* host = entry(autoRotateScript, k)) enable(host->get<AutoRotate>(), true);
    }
    // The list and its button go (the second variant takes the other figures too).
    hide(ConstillationPanel);
    hide(serachButton);
    if (secondVariant) {
        hide(Lines);
        hide(Lines2);
    }
    // The focus loop: every sky object goes, then the slot's comes back.
    for (Object* o : constilationsHide) {
        hide(o);
        world().log(row.messages.loop);
    }
    show(entry(constilationsHide, k));
    world().log(row.messages.closing);
    // The focus view's buttons instead of the gyroscope's.
    show(BackButton());
    show(entry(infoButtons, row.infoButton));
    if (!secondVariant && row.threeD) show(threeDViewButton);
    hide(gyroscopButton);
    // The slot's camera and its animation.
    show(entry(focusCameras, row.camera));
    enable(entry(focusAnimations, row.animation), true);
}

void CameraLerp::focusButton(int slot) {
    if (slot >= 0 && slot < kSlotCount) focus(kButtonRows[std::size_t(slot)], false);
}

void CameraLerp::secondFocus(int slot) {
    if (slot >= 0 && slot < kLabelledSlots) focus(kSecondRows[std::size_t(slot)], true);
}

void CameraLerp::autoRotation(int slot) {
    if (slot < 0 || slot >= kLabelledSlots) return;
    if (Object* o = rotateObjects[std::size_t(kSlotRotateObject[std::size_t(slot)])]) enable(o->get<AutoRotate>(), true);
}

void CameraLerp::doubleTapSelection() {
    world().log("Double Touch");
    Camera* main = world().mainCamera();
    if (!main) return;
    std::optional<RaycastHit> hit = world().raycast(main->screenPointToRay(world().input().pointer()));
    if (!hit || !hit->object) return;
    const std::string& tag = hit->object->tag();
    for (const TapRow& r : kTapRows) {
        if (tag == r.tag) {
            focus(r.row, false);
            return;  // tags are distinct: at most one row matches
        }
    }
}

bool CameraLerp::inFocusView() const {
    return std::any_of(backButtons.begin(), backButtons.end(), [](const Object* b) { return b && b->live(); });
}

int CameraLerp::focusedSlot() const {
    if (!inFocusView()) return -1;
    int slot = -1;
    for (std::size_t k = 0; k < constilationsHide.size(); ++k) {
        if (!constilationsHide[k] || !constilationsHide[k]->activeSelf()) continue;
        if (slot >= 0) return -1;
        slot = int(k);
    }
    return slot;
}

// ---- return to the main sky ----

void CameraLerp::showAllSkyObjects() {
    for (Object* o : constilationsHide) {
        show(o);
        world().log("m in scor loop");
    }
}

void CameraLerp::setAutoRotate(int first, int last, bool on) {
    for (int k = first; k <= last; ++k)
        if (Object* host = entry(autoRotateScript, k)) enable(host->get<AutoRotate>(), on);
}

void CameraLerp::resetOrientations(int first, int last) {
    // Before any AutoRotate has run the slot is empty and the resets are skipped.
    AutoRotate* r = AutoRotate::autorot.get(world());
    if (!r) return;
    for (int k = first; k <= last; ++k) r->resetOrientation(k);
}

void CameraLerp::showLinesFigures() {
    if (ConstilationScript* s = ConstilationScript::instance.get(world())) s->VisibleLines();
}

void CameraLerp::hideFocusCamerasA() {
    for (const SlotFields& f : kSlotFields) {
        hide(entry(focusCameras, f.cameraA));
        enable(entry(focusAnimations, f.animA), false);
    }
}

void CameraLerp::hideFocusCamerasB() {
    for (int k = kFirstTagBSlot; k < kSlotCount; ++k) {
        const SlotFields& f = kSlotFields[std::size_t(k)];
        hide(entry(focusCameras, f.cameraB));
        enable(entry(focusAnimations, f.animB), false);
    }
}

void CameraLerp::playSkySound() {
    if (spaceAudio) spaceAudio->play();
    if (audisource) audisource->stop();
}

void CameraLerp::Back() {
    // The main sky's panels, sky objects, labels and sound.
    hide(SearchPanel);
    show(Menupanel);
    showAllSkyObjects();
    for (Object* l : labels) show(l);
    playSkySound();
    // The look controls again; every model stops and gets its orientation back.
    setLookControls(true);
    setAutoRotate(0, kSlotCount - 1, false);
    resetOrientations(0, kSlotCount - 1);
    // The list's button, the overlay's figures; no focus camera.
    show(serachButton);
    hide(ConstillationPanel);
    // Nothing of the focus view stays on the main sky: its 3D button goes,
    // and the search toggle is back on "Search".
    hide(threeDViewButton);
    hide(searchClose);
    show(searchOpen);
    showLinesFigures();
    hideFocusCamerasA();
    // FOVpos steps back (the easing Zoomout starts is cleared again below);
    // the focus buttons give way to the gyroscope's and the other figures.
    Zoomout();
    for (Object* i : infoButtons) hide(i);
    // The focus view's texts go with it: an information or myth page left
    // open would otherwise stay over the main sky.
    for (Object* p : infoPanels) hide(p);
    for (Object* p : mythPanels) hide(p);
    show(gyroscopButton);
    show(Lines);
    show(Lines2);
    zoomOut = false;
    // BackLayback: the double tap works again half a second later.
    startRoutine([this, waited = false]() mutable -> Wait {
        if (!waited) {
            waited = true;
            return Wait::forSeconds(0.5);
        }
        CurrentState = state::main;
        return Wait::done();
    });
    Back2();
}

void CameraLerp::Back2() {
    show(Menupanel);
    showAllSkyObjects();
    playSkySound();
    hideFocusCamerasB();
    setLookControls(true);
    show(serachButton);
    hide(ConstillationPanel);
    for (Object* b : backButtons) hide(b);
    show(gyroscopButton);
    for (Object* i : infoButtons) hide(i);
    setAutoRotate(kFirstTagBSlot, kSlotCount - 1, false);
    resetOrientations(kFirstTagBSlot, kSlotCount - 1);
}

// ---- other operations ----

void CameraLerp::searchButton() {
    hide(serachButton);
    show(ConstillationPanel);
}

void CameraLerp::BackButtonIssue() {
    hide(backissuebutton);
    world().log("inbackbuttonissue");
}

void CameraLerp::LoadProLevel() { world().requestLoad(1); }

void CameraLerp::Open() { world().openUrl(url); }

// ---- information and myth panels ----

void CameraLerp::openInformation(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    const auto k = std::size_t(slot);
    hide(serachButton);
    show(infoPanels[k]);
    hide(backButtons[k]);
    hide(infoButtons[k]);
}

void CameraLerp::openMyth(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    const auto k = std::size_t(slot);
    show(mythPanels[k]);
    hide(backButtons[k]);
    hide(infoButtons[k]);
}

void CameraLerp::closePanels(int slot, bool sharedBack) {
    if (slot < 0 || slot >= kSlotCount) return;
    const auto k = std::size_t(slot);
    if (slot == 0) {
        // BackInformation has an order of its own.
        show(BackButton());
        show(InformationButton());
        hide(infoPanels[0]);
        hide(mythPanels[0]);
        return;
    }
    hide(mythPanels[k]);
    show(sharedBack ? BackButton() : backButtons[k]);
    show(infoButtons[k]);
    hide(infoPanels[k]);
}

}  // namespace asterism
