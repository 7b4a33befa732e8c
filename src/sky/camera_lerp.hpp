// CameraLerp: the sky view controller on the main-sky camera.
//
// It switches the screen between the main sky and the focus view of one
// constellation slot by showing and hiding scene objects, enabling and
// disabling components and switching the two sounds; it returns to the main
// sky (Back, Back2), eases the camera's field of view toward FOVS[FOVpos], and
// runs the double-tap selection in its per-frame step.
//
// Per frame, in this order: enable a1..a22; with CurrentState main, at least
// one touch and a tap count of 2 on the first touch, the double-tap selection;
// the field-of-view easing. With no touch the step reads the touch count and
// nothing else from the input, and allocates nothing.
//
// Focus steps, one routine for every focus path (double tap, C1/c2..c32, the
// second focus operations), parameterised by a row of the tables in the .cpp:
// slot, information button, camera, animation, whether the 3D-view button is
// shown, and the loop/closing log lines.
//
// Unbound references are skipped rather than followed, and slot arrays shorter
// than 32 entries are read only where they have entries: a scene that misses a
// binding shows less, it never crashes the app.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/world.hpp"
#include "sky/constellation_catalogue.hpp"

namespace asterism {

// The focus cameras in their declared order (field names).
inline constexpr std::array<const char*, 34> kFocusCameraNames{
    "sagiCam",     "scorMainCam", "ursaMCam",    "leoMCam",     "taursMCam",    "cassopiaMCam",      "libraMCam",
    "orionMCam",   "CoronaMCam",  "cygunsMcam",  "hydraCam",    "lynxCam",      "camelopardalisCam", "cephesCam",
    "sculptorCam", "lepusCam",    "herculesCam", "persecusCam", "andromedaCam", "columbaCam",        "vigroCam",
    "piscesCam",   "geminiCam",   "CruxCam",     "pictorCam",   "pyxisCam",     "BootesCam",         "MonocerosCam",
    "DracoCam",    "CraterCam",   "auigaCam",    "ophichusCam", "araCam",       "CancerCam"};
// The focus animation components in their declared order.
inline constexpr std::array<const char*, 32> kFocusAnimationNames{
    "sagiAnimator", "scorAnimator",   "ursaAnim",       "leoAnim",      "taursAnim",     "cassaopiaAnim",      "libraAnim",
    "orionAnim",    "coronaAnimator", "cygunsAnimator", "hydraAnim",    "lynxAnim",      "camelopardalisAnim", "cephesAnim",
    "sculptorAnim", "lepusAnim",      "herculesAnim",   "persecusAnim", "andromedaAnim", "columbaAnim",        "vigroAnim",
    "geminiAnim",   "CruxAnim",       "pyxisAnim",      "BootesAinm",   "MonocerosAinm", "DracoAinm",          "CraterAnim",
    "auigaAnim",    "ophichusAnim",   "araAnim",        "CancerAnim"};
// The class declares the labels and the auto-rotation objects of slots 0..9
// in orders of its own, not slot order; these list the slots in that order,
// and the names come from the catalogue.
inline constexpr std::array<int, kLabelledSlots> kSkyLabelOrder{0, 1, 2, 3, 4, 6, 8, 7, 5, 9};
inline constexpr std::array<int, kLabelledSlots> kRotateObjectOrder{0, 1, 2, 4, 3, 5, 6, 7, 9, 8};
// The labels in their declared order.
inline constexpr std::array<const char*, kLabelledSlots> kSkyLabelNames = [] {
    std::array<const char*, kLabelledSlots> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kConstellationSlots[std::size_t(kSkyLabelOrder[i])].label;
    return names;
}();
// The auto-rotation objects in their declared order.
inline constexpr std::array<const char*, kLabelledSlots> kRotateObjectNames = [] {
    std::array<const char*, kLabelledSlots> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kAutoRotationObjects[std::size_t(kRotateObjectOrder[i])];
    return names;
}();
inline constexpr int kTwinkleCount = 22;  // con1..con22, a1..a22

// A row of the focus tables: everything a focus path varies.
struct FocusRow {
    int slot = 0;
    int infoButton = 0;  // slot whose information button the focus view shows (0 = InformationButton)
    int camera = -1;     // index into kFocusCameraNames, -1 for none
    int animation = -1;  // index into kFocusAnimationNames, -1 for none
    bool threeD = true;  // the focus view shows threeDViewButton
    FocusMessages messages{};
};

class CameraLerp : public Component {
    ASTERISM_COMPONENT(CameraLerp)
public:
    enum class state : int { info = 0, main = 1 };

