// The real sky's part of the main sky: the Sun, the Moon and the planets
// (each a named object with a collider, a picture or a point and a label),
// the ground, the horizon line and the cardinal points, and the RealSky
// controller that turns the celestial roots for the place and the clock.
// Everything here stays hidden until a place is known.
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/figure_svg.hpp"
#include "app/scene_builder.hpp"
#include "realsky/real_sky.hpp"
#include "sky/sky_sphere.hpp"

namespace asterism {

namespace {

using sky::kCardinalRadius;
using sky::kHorizonRadius;
constexpr float kCardinalAltitude = 1.5f;  // degrees above the horizon
constexpr float kGroundDepth = 1, kGroundSize = 2400;
constexpr float kPickDeg = 2;  // angular radius of a body's collider

// The figure the main sky faces at the start without a place: a striking,
// named region rather than the empty stretch around ra 0.
constexpr const char* kFirstViewFigure = "Ori";

// The roots whose children lie on the celestial sphere, as the other builders name them.
constexpr const char* kCelestialRoots[] = {"Sky", "Signs", "StarHalos", "LargeMagellanicCloud", "SecondCamera"};

struct Planet {
    const char* name;
    float magnitude;    // a typical one; the controller puts the real one in
    float colourIndex;  // B-V of the reflected sunlight
};
constexpr Planet kPlanets[] = {{"Mercury", 0.0f, 0.93f},  {"Venus", -4.2f, 0.82f}, {"Mars", 0.5f, 1.43f},
                               {"Jupiter", -2.3f, 0.87f}, {"Saturn", 0.6f, 1.09f}, {"Uranus", 5.7f, 0.56f},
                               {"Neptune", 7.8f, 0.41f}};

// Angular diameter -> sprite size at the bodies' distance (the callers ask
// for twice the sky's, so that a phone's screen shows the Moon's phase; no
// more, or a planet beside the Moon goes behind its picture). `pictureFill`:
// the share of the picture's width the disc takes.
float discSize(float degrees, float pictureFill) {
    return 2 * RealSky::kBodyRadius * std::tan(0.5f * degrees * kDegToRad) / pictureFill;
}

std::string sunSvg() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 128 128\" width=\"128\" height=\"128\">"
           "<defs><radialGradient id=\"g\"><stop offset=\"0.48\" stop-color=\"#fff6d8\"/>"
           "<stop offset=\"0.52\" stop-color=\"#ffd873\" stop-opacity=\"0.55\"/>"
           "<stop offset=\"1\" stop-color=\"#ffb84a\" stop-opacity=\"0\"/></radialGradient></defs>"
           "<circle cx=\"64\" cy=\"64\" r=\"64\" fill=\"url(#g)\"/><circle cx=\"64\" cy=\"64\" r=\"31\" fill=\"#fffbea\"/></svg>";
}

// The Moon lit `step` / RealSky::kMoonSteps, its bright limb at the top of
// the picture: the limb's half circle and the terminator's half ellipse. Its
// dark part is a black disc, light of its own nowhere: it hides the stars
// behind it and the renderer shows the sky's light there (sky::kBodyShader),
// as the air in front of the Moon does.
std::string moonSvg(int step) {
    const double k = double(step) / RealSky::kMoonSteps, r = 62, c = 64;
    const double b = r * std::fabs(1 - 2 * k);
    char lit[256];
    std::snprintf(lit, sizeof lit, "M %.2f %.2f A %.2f %.2f 0 0 1 %.2f %.2f A %.2f %.2f 0 0 %d %.2f %.2f Z", c - r, c, r, r,
                  c + r, c, r, std::max(b, 0.01), k < 0.5 ? 0 : 1, c - r, c);
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 128 128\" width=\"128\" height=\"128\">"
        "<circle cx=\"64\" cy=\"64\" r=\"62\" fill=\"#000\"/>";
    if (step > 0) svg += std::string("<path d=\"") + lit + "\" fill=\"#f1ede0\"/>";
    return svg + "</svg>";
}

std::string groundSvg() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"64\" height=\"64\">"
           "<defs><radialGradient id=\"g\"><stop offset=\"0\" stop-color=\"#06090a\"/>"
           "<stop offset=\"0.9\" stop-color=\"#0e1712\"/><stop offset=\"1\" stop-color=\"#1b2a20\"/></radialGradient></defs>"
           "<rect width=\"64\" height=\"64\" fill=\"url(#g)\"/></svg>";
}

Object& existing(SceneBuilder& b, const char* name) {
    Object* o = b.world.find(name);
    if (!o) throw std::runtime_error(std::string("buildRealSky(): the main sky has no single object named \"") + name + "\"");
    return *o;
}

void addLabel(SceneBuilder& b, Object& parent, const std::string& name, const std::string& text, const char* style) {
    Object& o = b.object(name, &parent);
    Label& l = b.add<Label>(o);
    l.text = text;
    l.style = style;
    l.worldSpace = true;
}

}  // namespace

