// The constellation overlay of the main sky: ConstilationScript on the
// main-sky camera with its hover targets, signs, line figures, the overlay
// and water materials, the second view and the companions
// (MakeObjectTransparent on the star halos, startransprant on the signs,
// InvertedText on the sky labels).
//
// The hover targets are the sky view's 32 sky objects themselves, renamed
// here to their slot numbers ("0".."31"): the hover ray along the view's
// centre meets exactly the figure the user looks at, the double-tap
// selection still reads their tags, and in the focus view only the focused
// slot's is shown. No second set of colliders competes with the pick spheres.
//
// Geometry (scene units, around the main camera at the origin):
//   - sign k floats just in front of figure k, facing outward;
//   - the water is a small pool kWaterDepth below the camera, seen only when
//     looking nearly straight down (the south celestial pole, where none of
//     the 32 figures lies); the reflections of Sagittarius and Scorpius, the
//     objects tagged "sagitarious" and "scorpion", float on it;
//   - the object tagged " " marks the Large Magellanic Cloud, behind the pick
//     spheres (a ray from the centre meets a pick sphere first no farther
//     than that sphere's centre); touching it opens the second view, a narrow
//     camera aimed at it.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/figure_svg.hpp"
#include "app/scene_builder.hpp"
#include "settings/choice_mark.hpp"
#include "presentation/constilation_script.hpp"
#include "presentation/inverted_text.hpp"
#include "presentation/make_object_transparent.hpp"
#include "presentation/startransprant.hpp"
#include "sky/camera_lerp.hpp"
#include "sky/sky_sphere.hpp"