    std::vector<float> FOVS{60, 15};  // field-of-view steps, degrees
    Camera* camera = nullptr;         // the camera on this object, taken before the first frame
    int FOVpos = 0;                   // index of the current step in FOVS
    float speed = 2;                  // easing rate, per second
    bool zoomIn = false;              // an easing toward FOVS[FOVpos] that stops when reached
    bool zoomOut = false;             // an easing that runs until Back clears it
    Object* Menupanel = nullptr;
    AudioSource* audisource = nullptr;  // sound of the focus view
    AudioSource* spaceAudio = nullptr;  // sound of the main sky
    Object* threeDViewButton = nullptr;
    std::array<Object*, kSlotCount> backButtons{};  // BackButton, b2..b32
    std::array<Object*, kSlotCount> infoButtons{};  // InformationButton, info2..info32
    Object* gyroscopButton = nullptr;
    Object* Lines = nullptr;
    Object* Lines2 = nullptr;
    std::array<Object*, kFocusCameraNames.size()> focusCameras{};  // by kFocusCameraNames
    std::array<Object*, kSlotCount> infoPanels{};                  // panle, p2..p32
    std::array<Object*, kSlotCount> mythPanels{};                  // myth, mp2..mp32
    Object* serachButton = nullptr;
    Object* ConstillationPanel = nullptr;
    Object* managerScript = nullptr;               // carries the look controller `manager`
    std::vector<Object*> autoRotateScript;         // rotation host of each slot (32)
    Object* zoomscript = nullptr;                  // carries `PinchZoom`
    std::vector<Object*> constilationsHide;        // sky object of each slot (32)
    std::array<Object*, kLabelledSlots> labels{};  // by kSkyLabelNames
    Object* SearchPanel = nullptr;
    std::string url;
    std::array<Animation*, kFocusAnimationNames.size()> focusAnimations{};  // by kFocusAnimationNames
    std::array<Object*, kLabelledSlots> rotateObjects{};                    // by kRotateObjectNames
    std::array<Object*, kTwinkleCount> con{};                               // con1..con22
    std::array<Animation*, kTwinkleCount> a{};  // a1..a22: their animations, taken before the first frame
    state CurrentState = state::main;
    Object* backissuebutton = nullptr;
    // The search's toggle (its "Search" and "Close search" buttons): leaving
    // a focus view the search opened leaves the search too.
    Object* searchOpen = nullptr;
    Object* searchClose = nullptr;

    static const ClassSlot<CameraLerp> instance;  // set at creation

    // The slot families' names; the class table declares them from these.
    static constexpr SlotNames kBackButtons{"BackButton", "b", 1, kSlotCount};
    static constexpr SlotNames kInfoButtons{"InformationButton", "info", 1, kSlotCount};
    static constexpr SlotNames kInfoPanels{"panle", "p", 1, kSlotCount};
    static constexpr SlotNames kMythPanels{"myth", "mp", 1, kSlotCount};
    static constexpr SlotNames kTwinkles{nullptr, "con", 0, kTwinkleCount};
    static constexpr SlotNames kTwinkleAnimations{nullptr, "a", 0, kTwinkleCount};
    static constexpr SlotNames kFocusOps{"C1", "c", 1, kSlotCount};
    static constexpr SlotNames kOpenInformationOps{"Information", "I", 1, kSlotCount};
    static constexpr SlotNames kOpenInformationSecondOps{nullptr, "UI", kFirstTagBSlot, kSlotCount};
    static constexpr SlotNames kOpenMythOps{"MythButton", "m", 1, kSlotCount};
    static constexpr SlotNames kClosePanelsOps{"BackInformation", "BackI", 1, kSlotCount};
    // Slots 10..31's second closing binding, which shows the shared BackButton.
    static constexpr SlotNames kClosePanelsSharedOps{nullptr, "bBackI", kFirstTagBSlot, kSlotCount};

    // Slot 0's own names for the slot families.
    Object* BackButton() const { return backButtons[0]; }
    Object* InformationButton() const { return infoButtons[0]; }
    // The back button of a slot (BackButton for 0, b<k+1> otherwise).
    Object* backButton(int slot) const { return slot >= 0 && slot < kSlotCount ? backButtons[std::size_t(slot)] : nullptr; }

    // Operations bound to controls.
    void Back();
    void Back2();
    void BackButtonIssue();
    void searchButton();
    void LoadProLevel();
    void Open();
    void ThreeDimantion() {}
    // Field-of-view steps (only Back performs Zoomout).
    void Zoomin();
    void Zoomout();

    // Focus paths.
    void focusButton(int slot);   // C1, c2..c32
    void secondFocus(int slot);   // SagiButoonFun .. CronaButtonFun (slots 0..9)
    void autoRotation(int slot);  // AutoRotationSagi .. AutoRotationCorona (slots 0..9)
    // Runs the full (or second) variant of the focus steps for a row.
    void focus(const FocusRow& row, bool secondVariant);
    // The double-tap selection: "Double Touch", a ray through the pointer, the
    // tag of the hit looked up in the 54-row table.
    void doubleTapSelection();

    // Panel families (slot 0 = Information, MythButton, BackInformation).
    void openInformation(int slot);  // Information, I2..I32, UI11..UI32
    void openMyth(int slot);         // MythButton, m2..m32
    // BackInformation, BackI2..BackI32; with sharedBack, bBackI11..bBackI32.
    void closePanels(int slot, bool sharedBack);

    // Which view the screen shows, read from what the focus steps showed
    // (the view is not stored): a focus view while one of the back buttons
    // is shown, since every focus path shows one and Back2 hides them all.
    bool inFocusView() const;
    // The slot in focus: in a focus view, the one sky object left shown;
    // -1 on the main sky or where no single one is.
    int focusedSlot() const;

    // The double-tap table: 32 tag A rows in slot order, then 22 tag B rows.
    struct TapRow {
        const char* tag;
        FocusRow row;
    };
    static const std::array<TapRow, 54>& tapRows();

protected:
    void awake() override;
    void start() override;
    void update() override;

private:
    void easeFieldOfView();
    void easeStep(float target);
    void setLookControls(bool on);
    void setAutoRotate(int first, int last, bool on);
    void showAllSkyObjects();
    void resetOrientations(int first, int last);
    void showLinesFigures();
    void playSkySound();       // the main sky's sound instead of the focus view's
    void hideFocusCamerasA();  // every slot's tag A camera and animation off
    void hideFocusCamerasB();  // slots 10..31's tag B cameras and animations off
};

}  // namespace asterism
