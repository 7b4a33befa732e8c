// The sky view of the main sky scene, built from the star catalogue and the
// constellation texts: the main-sky camera with CameraLerp, the 32 sky objects
// on the celestial sphere, the focus rigs with their models, cameras and
// animations, and the controls and panels of the main sky and the focus view.
//
// Geometry (scene units, the scene frame of skyDirection()):
//   - the sky is a sphere of radius 100 around the main camera; a slot's sky
//     object sits at its figure's centre (the normalised mean of its line
//     points' directions) and faces outward;
//   - its collider is a sphere whose point nearest to the centre of the sky
//     lies on that sphere, straight behind the figure's centre: a ray from the
//     camera through the object's screen position meets it at distance 100,
//     and any other sky object's sphere later, so a tap on a figure's centre
//     always picks that figure even where larger figures' spheres overlap it;
//   - the focus rigs lie 5,000 units below the sky, beyond the main camera's
//     far plane, 300 units apart; in each, the focus camera looks the way the
//     main camera looks at the figure, and the model (the figure's own stars
//     and lines, scaled to kModelSize) sits in front of it. Its local geometry
//     is built so that at the slot's fixed orientation (the orientation reset)
//     it shows the figure as it stands in the sky; swipes turn it from there
//     and the reset brings that view back.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/figure_svg.hpp"
#include "app/scene_builder.hpp"
#include "presentation/auto_rotate.hpp"
#include "presentation/fit_view.hpp"
#include "sky/camera_lerp.hpp"
#include "sky/focus_title.hpp"
#include "sky/sky_sphere.hpp"

namespace asterism {

namespace {

using sky::kLabelRadius;
using sky::kSkyRadius;
using sky::kTwinkleRadius;
// CSS pixels a figure's lines stop short of its stars.
constexpr float kFigureGap = 3.5f;
// Angular radius of a sky object's collider: the figure's extent, within these bounds (degrees).
constexpr float kMinPickDeg = 3, kMaxPickDeg = 30;
constexpr float kModelSize = 10;  // largest distance of a model star from the model's pivot
constexpr float kFocusFov = 60;
// The model fills 85% of the narrower half-width of a portrait phone (1080 x 1920).
constexpr float kFitAspect = 1080.0f / 1920.0f, kFitFill = 0.85f;
constexpr Vec3 kRigOrigin{0, -5000, 0};
constexpr float kRigSpacing = 300;
constexpr float kFieldMagnitude = 5.5f;    // faintest star of a rig's star field
constexpr std::size_t kFieldStars = 250;   // at most, brightest first
constexpr float kDefaultFigureMag = 4.5f;  // a figure point with no catalogue star near it
constexpr float kStarMatchDeg = 0.1f;
constexpr float kNamedStarMagnitude = 1.6f;  // stars at least this bright are named

// Slots whose sky object carries tag B: the nine whose tag A names another
// constellation, so that each sky object carries its own constellation's
// tag, and Hydra, so that both tag groups are in use.
constexpr std::array<bool, kSlotCount> kUsesTagB = [] {
    std::array<bool, kSlotCount> m{};
    for (int k : {10, 12, 14, 23, 24, 26, 27, 28, 29, 31}) m[std::size_t(k)] = true;
    return m;
}();

// The closing operation of a slot's panels: for slots 10..31 the second
// binding, which shows the shared BackButton that every focus path shows
// rather than the slot's own back button.
std::string closeOperation(int k) {
    return (k >= kFirstTagBSlot ? CameraLerp::kClosePanelsSharedOps : CameraLerp::kClosePanelsOps).name(k);
}
// The opening operation of a slot's information panel: slots 10..31 use
// their second binding; it does the same.
std::string openOperation(int k) {
    return (k >= kFirstTagBSlot ? CameraLerp::kOpenInformationSecondOps : CameraLerp::kOpenInformationOps).name(k);
}


const nlohmann::json& member(const nlohmann::json& j, const char* key, const std::string& where) {
    if (!j.is_object() || !j.contains(key))
        throw std::runtime_error("buildSkyView(): texts.json: " + where + " has no \"" + key + "\"");
    return j[key];
}
std::string textOf(const nlohmann::json& j, const char* key, const std::string& where) {
    const nlohmann::json& v = member(j, key, where);
    if (!v.is_string()) throw std::runtime_error("buildSkyView(): texts.json: " + where + "." + key + " is not a text");
    return v.get<std::string>();
}

// Paragraphs are separated by blank lines.
std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find("\n\n", at);
        std::string p = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!p.empty()) out.push_back(std::move(p));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return out;
}