namespace asterism {

namespace {

using sky::kHaloRadius;
using sky::kSignRadius;
constexpr double kSignPixels = 256;  // the sign's picture, square
constexpr double kSignInner = 92;    // picture px from its centre to the figure's farthest point
constexpr float kSignMaxDeg = 60;    // larger figures are drawn to this reach
constexpr float kWaterDepth = 3;     // the pool's surface below the camera
constexpr float kWaterHalfWidth = 1;
constexpr float kHaloMagnitude = 1.5f;  // stars at least this bright get a halo
constexpr float kMarkerRadius = 300;
constexpr float kMarkerDeg = 3;
// The Large Magellanic Cloud (degrees).
constexpr float kLmcRa = 80.894f, kLmcDec = -69.756f;
constexpr float kSecondViewFov = 14;

std::string escapeXml(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// How far the sign's figure reaches from its centre on the tangent plane.
double signReach(const ConstellationFigure& f) {
    const double reach = std::tan(std::min(double(figureRadius(f)), double(kSignMaxDeg)) * double(kDegToRad));
    return reach > 0 ? reach : 1;
}

// The sign's size in scene units at kSignRadius: the picture is the tangent
// plane at the figure's centre, so at this size its lines lie on the
// figure's own stars as the main camera sees them.
float signSize(const ConstellationFigure& f) { return float(kSignPixels / kSignInner * signReach(f) * kSignRadius); }

// A sign: the figure's lines in a ring, on a clear background, in a gnomonic
// projection about the figure's centre (north up, east left). The figure's
// name is the sky label's; the sign carries none.
std::string signSvg(const ConstellationFigure& f) {
    constexpr int kSize = int(kSignPixels);
    constexpr double kHalf = kSize / 2.0, kInner = kSignInner;
    const SkyPoint c = figureCentre(f);
    const double ra0 = c.first * double(kDegToRad), dec0 = c.second * double(kDegToRad);
    const double scale = kInner / signReach(f);
    auto project = [&](const SkyPoint& p, double& x, double& y) {
        const double ra = p.first * double(kDegToRad), dec = p.second * double(kDegToRad);
        const double cosc = std::sin(dec0) * std::sin(dec) + std::cos(dec0) * std::cos(dec) * std::cos(ra - ra0);
        if (cosc <= 0.01) return false;
        const double px = std::cos(dec) * std::sin(ra - ra0) / cosc;
        const double py = (std::cos(dec0) * std::sin(dec) - std::sin(dec0) * std::cos(dec) * std::cos(ra - ra0)) / cosc;
        x = kHalf - px * scale;  // east to the left
        y = kHalf - py * scale;
        return true;
    };
    std::string svg;
    char buf[160];
    std::snprintf(buf, sizeof buf, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\">",
                  kSize, kSize, kSize, kSize);
    svg += buf;
    svg += "<title>" + escapeXml(f.name) + "</title>";
    svg += "<circle cx=\"128\" cy=\"128\" r=\"122\" fill=\"none\" stroke=\"#e8d9a8\" stroke-width=\"3\" stroke-opacity=\"0.8\"/>";
    svg += "<g fill=\"none\" stroke=\"#f4e7bf\" stroke-width=\"3\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
    for (const SkyPolyline& line : f.lines) {
        std::string pts;
        for (const SkyPoint& p : line) {
            double x, y;
            if (!project(p, x, y)) continue;
            std::snprintf(buf, sizeof buf, "%.1f,%.1f ", x, y);
            pts += buf;
        }
        if (!pts.empty()) svg += "<polyline points=\"" + pts + "\"/>";
    }
    svg += "</g></svg>";
    return svg;
}

// The overlay's materials. No starting float values: the ladder writes
// "_transparancy" in every frame and the fade "_Shader_Transperancy" from
// the set-up on.
struct PresentationMaterials {
    Material* overlay;
    Material* water;
    Material* halo;
    Material* signs;
};

PresentationMaterials createMaterials(SceneBuilder& b) {
    Material& overlay = b.world.createMaterial("ConstellationOverlay");
    overlay.shader = "overlay";
    Material& water = b.world.createMaterial("Water");
    water.shader = "water";
    water.setColor({0.05f, 0.12f, 0.25f, 1});
    Material& halo = b.world.createMaterial("StarHalo");
    halo.shader = "halo";
    halo.setColor({0.75f, 0.85f, 1.0f, 0.4f});
    Material& signs = b.world.createMaterial("Signs");
    signs.shader = "sprite";
    return {&overlay, &water, &halo, &signs};
}

// The line figures the overlay fades: the 32 slot figures and the other
// constellations'.
void bindLineFigures(SceneBuilder& b, ConstilationScript& cs, Material& overlay) {
    for (int k = 0; k < kSlotCount; ++k) {
        Object& figure = b.named("figure" + std::to_string(k));
        if (LineSet* ls = figure.get<LineSet>()) ls->material = &overlay;
        cs.lines.push_back(&figure);
    }
    if (b.has("Lines")) {
        Object& others = b.named("Lines");
        if (LineSet* ls = others.get<LineSet>()) ls->material = &overlay;
        cs.lines.push_back(&others);
    }
}

// The hover targets (the sky objects, renamed to their slot numbers) and the
// signs in front of them. Returns the farthest a ray from the centre can meet
// a pick sphere first.
float buildSigns(SceneBuilder& b, ConstilationScript& cs, Material& signs, Object& signRoot) {
    const auto& constellations = b.texts.at("constellations");
    float skyReach = 0;
    for (int k = 0; k < kSlotCount; ++k) {
        Object& skyObject = b.named("constilationsHide" + std::to_string(k));
        if (const Collider* pick = skyObject.get<Collider>())
            skyReach = std::max(skyReach, (skyObject.position() + rotate(skyObject.rotation(), pick->center)).length());
        skyObject.setName(std::to_string(k));
        const Vec3 out = skyObject.position().normalized();

        const std::string id = constellations.at(std::size_t(k)).at("id").get<std::string>();
        const ConstellationFigure* fig = b.catalogue.figure(id);
        if (!fig) throw std::runtime_error("buildPresentation(): the catalogue has no figure \"" + id + "\"");
        const std::string file = "signs/" + id + ".svg";
        b.asset(file, signSvg(*fig));
        Object& sign = b.object("sign" + std::to_string(k), &signRoot, out * kSignRadius);
        sign.setLocalRotation(lookRotation(out));
        Sprite& sp = b.add<Sprite>(sign);
        sp.source = file;
        sp.size = signSize(*fig);
        sp.material = &signs;
        sign.setActive(false);
        cs.constilations.push_back(&sign);
    }
    return skyReach;
}

// Halos on the brightest stars; their alpha follows the ladder.
void buildStarHalos(SceneBuilder& b, Material& halo) {
    Object& halos = b.object("StarHalos");
    PointSet& hp = b.add<PointSet>(halos);
    for (const CatalogueStar& s : b.catalogue.stars) {
        if (s.mag > kHaloMagnitude) break;  // brightest first
        Vec3 p = skyVector(s.ra, s.dec) * kHaloRadius;
        hp.points.insert(hp.points.end(), {p.x, p.y, p.z, s.mag, s.bv});
    }
    hp.sizeScale = 4;
    hp.material = &halo;
    b.add<MakeObjectTransparent>(halos).myMaterial = &halo;
}

// The water below the camera and the two reflections floating on it.
Object& buildWater(SceneBuilder& b, Material& water, Material& signs) {
    const auto& constellations = b.texts.at("constellations");
    Object& pool = b.object("water", nullptr, {0, -kWaterDepth, 0});
    Collider& wc = b.add<Collider>(pool);
    wc.shape = Collider::Shape::Box;
    wc.size = {2 * kWaterHalfWidth, 2 * kWaterHalfWidth, 0.02f};  // thin along local z, which faces up
    Sprite& surface = b.add<Sprite>(pool);
    surface.size = 2 * kWaterHalfWidth;
    surface.material = &water;
    pool.setLocalRotation(lookRotation({0, 1, 0}, {0, 0, 1}));  // the picture faces up
    struct Reflection {
        const char* name;
        const char* tag;
        int slot;
        float x;
    };
    for (const Reflection& r :
         {Reflection{"SagittariusReflection", "sagitarious", 0, -0.5f}, Reflection{"ScorpiusReflection", "scorpion", 1, 0.5f}}) {
        Object& o = b.object(r.name, nullptr, {r.x, -kWaterDepth + 0.05f, 0});
        o.setTag(r.tag);
        Collider& c = b.add<Collider>(o);
        c.radius = 0.2f;
        Sprite& sp = b.add<Sprite>(o);
        const std::string id = constellations.at(std::size_t(r.slot)).at("id").get<std::string>();
        sp.source = "signs/" + id + ".svg";
        sp.size = 0.4f;
        sp.material = &signs;
        o.setLocalRotation(lookRotation({0, 1, 0}, {0, 0, 1}));
    }
    return pool;
}

// The second view: the Large Magellanic Cloud's marker behind the pick
// spheres, the narrow camera aimed at it and its panel. Returns the marker.
Object& buildSecondView(SceneBuilder& b, ConstilationScript& cs, float skyReach) {
    const Vec3 lmc = skyVector(kLmcRa, kLmcDec);
    Object& marker = b.object("LargeMagellanicCloud", nullptr, lmc * kMarkerRadius);
    marker.setTag(" ");
    marker.setLocalRotation(lookRotation(lmc));
    Collider& mc = b.add<Collider>(marker);
    mc.radius = kMarkerRadius * std::sin(kMarkerDeg * kDegToRad);
    if (kMarkerRadius - mc.radius <= skyReach)
        throw std::runtime_error("buildPresentation(): the marker must lie behind the pick spheres");
    // No name on the sky: no cloud is drawn there to name.

    Object& second = b.object("SecondCamera");
    second.setLocalRotation(lookRotation(lmc));
    Camera& cam2 = b.add<Camera>(second);
    cam2.fieldOfView = kSecondViewFov;
    cam2.depth = 2;  // over the main sky
    cs.camera2 = &cam2;
    second.setActive(false);

    Object& onCamera = b.panel("OnCamera", nullptr, "panel second-view", false, "Large Magellanic Cloud");
    b.label("title", &onCamera, "Large Magellanic Cloud", "panel-title");
    b.label("text", &onCamera,
            "A satellite galaxy of the Milky Way, about 160,000 light-years away, seen from the southern hemisphere "
            "as a faint cloud in Dorado and Mensa.",
            "para");
    b.button("back", &onCamera, "Back to the sky", cs, "OnMainCamera", "btn-round back", "Back to the main sky");
    cs.OnCamera = &onCamera;
    return marker;
}

// The bar that turns the figure lines off and on, each button marked while
// its choice holds.
void buildLinesBar(SceneBuilder& b, ConstilationScript& cs) {
    Object& bar = b.panel("LinesBar", nullptr, "bar lines-bar", true, "Constellation lines");
    Button& hideLines = b.button("HideLines", &bar, "Hide lines", cs, "HideLines", "btn small",
                                 "Hide lines of the constellations");
    Button& showLines = b.button("VisibleLines", &bar, "Show lines", cs, "VisibleLines", "btn small",
                                 "Show lines of the constellations");
    if (!cs.lines.empty()) {
        ChoiceMark& hidden = b.choiceMark(hideLines, "lines", "hidden");
        hidden.whileShown = cs.lines.front();
        hidden.inverted = true;
        b.choiceMark(showLines, "lines", "shown").whileShown = cs.lines.front();
    }
}

}  // namespace

void buildPresentation(SceneBuilder& b) {
    // Everything here hangs on the sky view's camera and figures.
    if (!b.has("MainCamera")) return;
    Object& cameraObject = b.named("MainCamera");
    Camera* mainCamera = cameraObject.get<Camera>();
    CameraLerp* sky = cameraObject.get<CameraLerp>();
    if (!mainCamera || !sky) throw std::runtime_error("buildPresentation(): the main camera has no Camera or no CameraLerp");

    const PresentationMaterials m = createMaterials(b);
    ConstilationScript& cs = b.add<ConstilationScript>(cameraObject);
    cs.camera = mainCamera;
    cs.ConstillationShader = m.overlay;
    cs.WaterShader = m.water;
    cs.zooming = false;  // the pinch zoom and the zoom controls change the view instead
    cs.zoomSpeed = 10;

    bindLineFigures(b, cs, *m.overlay);
    Object& signRoot = b.object("Signs");
    b.add<startransprant>(signRoot).myMaterial = m.signs;
    const float skyReach = buildSigns(b, cs, *m.signs, signRoot);
    buildStarHalos(b, *m.halo);
    Object& pool = buildWater(b, *m.water, *m.signs);
    Object& marker = buildSecondView(b, cs, skyReach);
    buildLinesBar(b, cs);

    // The sky labels read the right way round from the camera.
    for (const char* label : kSkyLabelNames)
        if (b.has(label)) b.add<InvertedText>(b.named(label));
    b.add<InvertedText>(marker);

    b.publish("ConstilationScript", cameraObject);
    b.publish("water", pool);
    b.publish("Signs", signRoot);
}

}  // namespace asterism
