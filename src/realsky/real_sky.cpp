#include "realsky/real_sky.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "app/catalogue.hpp"
#include "realsky/place.hpp"

namespace asterism {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;
// A sky label this far below the horizon (scene units on the sky's sphere) is
// under the ground.
constexpr float kLabelBelow = -0.5f;
// Nothing this far below the horizon (under 1.7 degrees at the sky's radius)
// is lifted by the air over kLabelBelow.
constexpr float kLiftedFrom = -3.0f;

// A rotation matrix (row-major, applied to column vectors) as a quaternion.
Quat quatOf(const double m[9]) {
    double t = m[0] + m[4] + m[8], x, y, z, w;
    if (t > 0) {
        double s = 0.5 / std::sqrt(t + 1);
        w = 0.25 / s, x = (m[7] - m[5]) * s, y = (m[2] - m[6]) * s, z = (m[3] - m[1]) * s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        double s = 2 * std::sqrt(1 + m[0] - m[4] - m[8]);
        w = (m[7] - m[5]) / s, x = 0.25 * s, y = (m[1] + m[3]) / s, z = (m[2] + m[6]) / s;
    } else if (m[4] > m[8]) {
        double s = 2 * std::sqrt(1 + m[4] - m[0] - m[8]);
        w = (m[2] - m[6]) / s, x = (m[1] + m[3]) / s, y = 0.25 * s, z = (m[5] + m[7]) / s;
    } else {
        double s = 2 * std::sqrt(1 + m[8] - m[0] - m[4]);
        w = (m[3] - m[1]) / s, x = (m[2] + m[6]) / s, y = (m[5] + m[7]) / s, z = 0.25 * s;
    }
    return normalize(Quat{float(x), float(y), float(z), float(w)});
}

// The sky's orientation in the world: the astronomy's rotation from J2000
// equatorial axes (x to ra 0, z to the pole) to the horizon frame, taken after
// the change from the scene's sky axes (skyDirection: z to ra 0, y to the
// pole, -x to ra 90) to those equatorial axes.
Quat skyOrientation(double jd, const astro::Place& place) {
    astro::Mat3 h = astro::horizonFromJ2000(jd, place);
    double m[9];
    for (int r = 0; r < 3; ++r) {
        m[r * 3 + 0] = -h[std::size_t(r * 3 + 1)];
        m[r * 3 + 1] = h[std::size_t(r * 3 + 2)];
        m[r * 3 + 2] = h[std::size_t(r * 3 + 0)];
    }
    return quatOf(m);
}

Vec3 horizonVector(const astro::Horizontal& h) {
    double alt = h.alt * kDeg, az = h.az * kDeg;
    return {float(std::cos(alt) * std::sin(az)), float(std::sin(alt)), float(std::cos(alt) * std::cos(az))};
}

void collectLabels(Object& o, std::vector<Label*>& out) {
    if (Label* l = o.get<Label>(); l && l->worldSpace) out.push_back(l);
    for (Object* c : o.children()) collectLabels(*c, out);
}

bool lookUp(const std::vector<std::string>& names, const std::vector<float>& places, std::string_view name, double& ra,
            double& dec) {
    for (std::size_t i = 0; i < names.size() && 2 * i + 1 < places.size(); ++i)
        if (names[i] == name) {
            ra = places[2 * i];
            dec = places[2 * i + 1];
            return true;
        }
    return false;
}

}  // namespace

float RealSky::skyLight(double sunAlt) {
    double t = std::clamp((sunAlt + 18) / 24, 0.0, 1.0);
    return float(t * t * (3 - 2 * t));
}

float RealSky::limitFor(float light) {
    // 6.5 at night, about 4.7 at nautical dusk (the Sun 12 degrees down), 1.9
    // at civil dusk (6 down), -0.5 at sunset and -1.5 (the brightest stars and
    // Venus) by day.
    return 6.5f - 8 * std::pow(light, 0.8f);
}

namespace {
// Whether the class's table has been built: until it is, no world can hold
// one of its components (they are made from it), and the hosts that ask each
// frame whether a world has a real sky need not build it for a world without.
std::atomic<bool> tableBuilt{false};
}  // namespace

RealSky* RealSky::of(World& world) {
    if (!tableBuilt.load(std::memory_order_acquire)) return nullptr;
    for (Component* c : world.componentsOf(staticInfo())) return static_cast<RealSky*>(c);
    return nullptr;
}

void RealSky::awake() {
    base_.clear();
    skyLabels_.clear();
    for (Object* o : celestial) {
        if (!o) continue;
        base_.push_back({o, o->localPosition(), o->localRotation()});
        collectLabels(*o, skyLabels_);
    }
    if (stars) {
        baseLimit_ = stars->magnitudeLimit;
        baseBrightness_ = stars->brightness;
    }
    std::optional<astro::Place> p;
    std::string error;
    if (!parsePlaceSetting(world().setting(kPlaceSetting, ""), p, error)) {
        world().log("The place setting is not used: " + error);
        p.reset();
    }
    setPlace(p);
}