void buildRealSky(SceneBuilder& b) {
    if (!b.has("MainCamera")) return;
    Object& cameraObject = b.named("MainCamera");
    StarField* field = cameraObject.get<StarField>();
    if (!field) throw std::runtime_error("buildRealSky(): the main camera has no StarField");

    Object& root = b.object("RealSky");
    RealSky& sky = b.add<RealSky>(root);
    sky.stars = field;
    for (const char* name : kCelestialRoots) sky.celestial.push_back(&existing(b, name));

    // ---- the bodies, on a root of their own that turns with the sky ----
    Object& system = b.object("SolarSystem");
    sky.celestial.push_back(&system);

    // The fixed sky is turned once about its pole, so that the main camera,
    // which starts facing the scene's +z, faces the figure; north stays up
    // and the equator level. The look controller and its start stay as they
    // are.
    if (const ConstellationFigure* first = b.catalogue.figure(kFirstViewFigure)) {
        const SkyPoint c = figureCentre(*first);
        const auto d = skyDirection(c.first, 0);
        sky.fixedFrame = inverse(lookRotation({d[0], d[1], d[2]}));
    }
    for (Object* o : sky.celestial) {
        o->setLocalRotation(sky.fixedFrame * o->localRotation());
        o->setLocalPosition(rotate(sky.fixedFrame, o->localPosition()));
    }
    field->frame = sky.fixedFrame;
    b.asset("sky/sun.svg", sunSvg());
    for (int step = 0; step <= RealSky::kMoonSteps; ++step) {
        char name[32];
        std::snprintf(name, sizeof name, "sky/moon-%02d.svg", step);
        b.asset(name, moonSvg(step));
    }
    Material& bodyMaterial = b.world.createMaterial("Bodies");
    bodyMaterial.shader = sky::kBodyShader;
    auto body = [&](const char* name) -> Object& {
        Object& o = b.object(name, &system, {0, 0, RealSky::kBodyRadius});
        Collider& c = b.add<Collider>(o);
        c.radius = RealSky::kBodyRadius * std::sin(kPickDeg * kDegToRad);
        addLabel(b, o, std::string(name) + " label", name, "sky-label body-label");
        o.setActive(false);
        sky.bodies.push_back(&o);
        return o;
    };
    {
        Object& sun = body("Sun");
        Sprite& s = b.add<Sprite>(sun);
        s.source = "sky/sun.svg";
        s.size = discSize(2 * 0.533f, 0.5f);
        s.material = &bodyMaterial;
        Object& moon = body("Moon");
        Sprite& m = b.add<Sprite>(moon);
        m.source = sky.moonPictures + "12.svg";
        m.size = discSize(2 * 0.518f, 124.0f / 128);
        m.material = &bodyMaterial;
    }
    for (const Planet& p : kPlanets) {
        Object& o = body(p.name);
        PointSet& ps = b.add<PointSet>(o);
        ps.points = {0, 0, 0, p.magnitude, p.colourIndex};
        ps.sizeScale = 1.4f;
    }

    // ---- the names the queries and the look command know ----
    for (const StarName& n : b.catalogue.starNames) {
        const CatalogueStar& s = b.catalogue.stars[n.star];
        sky.starNames.push_back(n.name);
        sky.starPlaces.insert(sky.starPlaces.end(), {s.ra, s.dec});
    }
    for (const ConstellationFigure& f : b.catalogue.figures) {
        const SkyPoint c = figureCentre(f);
        sky.figureNames.push_back(f.name);
        sky.figurePlaces.insert(sky.figurePlaces.end(), {c.first, c.second});
    }

    // ---- the ground, the horizon and the cardinal points, fixed in the world ----
    // A root of its own, after the bodies': pictures are drawn in scene
    // order, so the ground comes over a Sun or Moon that has set.
    Object& horizon = b.object("Horizon");
    horizon.setActive(false);
    sky.horizon = &horizon;
    Material& ground = b.world.createMaterial("Ground");
    ground.shader = "sprite";
    ground.setColor({1, 1, 1, sky.groundOpacity});
    sky.groundMaterial = &ground;
    b.asset("sky/ground.svg", groundSvg());
    Object& groundObject = b.object("Ground", &horizon, {0, -kGroundDepth, 0});
    groundObject.setLocalRotation(lookRotation({0, 1, 0}, {0, 0, 1}));  // the picture faces up
    Sprite& gs = b.add<Sprite>(groundObject);
    gs.source = "sky/ground.svg";
    gs.size = kGroundSize;
    gs.material = &ground;
    sky.groundPicture = &gs;

    Object& line = b.object("HorizonLine", &horizon);
    LineSet& ls = b.add<LineSet>(line);
    constexpr int kSteps = 120;
    for (int i = 0; i < kSteps; ++i) {
        const float a0 = float(i) * 360 / kSteps * kDegToRad, a1 = float(i + 1) * 360 / kSteps * kDegToRad;
        ls.segments.insert(ls.segments.end(), {kHorizonRadius * std::sin(a0), 0, kHorizonRadius * std::cos(a0),
                                               kHorizonRadius * std::sin(a1), 0, kHorizonRadius * std::cos(a1)});
    }
    ls.color = {0.85f, 0.7f, 0.45f, 0.7f};
    ls.width = 1.5f;

    static const char* const kPoints[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    for (int i = 0; i < 8; ++i) {
        const float az = float(i) * 45 * kDegToRad, alt = kCardinalAltitude * kDegToRad;
        Object& o = b.object(std::string("Cardinal ") + kPoints[i], &horizon,
                             Vec3{std::cos(alt) * std::sin(az), std::sin(alt), std::cos(alt) * std::cos(az)} * kCardinalRadius);
        Label& l = b.add<Label>(o);
        l.text = kPoints[i];
        l.style = i % 2 == 0 ? "sky-label cardinal" : "sky-label cardinal minor";
        l.worldSpace = true;
    }
}

}  // namespace asterism