// The catalogue's stars as unit vectors, for matching figure points.
struct StarDirections {
    const Catalogue& catalogue;
    std::vector<Vec3> dirs;
    explicit StarDirections(const Catalogue& c) : catalogue(c) {
        dirs.reserve(c.stars.size());
        for (const CatalogueStar& s : c.stars) dirs.push_back(skyVector(s.ra, s.dec));
    }
    // The brightest star within maxDeg of d, -1 when there is none.
    int near(Vec3 d, float maxDeg) const {
        const float minDot = std::cos(maxDeg * kDegToRad);
        for (std::size_t i = 0; i < dirs.size(); ++i)  // brightest first
            if (dot(dirs[i], d) >= minDot) return int(i);
        return -1;
    }
};

// A slot's figure: its distinct star points and the segments between them.
struct SlotFigure {
    const ConstellationFigure* figure = nullptr;
    std::string name;
    Vec3 centre;          // unit
    float radiusDeg = 0;  // largest angle from the centre to a line point
    std::vector<Vec3> points;
    std::vector<float> mags, bvs;
    std::vector<int> starIndex;  // catalogue star of each point, -1 for none
    std::vector<std::pair<int, int>> segments;
};

SlotFigure slotFigure(const Catalogue& catalogue, const StarDirections& stars, const std::string& id) {
    SlotFigure f;
    f.figure = catalogue.figure(id);
    if (!f.figure) throw std::runtime_error("buildSkyView(): the catalogue has no figure \"" + id + "\"");
    if (f.figure->lines.empty()) throw std::runtime_error("buildSkyView(): figure \"" + id + "\" has no lines");
    f.name = f.figure->name;
    SkyPoint c = figureCentre(*f.figure);
    f.centre = skyVector(c.first, c.second);
    f.radiusDeg = figureRadius(*f.figure);
    std::map<SkyPoint, int> seen;
    for (const SkyPolyline& line : f.figure->lines) {
        int prev = -1;
        for (const SkyPoint& p : line) {
            auto [it, fresh] = seen.emplace(p, int(f.points.size()));
            if (fresh) {
                Vec3 d = skyVector(p.first, p.second);
                int s = stars.near(d, kStarMatchDeg);
                f.points.push_back(d);
                f.starIndex.push_back(s);
                f.mags.push_back(s >= 0 ? catalogue.stars[std::size_t(s)].mag : kDefaultFigureMag);
                f.bvs.push_back(s >= 0 ? catalogue.stars[std::size_t(s)].bv : kDefaultColourIndex);
            }
            if (prev >= 0 && prev != it->second) f.segments.emplace_back(prev, it->second);
            prev = it->second;
        }
    }
    return f;
}

void addSegment(std::vector<float>& out, Vec3 a, Vec3 b) { out.insert(out.end(), {a.x, a.y, a.z, b.x, b.y, b.z}); }

// The direction of a point of the ecliptic, by its longitude (degrees).
Vec3 eclipticPoint(float lon) {
    constexpr float kObliquity = 23.4393f;
    float l = lon * kDegToRad, e = kObliquity * kDegToRad;
    float ra = std::atan2(std::sin(l) * std::cos(e), std::cos(l)) * kRadToDeg;
    float dec = std::asin(std::sin(l) * std::sin(e)) * kRadToDeg;
    return skyVector(ra < 0 ? ra + 360 : ra, dec);
}

// Great circles at the sky's radius: the celestial equator and the ecliptic.
std::vector<float> referenceCircles() {
    constexpr int kSteps = 72;
    std::vector<float> seg;
    auto circle = [&](auto point) {
        for (int i = 0; i < kSteps; ++i)
            addSegment(seg, point(float(i) * 360 / kSteps) * kSkyRadius, point(float(i + 1) * 360 / kSteps) * kSkyRadius);
    };
    circle([](float ra) { return skyVector(ra, 0); });
    circle(eclipticPoint);
    return seg;
}

