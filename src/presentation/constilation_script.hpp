// ConstilationScript: what the main sky shows over and around the
// constellation figures.
//
// It sits on the main-sky camera's object. Each frame, in this order:
//   - touch ray: with exactly one touch on the screen, a ray from the scene's
//      main camera through the pointer; a hit on an object tagged " " opens
//      the second view (OnCamera and camera2's object shown);
//   - pointer dolly: with `zooming`, `camera` moves along the pointer ray by
//      zoomSpeed * axis "Vertical" * frame time (scene units);
//   - transparency ladder: from the field of view of the camera on this
//      object, "_transparancy" of ConstillationShader and the alpha of the
//      MakeObjectTransparent material (see kLadder in the .cpp).
// Each physics step the hover ray runs from this object along its forward
// axis: a target named with a number k opens sign k and its figure (the line
// sets under it) is drawn highlighted until the ray rests on another numbered
// target or on nothing, targets tagged
// "sagitarious"/"scorpion" write "_transparancy" from the hit's distance from
// the scene origin, and the object named "water" writes the water material.
//
// Missing bindings are skipped, not followed: the scene is at fault then, and
// small test scenes bind only what they exercise.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/world.hpp"

namespace asterism {

// Reads a scene object's name as a signed 16-bit decimal number: white space
// (tab, line feed, vertical tab, form feed, carriage return, blank) may
// surround it, one '+' or '-' may lead the digits, and nothing else may
// appear. A value outside -32768..32767 is no number. No allocation.
std::optional<std::int16_t> parseInt16(std::string_view text);

class ConstilationScript : public Component {
    ASTERISM_COMPONENT(ConstilationScript)
public:
    // Hover value meaning "the ray hit nothing".
    static constexpr int kNothingHovered = 500;
    // Zero step of the ladder, between f <= 32 (0.004) and f <= 10 (0): below
    // 20 degrees only a few constellations fit the view and the overlay would
    // cover the stars they are made of, so it is switched off there.
    static constexpr float kZeroStepFov = 20.0f;

    std::vector<Object*> constilations;       // signs; index k belongs to the hover target named k
    int hoveringOver = 0;                     // sign the hover ray opened last; kNothingHovered = none
    Material* WaterShader = nullptr;          // "_Shader_Transperancy" driven here
    Material* ConstillationShader = nullptr;  // "_transparancy" driven here
    bool zooming = false;                     // switches the pointer dolly on
    float zoomSpeed = 0;                      // scene units per second per unit of axis "Vertical"
    Camera* camera = nullptr;                 // main sky camera: shown at start, moved by the dolly
    Camera* camera2 = nullptr;                // second view, opened by the touch ray
    Object* OnCamera = nullptr;               // shown with camera2
    std::vector<Object*> lines;               // line figures, shown and hidden together

    static const ClassSlot<ConstilationScript> instance;  // the one created last

    // Shows (true) or hides (false) every entry of `lines`, in list order.
    void LinesMagic(bool linestatus);
    void HideLines() { LinesMagic(false); }
    void VisibleLines() { LinesMagic(true); }
    // Hides every sign, then starts showConstilationSign(j).
    void OpenConsilation(int j);
    // Sets "_transparancy" to 0 and shows sign j at once, waits one frame and
    // ends. A j that is no index of `constilations` shows nothing.
    void showConstilationSign(int j);
    void OnMainCamera();
    // The water fade: 98 writes of 1.006 - i/100 clamped to 0.006, the first
    // at once, each later one at the end of a following frame.
    void ShaderHide();

protected:
    void awake() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;

private:
    void touchRay();
    void pointerDolly();
    void transparencyLadder();
    void hoverRay();
    void hideSigns();
    // The figure under `target` drawn highlighted, the one before not.
    void highlightFigure(Object* target);
    Object* highlighted_ = nullptr;
};

}  // namespace asterism
