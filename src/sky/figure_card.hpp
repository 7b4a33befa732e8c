// The double tap on a constellation figure that has no page of its own (the
// figures of the main sky that are not among the 32 slots): instead of
// nothing happening, a card names the constellation and says a line about
// it, with a control that closes it.
//
// The double tap is the sky view's (CameraLerp): live in the main sky, on
// every frame on which the first touch reports a tap count of 2. The card
// answers once per double tap, and only where the tap's ray hits nothing the
// sky view or another control would take (a slot's sky object, a body, the
// marker): it looks for the figure whose reach holds the tapped direction,
// in the sky's own frame (the `sky` root, which may be turned for a place).
// No colliders are added, so looking and hovering work as before.
//
// The card closes with its control, with the next double tap elsewhere, and
// when the main sky's menu goes (a focus view opens).
#pragma once

#include <string>
#include <vector>

#include "platform/world.hpp"

namespace asterism {

class FigureCard : public Component {
    ASTERISM_COMPONENT(FigureCard)
public:
    Object* sky = nullptr;   // the root the figures' directions are given in
    Object* card = nullptr;  // the card panel, hidden until a figure is tapped
    Label* title = nullptr;  // the constellation's name
    Label* text = nullptr;   // the line about it
    std::vector<std::string> names;
    std::vector<std::string> lines;
    std::vector<float> centres;  // x y z per figure: unit direction in `sky`'s frame
    std::vector<float> reaches;  // degrees from the centre a tap may land
    // Which figure the card shows (-1: none).
    int shown = -1;

    // Hides the card.
    void Close();
    // The figure a direction in `sky`'s frame falls on, or -1.
    int figureAt(Vec3 direction) const;

protected:
    void start() override;
    void update() override;

private:
    void show(int figure);
    bool armed_ = true;  // a tap count of 2 not yet answered
};

}  // namespace asterism
