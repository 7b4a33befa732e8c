#include "presentation/constilation_script.hpp"

#include <array>
#include <limits>

#include "platform/kinds.hpp"
#include "presentation/make_object_transparent.hpp"

namespace asterism {

const ClassSlot<ConstilationScript> ConstilationScript::instance;

std::optional<std::int16_t> parseInt16(std::string_view text) {
    auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t i = 0, n = text.size();
    while (i < n && white(text[i])) ++i;
    while (n > i && white(text[n - 1])) --n;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n) return std::nullopt;
    // Accumulate the magnitude with a ceiling so that any number of digits is
    // read without overflow; 32768 is the largest magnitude that can fit.
    std::int32_t magnitude = 0;
    for (; i < n; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 32768) return std::nullopt;
    }
    std::int32_t v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    return static_cast<std::int16_t>(v);
}

namespace {

enum class LadderCall : std::uint8_t { None, Hower, Hower2 };

struct LadderStep {
    float fov;        // the step holds for f <= fov (the first: f > fov)
    LadderCall call;  // on MakeObjectTransparent::instance
    float value;      // "_transparancy" of ConstillationShader
};

// Evaluated top to bottom every frame; every step that holds writes, so the
// last holding step's value is the one drawn. The first step (f > 60) and
// the second (f <= 60) together hold for every field of view.
constexpr std::array<LadderStep, 13> kLadder{{
    {60, LadderCall::Hower2, 0.115f},  // the first step tests f > 60
    {60, LadderCall::Hower2, 0.115f},
    {56, LadderCall::Hower2, 0.1f},
    {50, LadderCall::Hower2, 0.07f},
    {46, LadderCall::Hower2, 0.04f},
    {42, LadderCall::Hower, 0.02f},
    {38, LadderCall::None, 0.01f},
    {36, LadderCall::None, 0.008f},
    {34, LadderCall::None, 0.006f},
    {32, LadderCall::None, 0.004f},
    {ConstilationScript::kZeroStepFov, LadderCall::None, 0.0f},
    {10, LadderCall::None, 0.0f},
    {2, LadderCall::None, 0.0f},
}};
static_assert(ConstilationScript::kZeroStepFov > 10 && ConstilationScript::kZeroStepFov < 32);

int transparancyId() {
    static const int id = Material::propertyId("_transparancy");
    return id;
}

int waterId() {
    static const int id = Material::propertyId("_Shader_Transperancy");
    return id;
}

constexpr float kWaterCeiling = 0.006f;
constexpr int kWaterFadeSteps = 98;  // i = 0..97


}  // namespace

void ConstilationScript::awake() {
    instance.set(world(), this);
    setShown(OnCamera, false);
}

void ConstilationScript::start() {
    setShown(camera, true);
    setShown(camera2, false);
    ShaderHide();
}

void ConstilationScript::update() {
    touchRay();
    pointerDolly();
    transparencyLadder();
}

void ConstilationScript::fixedUpdate() { hoverRay(); }

void ConstilationScript::touchRay() {
    const Input& in = world().input();
    if (in.touchCount() != 1) return;
    Camera* main = world().mainCamera();
    if (!main) return;
    auto hit = world().raycast(main->screenPointToRay(in.pointer()));
    if (!hit || hit->object->tag() != " ") return;
    setShown(OnCamera, true);
    setShown(camera2, true);
    world().log("Pressed left click.");
}

void ConstilationScript::pointerDolly() {
    if (!zooming || !camera) return;
    Ray r = camera->screenPointToRay(world().input().pointer());
    float step = zoomSpeed * world().input().axis(Axis::Vertical) * world().deltaTime();
    Object& o = camera->object();
    o.setPosition(o.position() + r.direction * step);
}

void ConstilationScript::transparencyLadder() {
    Camera* own = object().get<Camera>();
    if (!own) return;
    const float f = own->fieldOfView;
    MakeObjectTransparent* fade = MakeObjectTransparent::instance.get(world());
    for (std::size_t s = 0; s < kLadder.size(); ++s) {
        const LadderStep& step = kLadder[s];
        bool holds = s == 0 ? f > step.fov : f <= step.fov;
        if (!holds) continue;
        if (fade) {
            if (step.call == LadderCall::Hower) fade->hower();
            else if (step.call == LadderCall::Hower2) fade->hower2();
        }
        if (ConstillationShader) ConstillationShader->setFloat(transparancyId(), step.value);
    }
}

void ConstilationScript::hideSigns() {
    for (Object* sign : constilations) setShown(sign, false);
}