// A figure's name on the sky: its prominence decides which name gives way
// where two would overlap.
std::string figureNameStyle(const ConstellationFigure& f) {
    return "sky-label figure-name rank-" + std::to_string(std::clamp(f.rank, 1, 3));
}

struct Rig {
    Object* root = nullptr;
    Object* model = nullptr;      // cons<k>, the rotation host
    Object* turntable = nullptr;  // the auto-rotation object (slots 0..9)
    Object* field = nullptr;      // the star field shown by AutoRotate (its `shader`)
    Animation* animation = nullptr;
};

// The focus rig of slot k: cameras, model, star field.
Rig buildRig(SceneBuilder& b, Object& rigs, int k, const SlotFigure& fig, const StarDirections& stars, CameraLerp& cl) {
    const ConstellationSlot& slot = kConstellationSlots[std::size_t(k)];
    Rig rig;
    rig.root = &b.object(fig.name, &rigs, {kRigSpacing * float(k), 0, 0});
    const Quat view = lookRotation(fig.centre);
    rig.root->setLocalRotation(view);
    const Quat toRig = inverse(view);

    // The figure in the rig's frame, centred on its mean point and scaled.
    std::vector<Vec3> local;
    Vec3 mean;
    for (Vec3 p : fig.points) {
        local.push_back(rotate(toRig, p));
        mean += local.back();
    }
    mean = mean / float(local.size());
    float extent = 0;
    for (Vec3& p : local) {
        p -= mean;
        extent = std::max(extent, p.length());
    }
    const float scaleBy = extent > 0 ? kModelSize / extent : 1;
    const float distance = kModelSize / (std::tan(kFocusFov * 0.5f * kDegToRad) * kFitAspect * kFitFill);
    const Vec3 pivot{0, 0, distance};

    // Cameras: the tag A and tag B ones (one object where both name the same).
    std::vector<FitView*> fitViews;
    for (const char* name : {slot.cameraA, slot.cameraB}) {
        int idx = indexOf(kFocusCameraNames, name);
        if (idx < 0 || cl.focusCameras[std::size_t(idx)]) continue;
        Object& camObj = b.object(name, rig.root);
        Camera& cam = b.add<Camera>(camObj);
        cam.fieldOfView = kFocusFov;
        cam.depth = 1;  // drawn over the main sky
        cam.farClip = distance + 4 * kModelSize;
        // The whole figure on every screen, clear of the page's controls;
        // the stars are drawn a little beyond their points.
        FitView& fit = b.add<FitView>(camObj);
        fitViews.push_back(&fit);
        fit.radius = kModelSize * 1.08f;
        camObj.setActive(false);
        b.publish(name, camObj);
        cl.focusCameras[std::size_t(idx)] = &camObj;
    }

    // The model: at its fixed orientation it shows `local`.
    Object* parent = rig.root;
    Vec3 modelPos = pivot;
    if (k < kLabelledSlots) {
        rig.turntable = &b.object(kAutoRotationObjects[std::size_t(k)], rig.root, pivot);
        parent = rig.turntable;
        modelPos = {};
    }
    rig.model = &b.object("cons" + std::to_string(k), parent, modelPos);
    for (FitView* fit : fitViews) fit->target = rig.model;
    const Quat fixed = fromEuler(kOrientationResets[std::size_t(k)]);
    rig.model->setLocalRotation(fixed);
    const Quat unturn = inverse(fixed);
    LineSet& lines = b.add<LineSet>(*rig.model);
    for (auto [i, j] : fig.segments)
        addSegment(lines.segments, rotate(unturn, local[std::size_t(i)] * scaleBy),
                   rotate(unturn, local[std::size_t(j)] * scaleBy));
    lines.width = 2.5f;
    lines.gap = 5;  // the model's stars are drawn twice as large as the sky's
    PointSet& points = b.add<PointSet>(*rig.model);
    for (std::size_t i = 0; i < local.size(); ++i) {
        Vec3 p = rotate(unturn, local[i] * scaleBy);
        points.points.insert(points.points.end(), {p.x, p.y, p.z, fig.mags[i], fig.bvs[i]});
    }
    points.sizeScale = 2;
    for (const char* name : {slot.animA, slot.animB}) {
        int idx = indexOf(kFocusAnimationNames, name);
        if (idx < 0 || cl.focusAnimations[std::size_t(idx)]) continue;
        if (!rig.animation) {
            rig.animation = &b.add<Animation>(*rig.model);
            rig.animation->clip = clips::kPulse;
            rig.animation->setEnabled(false);
        }
        cl.focusAnimations[std::size_t(idx)] = rig.animation;
    }

    // The star field around the figure, in the rig's frame (it does not turn):
    // at the fixed orientation the figure's stars sit on their own field.
    rig.field = &b.object("field", rig.root);
    PointSet& field = b.add<PointSet>(*rig.field);
    const float reach = std::cos((fig.radiusDeg + 3) * kDegToRad);
    for (std::size_t s = 0; s < stars.dirs.size(); ++s) {
        const CatalogueStar& star = b.catalogue.stars[s];
        if (star.mag > kFieldMagnitude || field.points.size() >= kFieldStars * 5) break;  // brightest first
        if (dot(stars.dirs[s], fig.centre) < reach) continue;
        bool inFigure = false;
        for (int fs : fig.starIndex) inFigure = inFigure || fs == int(s);
        if (inFigure) continue;
        Vec3 p = (rotate(toRig, stars.dirs[s]) - mean) * scaleBy + pivot;
        field.points.insert(field.points.end(), {p.x, p.y, p.z, star.mag, star.bv});
    }
    rig.field->setActive(false);
    return rig;
}

