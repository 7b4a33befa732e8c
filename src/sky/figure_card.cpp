#include "sky/figure_card.hpp"

#include <cmath>

#include "sky/camera_lerp.hpp"

namespace asterism {

const ClassInfo& FigureCard::staticInfo() {
    static const ClassInfo info = ClassBuilder<FigureCard>("FigureCard")
                                      .field("sky", &FigureCard::sky)
                                      .field("card", &FigureCard::card)
                                      .field("title", &FigureCard::title)
                                      .field("text", &FigureCard::text)
                                      .field("names", &FigureCard::names)
                                      .field("lines", &FigureCard::lines)
                                      .field("centres", &FigureCard::centres)
                                      .field("reaches", &FigureCard::reaches)
                                      .field("shown", &FigureCard::shown, /*sceneSettable=*/false)
                                      .op("Close", &FigureCard::Close)
                                      .build();
    return info;
}

void FigureCard::start() {
    if (card) card->setActive(false);
    shown = -1;
}

int FigureCard::figureAt(Vec3 d) const {
    constexpr float kDeg = 0.017453292f;
    const float len = d.length();
    if (!(len > 0)) return -1;
    d = d / len;
    int best = -1;
    float bestShare = 0;
    const std::size_t n = std::min({names.size(), centres.size() / 3, reaches.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 c{centres[3 * i], centres[3 * i + 1], centres[3 * i + 2]};
        const float reach = reaches[i];
        const float cosine = dot(c, d);
        if (!(reach > 0) || cosine < std::cos(reach * kDeg)) continue;
        // Where reaches overlap, the figure the tap lies deepest in.
        const float share = std::acos(std::fmin(1.0f, cosine)) / (reach * kDeg);
        if (best < 0 || share < bestShare) {
            best = int(i);
            bestShare = share;
        }
    }
    return best;
}

void FigureCard::show(int figure) {
    shown = figure;
    if (figure < 0) {
        if (card) card->setActive(false);
        return;
    }
    if (title) title->text = names[std::size_t(figure)];
    if (text) text->text = std::size_t(figure) < lines.size() ? lines[std::size_t(figure)] : std::string();
    if (card) card->setActive(true);
}

void FigureCard::Close() { show(-1); }

void FigureCard::update() {
    CameraLerp* view = CameraLerp::instance.get(world());
    // Only over the main sky: a focus view (its menu hidden) closes the card.
    const bool mainSky = view && view->Menupanel && view->Menupanel->live();
    if (!mainSky) {
        if (shown >= 0) show(-1);
        armed_ = true;
        return;
    }
    const Input& in = world().input();
    if (in.touchCount() == 0 || in.touch(0).tapCount != 2) {
        armed_ = true;
        return;
    }
    if (!armed_ || view->CurrentState != CameraLerp::state::main) return;
    armed_ = false;
    Camera* camera = world().mainCamera();
    if (!camera || !sky) return;
    const Ray ray = camera->screenPointToRay(in.pointer());
    // Something of its own under the tap: the sky view (or its owner) takes it.
    if (world().raycast(ray)) {
        if (shown >= 0) show(-1);
        return;
    }
    show(figureAt(rotate(inverse(sky->rotation()), ray.direction)));
}

}  // namespace asterism