void RealSky::update() {
    if (!place_) return;
    if (std::optional<double> jd = now()) turn(*jd, false);
}

std::optional<double> RealSky::now() const { return julianDayOf(object().world().localTime()); }

void RealSky::setPlace(const std::optional<astro::Place>& place) {
    place_ = place;
    haveFull_ = haveBodies_ = false;
    moonStep_ = -1;
    showRealSky(place_.has_value());
    seeThroughAir();
    if (!place_) {
        frame_ = fixedFrame;
        applyFrame();
        for (Label* l : skyLabels_) l->setEnabled(true);
        if (stars) {
            stars->magnitudeLimit = baseLimit_;
            stars->brightness = baseBrightness_;
            stars->daylight = {0, 0, 0, 0};
        }
        return;
    }
    const double lat = place_->lat * kDeg;
    pole_ = {0, float(std::sin(lat)), float(std::cos(lat))};
    showGround();
    if (std::optional<double> jd = now()) turn(*jd, true);
}

void RealSky::turnTo(double jd) {
    if (place_) turn(jd, true);
}

void RealSky::SeeThroughGround() {
    seeThrough = !seeThrough;
    showGround();
    if (place_) hideBelowGround();
}

// At night the ground lets a trace of the dark sky below show, the figures
// under it as faint lines. By day that trace is of the bright day sky, the
// figure lines across it standing out of the ground as streaks: the ground
// hides the sky below the more wholly the brighter the day (seen through
// only when asked to). It takes the day's light, or a night-dark ground
// under a bright sky reads as a night landscape; lit only by the sky, it
// darkens at dusk ahead of it, so the horizon keeps its edge.
void RealSky::showGround() {
    if (groundMaterial) groundMaterial->setAlpha(seeThrough ? seeThroughOpacity : groundOpacity + (1 - groundOpacity) * light_);
    if (groundPicture) {
        const float k = light_ * light_;
        const auto lit = [k](float day) { return 1 + (day - 1) * k; };
        groundPicture->color = {lit(groundDayTint.r), lit(groundDayTint.g), lit(groundDayTint.b), groundPicture->color.a};
    }
}

void RealSky::seeThroughAir() {
    World::SkyAir air;
    air.on = place_.has_value();
    if (place_) {
        air.heightM = std::isfinite(place_->height) ? place_->height : 0;
        // The bodies are placed where they are seen: their root is not bent again.
        for (const Pose& p : base_) {
            bool holdsBody = false;
            for (const Object* b : bodies)
                for (const Object* o = b; o && !holdsBody; o = o->parent()) holdsBody = o == p.object;
            if (!holdsBody) air.roots.push_back(p.object);
        }
        air.stars = stars;
    }
    world().setSkyAir(std::move(air));
}

void RealSky::showRealSky(bool on) {
    if (horizon) horizon->setActive(on);
    for (Object* b : bodies)
        if (b) b->setActive(on);
}

void RealSky::turn(double jd, bool jump) {
    if (jump || !haveFull_ || std::fabs(jd - jdFull_) * 86400 > kFullRefreshSeconds) {
        full_ = skyOrientation(jd, *place_);
        jdFull_ = jd;
        gmstFull_ = astro::greenwichMeanSidereal(jd);
        haveFull_ = true;
        jump = true;
    }
    // Between refreshes the sky turns about the pole of date, westward, by
    // the sidereal time gone by.
    double turned = std::remainder(astro::greenwichMeanSidereal(jd) - gmstFull_, 360.0);
    frame_ = normalize(angleAxis(float(turned), pole_) * full_);
    applyFrame();
    if (jump || !haveBodies_ || std::fabs(jd - jdBodies_) * 86400 > kBodySeconds) placeBodies(jd);
    hideBelowGround();
}

void RealSky::applyFrame() {
    // The roots stand in the fixed frame in the scene: what turns them is the
    // change from it.
    const Quat turn = frame_ * inverse(fixedFrame);
    for (const Pose& p : base_) {
        p.object->setLocalRotation(turn * p.rotation);
        p.object->setLocalPosition(rotate(turn, p.position));
    }
    if (stars) stars->frame = frame_;
}