// The information and myth panels of slot k, filled from texts.json.
void buildPanels(SceneBuilder& b, int k, const nlohmann::json& texts, const std::string& name, CameraLerp& cl) {
    const std::string where = "constellations[" + std::to_string(k) + "]";
    const nlohmann::json& info = member(texts, "info", where);
    const nlohmann::json& myth = member(texts, "myth", where);
    const std::string close = closeOperation(k);

    Object& p = b.panel(CameraLerp::kInfoPanels.name(k), nullptr, "panel info-panel", false, "About " + name);
    b.label("title", &p, textOf(info, "title", where + ".info"), "panel-title");
    Object& facts = b.panel("facts", &p, "facts", true, "Facts about " + name);
    const nlohmann::json& factList = member(info, "facts", where + ".info");
    if (!factList.is_array()) throw std::runtime_error("buildSkyView(): texts.json: " + where + ".info.facts is not a list");
    int n = 0;
    for (const nlohmann::json& f : factList) {
        if (!f.is_array() || f.size() != 2 || !f[0].is_string() || !f[1].is_string())
            throw std::runtime_error("buildSkyView(): texts.json: " + where +
                                     ".info.facts holds an entry that is not [name, value]");
        Object& row = b.panel("fact" + std::to_string(++n), &facts, "fact");
        b.label("name", &row, f[0].get<std::string>(), "fact-name");
        b.label("value", &row, f[1].get<std::string>(), "fact-value");
    }
    n = 0;
    for (std::string& para : paragraphs(textOf(info, "text", where + ".info")))
        b.label("para" + std::to_string(++n), &p, std::move(para), "para");
    b.button("mythButton", &p, "The myth", cl, CameraLerp::kOpenMythOps.name(k), "btn", "The myth of " + name);
    b.button("close", &p, "Close", cl, close, "btn-round close", "Close the panels about " + name);

    Object& m = b.panel(CameraLerp::kMythPanels.name(k), nullptr, "panel myth-panel", false, "Myth of " + name);
    b.label("title", &m, textOf(myth, "title", where + ".myth"), "panel-title");
    n = 0;
    for (std::string& para : paragraphs(textOf(myth, "text", where + ".myth")))
        b.label("para" + std::to_string(++n), &m, std::move(para), "para");
    b.button("close", &m, "Close", cl, close, "btn-round close", "Close the panels about " + name);

    cl.infoPanels[std::size_t(k)] = &p;
    cl.mythPanels[std::size_t(k)] = &m;
}

