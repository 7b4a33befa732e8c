// The real sky: the main sky shown in the observer's horizon frame at the
// clock's time, with the Sun, the Moon, the planets, the ground, the horizon
// and the sky's light.
//
// With a place known, one rotation (the celestial sphere's orientation in the
// world: +y zenith, +z north, +x east) turns every root listed in `celestial`
// and the star field's frame, so every object on the sky keeps its place in
// its own root and every controller that looks, taps or casts rays works on
// the turned sky unchanged. The per-frame cost is that one rotation and a
// handful of roots, whatever the number of stars.
//
// The air lifts what is seen near the horizon (refraction). The bodies are
// placed where they are seen; for everything else on the sky the world is
// told the place's air (World::SkyAir), and what draws, names or picks on
// the sky (the renderer's shaders, the labels, Find, ray casts) lifts it by
// the same rule, so a star and the Moon that set together are drawn to set
// together.
//
// Without a place nothing is touched: the celestial roots keep the scene's
// fixed frame, the bodies and the horizon stay hidden. That fixed frame may
// itself be a turn of the sky (`fixedFrame`, the orientation the scene gives
// the roots and the star field), so that the view the main camera starts
// with shows a chosen region; with a place the horizon frame takes its place.
//
// Timing: the full rotation (precession, nutation, sidereal time) is taken
// from the astronomy when the clock jumps or every kFullRefreshSeconds of
// clock time; in between, the sky turns about the pole of date by the change
// in sidereal time. The bodies are placed from the astronomy every
// kBodySeconds of clock time (and at every jump) and ride the turning sky in
// between; the sky's light and the limiting magnitude follow the Sun then.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "astro/astro.hpp"
#include "platform/world.hpp"
#include "sky/sky_sphere.hpp"

namespace asterism {

class RealSky : public Component {
    ASTERISM_COMPONENT(RealSky)
public:
    static constexpr float kBodyRadius = sky::kBodyRadius;
    static constexpr double kFullRefreshSeconds = 600;
    static constexpr double kBodySeconds = 2;
    static constexpr int kMoonSteps = 24;  // moon pictures: moonPictures + 00..24 + ".svg", lit fraction step/24

    // ---- scene fields ----
    std::vector<Object*> celestial;  // the roots that turn with the sky
    std::vector<Object*> bodies;     // Sun, Moon, Mercury .. Neptune (astro::Body order)
    Object* horizon = nullptr;       // the ground, horizon line and cardinal points
    Material* groundMaterial = nullptr;
    Sprite* groundPicture = nullptr;     // the ground's picture, tinted by the day's light
    StarField* stars = nullptr;          // the main camera's star field
    std::vector<std::string> starNames;  // proper names, as the catalogue spells them
    std::vector<float> starPlaces;       // J2000 ra dec of each, degrees
    std::vector<std::string> figureNames;
    std::vector<float> figurePlaces;  // J2000 ra dec of each figure's centre
    std::string moonPictures = "sky/moon-";
    // The sky's orientation in the scene without a place: the roots in
    // `celestial` and the star field's frame are given it in the scene.
    Quat fixedFrame;
    bool seeThrough = false;  // the ground lets the sky below show
    float groundOpacity = 0.94f, seeThroughOpacity = 0.3f;
    // What the ground's night picture is multiplied by in full daylight: its
    // night blue-black becomes a muted green-grey, well under the day sky at
    // the horizon. At night it is drawn as it is.
    Color groundDayTint{9.5f, 6.8f, 4.6f, 1};

    // Shows or hides the sky below the ground.
    void SeeThroughGround();

    // ---- runtime ----
    // A new place (or none); the sky turns for it at once.
    void setPlace(const std::optional<astro::Place>& place);
    const std::optional<astro::Place>& place() const { return place_; }
    // The clock's time as a Julian date (UT); nullopt outside the supported years.
    std::optional<double> now() const;
    // Turns the sky (and places the bodies) for this time at once, as after a
    // jump of the clock. Nothing happens without a place.
    void turnTo(double jdUt);
    // The celestial sphere's orientation in the world (fixedFrame without a place).
    Quat frame() const { return frame_; }
    // A J2000 direction on the sky as the scene shows it now, in world space
    // (where it is seen: with a place, the air lifts it near the horizon).
    Vec3 worldDirection(double raDeg, double decDeg) const;
    bool findStar(std::string_view name, double& ra, double& dec) const;
    bool findFigure(std::string_view name, double& ra, double& dec) const;
    // What the sky's light lets through now (the star field's limit).
    float limitingMagnitude() const;
    // Whether the mark of an object of magnitude `mag` (a Messier object's
    // symbol) stands on the sky now: every one at night, however faint (the
    // mark is where to look), fewer as the sky brightens, going with the
    // stars as bright as it, and none by day.
    bool marksObject(float mag) const { return std::min(mag, baseLimit_) <= limitingMagnitude(); }

    // The world's real sky, or null when the scene has none.
    static RealSky* of(World& world);

    // The light of the sky for a Sun at this apparent altitude: 0 at night
    // (the Sun 18 degrees or more below the horizon) to 1 in daylight (6
    // degrees above), and the faintest magnitude that shows through it.
    static float skyLight(double sunAltitudeDeg);
    static float limitFor(float light);

protected:
    void awake() override;
    void update() override;

private:
    void turn(double jd, bool jump);
    void placeBodies(double jd);
    void applyFrame();
    void hideBelowGround();
    void showRealSky(bool on);
    void showGround();
    // Tells the world what the air bends: the sky's roots but the bodies'.
    void seeThroughAir();

    struct Pose {
        Object* object;
        Vec3 position;
        Quat rotation;
    };
    std::vector<Pose> base_;
    std::vector<Label*> skyLabels_;
    std::optional<astro::Place> place_;
    Quat frame_;
    Quat full_;
    Vec3 pole_;
    double jdFull_ = 0, gmstFull_ = 0, jdBodies_ = 0;
    bool haveFull_ = false, haveBodies_ = false;
    float baseLimit_ = 6.5f, baseBrightness_ = 1;
    float light_ = 0;
    std::array<float, astro::kBodyCount> shownMagnitude_{};
    int moonStep_ = -1;
};

}  // namespace asterism