void ConstilationScript::hoverRay() {
    Object& self = object();
    auto hit = world().raycast(Ray{self.position(), self.forward()});
    if (!hit) {
        highlightFigure(nullptr);
        if (hoveringOver != kNothingHovered) {
            hoveringOver = kNothingHovered;
            hideSigns();
        }
        return;
    }
    const Object& target = *hit->object;
    // A number that is no index of the signs is a fault of the scene; such a
    // target counts as not numbered, so the open sign and hoveringOver stay.
    if (auto v = parseInt16(target.name()); v && *v >= 0 && std::size_t(*v) < constilations.size()) {
        highlightFigure(hit->object);
        if (*v != hoveringOver) {
            OpenConsilation(*v);
            hoveringOver = *v;
        }
    }
    const float d = hit->point.length();
    if (target.tag() == "sagitarious" && ConstillationShader) ConstillationShader->setFloat(transparancyId(), d / 5 - 0.025f);
    if (target.tag() == "scorpion" && ConstillationShader) ConstillationShader->setFloat(transparancyId(), d / 5 - 0.025f);
    if (target.name() == "water" && WaterShader) {
        // Clamped from above only: near the origin the value is negative.
        float v = d / 5 - 0.6f;
        WaterShader->setFloat(waterId(), v > kWaterCeiling ? kWaterCeiling : v);
    }
}

namespace {
void markFigure(Object* o, bool on) {
    if (!o) return;
    if (LineSet* lines = o->get<LineSet>()) lines->highlight = on;
    for (Object* c : o->children()) markFigure(c, on);
}
}  // namespace

void ConstilationScript::highlightFigure(Object* target) {
    if (target == highlighted_) return;
    markFigure(highlighted_, false);
    markFigure(target, true);
    highlighted_ = target;
}

void ConstilationScript::LinesMagic(bool linestatus) {
    for (Object* line : lines) setShown(line, linestatus);
}

void ConstilationScript::OpenConsilation(int j) {
    hideSigns();
    showConstilationSign(j);
}

void ConstilationScript::showConstilationSign(int j) {
    startRoutine([this, j, step = 0]() mutable -> Wait {
        if (step++ > 0) return Wait::done();
        if (ConstillationShader) ConstillationShader->setFloat(transparancyId(), 0);
        if (j >= 0 && std::size_t(j) < constilations.size()) setShown(constilations[std::size_t(j)], true);
        return Wait::frame();
    });
}

void ConstilationScript::OnMainCamera() {
    setShown(camera, true);
    setShown(OnCamera, false);
    setShown(camera2, false);
}

void ConstilationScript::ShaderHide() {
    startRoutine([this, i = 0]() mutable -> Wait {
        // 1.006 - i/100 stays above the ceiling for i <= 97, so every step
        // leaves the ceiling; the clamp is applied before the one write.
        float v = 1.006f - float(i) / 100.0f;
        if (WaterShader) WaterShader->setFloat(waterId(), v > kWaterCeiling ? kWaterCeiling : v);
        ++i;
        if (i >= kWaterFadeSteps) return Wait::done();
        return Wait::endOfFrame();
    });
}

const ClassInfo& ConstilationScript::staticInfo() {
    static const ClassInfo info = ClassBuilder<ConstilationScript>("ConstilationScript")
                                      .field("constilations", &ConstilationScript::constilations)
                                      .field("hoveringOver", &ConstilationScript::hoveringOver)
                                      .field("WaterShader", &ConstilationScript::WaterShader)
                                      .field("ConstillationShader", &ConstilationScript::ConstillationShader)
                                      .field("zooming", &ConstilationScript::zooming)
                                      .field("zoomSpeed", &ConstilationScript::zoomSpeed)
                                      .field("camera", &ConstilationScript::camera)
                                      .field("camera2", &ConstilationScript::camera2)
                                      .field("OnCamera", &ConstilationScript::OnCamera)
                                      .field("lines", &ConstilationScript::lines)
                                      .slot("instance", ConstilationScript::instance)
                                      .op("LinesMagic", &ConstilationScript::LinesMagic)
                                      .op("HideLines", &ConstilationScript::HideLines)
                                      .op("VisibleLines", &ConstilationScript::VisibleLines)
                                      .op("OpenConsilation", &ConstilationScript::OpenConsilation)
                                      .op("showConstilationSign", &ConstilationScript::showConstilationSign)
                                      .op("OnMainCamera", &ConstilationScript::OnMainCamera)
                                      .op("ShaderHide", &ConstilationScript::ShaderHide)
                                      .build();
    return info;
}

}  // namespace asterism