// The main-sky camera with the sky view controller and its two sounds.
CameraLerp& buildMainCamera(SceneBuilder& b) {
    Object& camObj = b.object("Main Camera");
    camObj.setTag("MainCamera");
    Camera& mainCam = b.add<Camera>(camObj);
    mainCam.fieldOfView = 60;
    b.add<StarField>(camObj);
    CameraLerp& cl = b.add<CameraLerp>(camObj);
    cl.url = "https://www.iau.org/public/themes/constellations/";
    cl.managerScript = &camObj;  // the controls put manager and PinchZoom on this camera
    cl.zoomscript = &camObj;
    cl.spaceAudio = &b.sound("spaceAudio", &camObj, sounds::kSpace);
    cl.audisource = &b.sound("audisource", &camObj, sounds::kFocus);
    b.publish("MainCamera", camObj);
    b.publish("managerScript", camObj);
    b.publish("zoomscript", camObj);
    b.publish("spaceAudio", cl.spaceAudio->object());
    b.publish("audisource", cl.audisource->object());
    return cl;
}

// The 32 sky objects: each at its figure's centre, facing outward, with its
// pick sphere and its figure's lines.
void buildSkyObjects(SceneBuilder& b, Object& sky, const std::vector<SlotFigure>& figures, CameraLerp& cl) {
    for (int k = 0; k < kSlotCount; ++k) {
        const SlotFigure& fig = figures[std::size_t(k)];
        const ConstellationSlot& slot = kConstellationSlots[std::size_t(k)];
        const Vec3 pos = fig.centre * kSkyRadius;
        Object& o = b.object(fig.name, &sky, pos);
        const Quat facing = lookRotation(fig.centre);
        o.setLocalRotation(facing);
        o.setTag(kUsesTagB[std::size_t(k)] ? slot.tagB : slot.tagA);
        Collider& col = b.add<Collider>(o);
        const float pick = std::sin(clampf(fig.radiusDeg, kMinPickDeg, kMaxPickDeg) * kDegToRad);
        col.radius = kSkyRadius * pick / (1 - pick);
        col.center = {0, 0, col.radius};
        Object& figureObj = b.object("Figure", &o);
        LineSet& lines = b.add<LineSet>(figureObj);
        lines.gap = kFigureGap;
        const Quat toLocal = inverse(facing);
        for (auto [i, j] : fig.segments)
            addSegment(lines.segments, rotate(toLocal, fig.points[std::size_t(i)] * kSkyRadius - pos),
                       rotate(toLocal, fig.points[std::size_t(j)] * kSkyRadius - pos));
        cl.constilationsHide.push_back(&o);
        b.publish("constilationsHide" + std::to_string(k), o);
        b.publish("figure" + std::to_string(k), figureObj);
    }
}

// The names of slots 0..9 on the sky.
void buildSkyLabels(SceneBuilder& b, Object& sky, const std::vector<SlotFigure>& figures, const nlohmann::json& constellations,
                    CameraLerp& cl) {
    for (int k = 0; k < kLabelledSlots; ++k) {
        const SlotFigure& fig = figures[std::size_t(k)];
        const char* field = kConstellationSlots[std::size_t(k)].label;
        Object& o = b.object(field, &sky, skyVector(fig.figure->labelRa, fig.figure->labelDec) * kLabelRadius);
        Label& l = b.add<Label>(o);
        l.text = textOf(constellations[std::size_t(k)], "name", "constellations[" + std::to_string(k) + "]");
        l.style = figureNameStyle(*fig.figure);
        l.worldSpace = true;
        const int at = indexOf(kSkyLabelNames, field);
        if (at < 0) throw std::logic_error(std::string("buildSkyLabels(): no label field named ") + field);
        cl.labels[std::size_t(at)] = &o;
        b.publish(field, o);
    }
}