void RealSky::placeBodies(double jd) {
    jdBodies_ = jd;
    haveBodies_ = true;
    const Quat toSky = inverse(frame_);
    const Vec3 pole{0, 1, 0};  // the sky's pole in its own axes (skyDirection)
    const std::array<astro::BodyState, astro::kBodyCount> states = astro::bodyStates(jd, *place_);
    const double sunAlt = states[0].horizontal.alt;
    for (int i = 0; i < astro::kBodyCount && i < int(bodies.size()); ++i) {
        Object* o = bodies[std::size_t(i)];
        if (!o) continue;
        const astro::Body body = astro::Body(i);
        const astro::BodyState& s = states[std::size_t(i)];
        const Vec3 dir = rotate(toSky, horizonVector(s.horizontal)).normalized();
        o->setLocalPosition(dir * kBodyRadius);
        // Picture up toward the bright limb: its position angle from the
        // sky's north through east.
        Vec3 north = pole - dir * dot(pole, dir);
        if (north.lengthSquared() < 1e-8f) north = {0, 0, 1};
        north = north.normalized();
        const Vec3 east = cross(dir, north).normalized();
        const double chi = s.brightLimbDeg * kDeg;
        const Vec3 up = north * float(std::cos(chi)) + east * float(std::sin(chi));
        o->setLocalRotation(lookRotation(dir, up));
        if (body == astro::Body::Moon) {
            int step = int(std::lround(std::clamp(s.phase, 0.0, 1.0) * kMoonSteps));
            if (Sprite* sp = o->get<Sprite>(); sp && step != moonStep_) {
                char name[16];
                std::snprintf(name, sizeof name, "%02d.svg", step);
                sp->source.assign(moonPictures).append(name);
                moonStep_ = step;
            }
        }
        if (PointSet* ps = o->get<PointSet>()) {
            // A new array only when the brightness changed visibly: the
            // renderer uploads a point set again when its storage changes.
            const float mag = float(s.magnitude);
            if (ps->points.size() >= 5 && std::fabs(ps->points[3] - mag) > 0.05f) {
                std::vector<float> p = ps->points;
                p[3] = mag;
                ps->points = std::move(p);
            }
            shownMagnitude_[std::size_t(i)] = mag;
        }
    }
    light_ = skyLight(sunAlt);
    showGround();
    if (stars) {
        stars->magnitudeLimit = std::min(baseLimit_, limitFor(light_));
        stars->brightness = baseBrightness_ * (1 - 0.6f * light_);
        // Deep blue in twilight to a pale day blue.
        stars->daylight = {0.08f + 0.32f * light_, 0.14f + 0.46f * light_, 0.30f + 0.55f * light_, light_};
    }
    // A planet fainter than the sky lets through is not drawn.
    const float limit = limitingMagnitude();
    for (int i = 2; i < astro::kBodyCount && i < int(bodies.size()); ++i)
        if (Object* o = bodies[std::size_t(i)])
            if (PointSet* ps = o->get<PointSet>()) ps->setEnabled(shownMagnitude_[std::size_t(i)] <= limit);
}

float RealSky::limitingMagnitude() const { return place_ ? std::min(baseLimit_, limitFor(light_)) : baseLimit_; }

void RealSky::hideBelowGround() {
    for (Label* l : skyLabels_) {
        // The air lifts by 0.65 degrees at most: only a label just under the
        // horizon is worth lifting to see whether it comes over it.
        const float y = l->object().position().y;
        const bool show = seeThrough || y > kLabelBelow || (y > kLiftedFrom && world().seenPosition(l->object()).y > kLabelBelow);
        if (l->enabled() != show) l->setEnabled(show);
    }
    // A body under the ground takes no touches meant for the ground's sky.
    for (Object* o : bodies)
        if (Collider* c = o ? o->get<Collider>() : nullptr) {
            const bool on = seeThrough || o->position().y > kLabelBelow;
            if (c->enabled() != on) c->setEnabled(on);
        }
}

Vec3 RealSky::worldDirection(double ra, double dec) const {
    auto d = skyDirection(float(ra), float(dec));
    return object().world().apparent(rotate(frame_, Vec3{d[0], d[1], d[2]}));
}

bool RealSky::findStar(std::string_view name, double& ra, double& dec) const {
    return lookUp(starNames, starPlaces, name, ra, dec);
}

bool RealSky::findFigure(std::string_view name, double& ra, double& dec) const {
    return lookUp(figureNames, figurePlaces, name, ra, dec);
}

const ClassInfo& RealSky::staticInfo() {
    static const ClassInfo info = ClassBuilder<RealSky>("RealSky")
                                      .field("celestial", &RealSky::celestial)
                                      .field("bodies", &RealSky::bodies)
                                      .field("horizon", &RealSky::horizon)
                                      .field("groundMaterial", &RealSky::groundMaterial)
                                      .field("groundPicture", &RealSky::groundPicture)
                                      .field("stars", &RealSky::stars)
                                      .field("starNames", &RealSky::starNames)
                                      .field("starPlaces", &RealSky::starPlaces)
                                      .field("figureNames", &RealSky::figureNames)
                                      .field("figurePlaces", &RealSky::figurePlaces)
                                      .field("moonPictures", &RealSky::moonPictures)
                                      .field("fixedFrame", &RealSky::fixedFrame)
                                      .field("seeThrough", &RealSky::seeThrough)
                                      .field("groundOpacity", &RealSky::groundOpacity)
                                      .field("seeThroughOpacity", &RealSky::seeThroughOpacity)
                                      .field("groundDayTint", &RealSky::groundDayTint)
                                      .op("SeeThroughGround", &RealSky::SeeThroughGround)
                                      .build();
    tableBuilt.store(true, std::memory_order_release);
    return info;
}

}  // namespace asterism