// The names of every other figure, and of the brightest stars. The page shows
// each where no more prominent name is in its way; the figures' names fade
// when the view zooms far in, the stars' names come up as it zooms in.
void buildSkyNames(SceneBuilder& b, Object& sky, const std::vector<SlotFigure>& figures) {
    Object& names = b.object("Names", &sky);
    int n = 0;
    for (const ConstellationFigure& f : b.catalogue.figures) {
        bool labelled = false;
        for (int k = 0; k < kLabelledSlots; ++k) labelled = labelled || figures[std::size_t(k)].figure == &f;
        if (labelled) continue;
        Object& o = b.object("name" + std::to_string(++n), &names, skyVector(f.labelRa, f.labelDec) * kLabelRadius);
        Label& l = b.add<Label>(o);
        l.text = f.name;
        l.style = figureNameStyle(f);
        l.worldSpace = true;
    }
    for (const StarName& sn : b.catalogue.starNames) {
        if (sn.star >= b.catalogue.stars.size()) continue;
        const CatalogueStar& star = b.catalogue.stars[sn.star];
        if (star.mag > kNamedStarMagnitude) continue;
        Object& o = b.object(sn.name, &names, skyVector(star.ra, star.dec) * kLabelRadius);
        Label& l = b.add<Label>(o);
        l.text = sn.name;
        l.style = "sky-label star-name";
        l.worldSpace = true;
    }
}

// Lines: the figures of the constellations that are not slots; Lines2: the
// celestial equator and the ecliptic.
void buildOtherLines(SceneBuilder& b, Object& sky, const std::vector<SlotFigure>& figures, CameraLerp& cl) {
    Object& other = b.object("Lines", &sky);
    LineSet& ls = b.add<LineSet>(other);
    for (const ConstellationFigure& f : b.catalogue.figures) {
        bool isSlot = false;
        for (const SlotFigure& s : figures) isSlot = isSlot || s.figure == &f;
        if (isSlot) continue;
        for (const SkyPolyline& line : f.lines)
            for (std::size_t i = 1; i < line.size(); ++i)
                addSegment(ls.segments, skyVector(line[i - 1].first, line[i - 1].second) * kSkyRadius,
                           skyVector(line[i].first, line[i].second) * kSkyRadius);
    }
    ls.color = {0.45f, 0.55f, 0.8f, 0.35f};
    ls.gap = kFigureGap;
    Object& circles = b.object("Lines2", &sky);
    LineSet& cs = b.add<LineSet>(circles);
    cs.segments = referenceCircles();
    cs.color = {0.8f, 0.6f, 0.3f, 0.3f};
    cs.width = 1;
    // Their names, every 30 degrees round each, on the circles themselves
    // (the page shows those that keep clear of other names); they go with
    // the circles when a view hides them. The ecliptic's two at the
    // equinoxes, where the circles cross, stand 15 degrees back along it: a
    // name there would name either line.
    for (int q = 0; q < 12; ++q) {
        const float at = 15 + 30 * float(q);
        Object& eq = b.object("equatorName" + std::to_string(q + 1), &circles, skyVector(at, 0) * kLabelRadius);
        Label& el = b.add<Label>(eq);
        el.text = "Celestial equator";
        el.style = "sky-label circle-name equator-name";
        el.worldSpace = true;
        const float lon = std::fmod(at + 15, 180.0f) == 0 ? at : at + 15;
        Object& ec = b.object("eclipticName" + std::to_string(q + 1), &circles, eclipticPoint(lon) * kLabelRadius);
        Label& cl2 = b.add<Label>(ec);
        cl2.text = "Ecliptic";
        cl2.style = "sky-label circle-name ecliptic-name";
        cl2.worldSpace = true;
    }
    cl.Lines = &other;
    cl.Lines2 = &circles;
    b.publish("Lines", other);
    b.publish("Lines2", circles);
}

// con1..con22: twinkles on the 22 brightest stars.
void buildTwinkles(SceneBuilder& b, Object& sky, CameraLerp& cl) {
    Object& twinkles = b.object("Twinkles", &sky);
    for (int n = 1; n <= kTwinkleCount; ++n) {
        const CatalogueStar& s = b.catalogue.stars[std::size_t(n - 1)];
        Object& o = b.object(CameraLerp::kTwinkles.name(n - 1), &twinkles, skyVector(s.ra, s.dec) * kTwinkleRadius);
        PointSet& p = b.add<PointSet>(o);
        p.points = {0, 0, 0, s.mag, s.bv};
        p.sizeScale = 1.5f;
        Animation& a = b.add<Animation>(o);
        a.clip = clips::kTwinkle;
        a.setEnabled(false);  // the sky view enables them every frame
        cl.con[std::size_t(n - 1)] = &o;
    }
}

// The focus rigs with their cameras, models and animations, and an
// AutoRotate on every model and turntable.
void buildFocusRigs(SceneBuilder& b, const std::vector<SlotFigure>& figures, const StarDirections& stars, CameraLerp& cl) {
    Object& rigs = b.object("FocusRigs", nullptr, kRigOrigin);
    std::vector<Rig> built;
    for (int k = 0; k < kSlotCount; ++k) built.push_back(buildRig(b, rigs, k, figures[std::size_t(k)], stars, cl));
    // Every AutoRotate may be the one in `autorot`, so all carry the same models.
    auto bindRotator = [&](Object& host, Object* field, bool enabled) {
        AutoRotate& r = b.add<AutoRotate>(host);
        for (int k = 0; k < kSlotCount; ++k) r.cons[std::size_t(k)] = built[std::size_t(k)].model;
        r.shader = field;
        r.setEnabled(enabled);
    };
    for (int k = 0; k < kSlotCount; ++k) {
        Rig& rig = built[std::size_t(k)];
        bindRotator(*rig.model, rig.field, false);
        cl.autoRotateScript.push_back(rig.model);
        b.publish("autoRotateScript" + std::to_string(k), *rig.model);
        b.publish("cons" + std::to_string(k), *rig.model);
        if (rig.turntable) {
            bindRotator(*rig.turntable, rig.field, false);
            cl.rotateObjects[std::size_t(indexOf(kRotateObjectNames, rig.turntable->name().c_str()))] = rig.turntable;
            b.publish(rig.turntable->name(), *rig.turntable);
        }
    }
}

// The main sky's controls: the menu, the list of constellations and its
// button, the search panel, the gyroscope button and the tip.
void buildMainControls(SceneBuilder& b, const nlohmann::json& constellations, CameraLerp& cl) {
    Object& menu = b.panel("Menupanel", nullptr, "panel menu", true, "Main menu");
    menu.get<Panel>()->drawer = true;
    b.label("title", &menu, "asterism", "menu-title");
    b.button("learnMore", &menu, "About the constellations", cl, "Open", "btn", "About the constellations (opens the browser)");
    b.button("reload", &menu, "Restart the sky", cl, "LoadProLevel", "btn", "Restart the sky");
    cl.Menupanel = &menu;
    b.publish("Menupanel", menu);

    Button& search = b.button("serachButton", nullptr, "Constellations", cl, "searchButton", "btn-round search",
                              "Open the list of constellations");
    cl.serachButton = &search.object();
    b.publish("serachButton", search.object());

    Object& list = b.panel("ConstillationPanel", nullptr, "panel list constellation-list", false, "Constellations");
    b.label("title", &list, "Constellations", "panel-title");
    for (int k = 0; k < kSlotCount; ++k) {
        const std::string name = textOf(constellations[std::size_t(k)], "name", "constellations[" + std::to_string(k) + "]");
        b.button("show" + std::to_string(k), &list, name, cl, CameraLerp::kFocusOps.name(k), "btn list-item", "Show " + name);
    }
    b.label("quickTitle", &list, "Figure only", "panel-subtitle");
    for (int k = 0; k < kLabelledSlots; ++k) {
        const std::string name = textOf(constellations[std::size_t(k)], "name", "constellations[" + std::to_string(k) + "]");
        b.button("figure" + std::to_string(k), &list, name, cl, kSecondFocusOps[std::size_t(k)], "btn list-item",
                 "Show the figure of " + name + " alone");
    }
    b.button("close", &list, "Close", cl, "Back2", "btn-round close", "Close the list of constellations");
    cl.ConstillationPanel = &list;
    b.publish("ConstillationPanel", list);

    Object& searchPanel = b.panel("SearchPanel", nullptr, "panel search", false, "Search");
    cl.SearchPanel = &searchPanel;
    b.publish("SearchPanel", searchPanel);

    {
        // The controls give it its operation (the gyroscope toggle).
        Object& gyro = b.object("gyroscopButton", &b.canvas());
        Button& g = b.add<Button>(gyro);
        g.text = "Gyroscope";
        g.style = "btn-round gyro";
        g.label = "Gyroscope: follow the device's movement";
        cl.gyroscopButton = &gyro;
        b.publish("gyroscopButton", gyro);
    }

    Button& tip = b.button("backissuebutton", nullptr, "Double-tap a constellation to open it; Back returns to the sky", cl,
                           "BackButtonIssue", "btn hint",
                           "Double-tap a constellation to open it; Back returns to the sky (dismiss the tip)");
    cl.backissuebutton = &tip.object();
    b.publish("backissuebutton", tip.object());
}

// The focus view's controls: the 3D-view button, and per slot its back and
// information buttons and its information and myth panels.
void buildFocusControls(SceneBuilder& b, const nlohmann::json& constellations, CameraLerp& cl) {
    Button& threeD = b.button("threeDViewButton", nullptr, "3D", cl, "ThreeDimantion", "btn-round threed", "3D view");
    threeD.object().setActive(false);
    cl.threeDViewButton = &threeD.object();
    b.publish("threeDViewButton", threeD.object());

    for (int k = 0; k < kSlotCount; ++k) {
        const std::string name = textOf(constellations[std::size_t(k)], "name", "constellations[" + std::to_string(k) + "]");
        Button& back = b.button(CameraLerp::kBackButtons.name(k), nullptr, "Back", cl, "Back", "btn-round back",
                                "Back to the sky");
        back.object().setActive(false);
        cl.backButtons[std::size_t(k)] = &back.object();
        b.publish(back.object().name(), back.object());

        Button& info = b.button(CameraLerp::kInfoButtons.name(k), nullptr, "i", cl, openOperation(k), "btn-round info",
                                "About " + name);
        info.object().setActive(false);
        cl.infoButtons[std::size_t(k)] = &info.object();
        b.publish(info.object().name(), info.object());

        buildPanels(b, k, constellations[std::size_t(k)], name, cl);
        b.publish(cl.infoPanels[std::size_t(k)]->name(), *cl.infoPanels[std::size_t(k)]);
        b.publish(cl.mythPanels[std::size_t(k)]->name(), *cl.mythPanels[std::size_t(k)]);
    }
}

}  // namespace

void buildSkyView(SceneBuilder& b) {
    const nlohmann::json& constellations = member(b.texts, "constellations", "the file");
    if (!constellations.is_array() || constellations.size() != std::size_t(kSlotCount))
        throw std::runtime_error("buildSkyView(): texts.json: \"constellations\" must list the 32 slots");
    const StarDirections stars(b.catalogue);
    if (stars.dirs.size() < std::size_t(kTwinkleCount))
        throw std::runtime_error("buildSkyView(): the catalogue holds too few stars");

    CameraLerp& cl = buildMainCamera(b);

    Object& sky = b.object("Sky");
    std::vector<SlotFigure> figures;
    figures.reserve(kSlotCount);
    for (int k = 0; k < kSlotCount; ++k) {
        const std::string where = "constellations[" + std::to_string(k) + "]";
        figures.push_back(slotFigure(b.catalogue, stars, textOf(constellations[std::size_t(k)], "id", where)));
    }
    buildSkyObjects(b, sky, figures, cl);
    buildSkyLabels(b, sky, figures, constellations, cl);
    buildSkyNames(b, sky, figures);
    buildOtherLines(b, sky, figures, cl);
    buildTwinkles(b, sky, cl);

    buildFocusRigs(b, figures, stars, cl);
    buildMainControls(b, constellations, cl);
    buildFocusControls(b, constellations, cl);
}

void buildFocusTitle(SceneBuilder& b) {
    if (!b.has("MainCamera") || !b.named("MainCamera").get<CameraLerp>()) return;
    const nlohmann::json& constellations = member(b.texts, "constellations", "the file");
    FocusTitle& ft = b.add<FocusTitle>(b.object("FocusTitle"));
    ft.title = &b.label("FocusTitleText", nullptr, "", "focus-title");
    ft.title->object().setActive(false);
    for (int k = 0; k < kSlotCount; ++k)
        ft.names.push_back(textOf(constellations[std::size_t(k)], "name", "constellations[" + std::to_string(k) + "]"));
    for (const char* control : {"ResetView", "LinesBar"})
        if (Object* o = b.world.find(control)) ft.mainSkyOnly.push_back(o);
}

}  // namespace asterism
