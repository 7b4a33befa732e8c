/*
 * Places a found target on the sky relative to the main camera, and turns the view, guides the eye
 * or picks by a screen point from that. The other functions all start from findDirection, whose
 * nullopt means there is no sky, no camera or no live body to point at. Its result may have any
 * length, so the code here normalises it where a unit vector is needed.
 */
#include "search/find_view.hpp"

#include <algorithm>
#include <cmath>

#include "platform/kinds.hpp"
#include "realsky/real_sky.hpp"

namespace asterism {

std::optional<Vec3> findDirection(World& world, const FindTarget& target) {
    RealSky* sky = RealSky::of(world);
    Camera* camera = world.mainCamera();
    if (!sky || !camera) return std::nullopt;
    if (target.kind == FindKind::Body) {
        // The cast makes a negative index huge, so this one test rejects both ends.
        if (std::size_t(target.index) >= sky->bodies.size()) return std::nullopt;
        Object* body = sky->bodies[std::size_t(target.index)];
        if (!body || !body->live()) return std::nullopt;
        return body->position() - camera->object().position();
    }
    double ra = target.ra, dec = target.dec;
    // A figure is found at its centre, as the scene's own look does.
    if (target.kind == FindKind::Constellation) sky->findFigure(target.name, ra, dec);
    return sky->worldDirection(ra, dec);
}

bool turnToTarget(World& world, const FindTarget& target, std::string& error, Vec2 at) {
    const std::optional<Vec3> dir = findDirection(world, target);
    if (!dir) {
        error = target.kind == FindKind::Body && RealSky::of(world) && world.mainCamera()
                    ? target.name + " is on the sky once a place is set"
                    : "this view has no sky to find " + target.name + " on";
        return false;
    }
    // A direction was found, so the world is known to have a main camera.
    Camera& camera = *world.mainCamera();
    const Vec3 t = dir->normalized();
    if (at.x == 0 && at.y == 0) {
        camera.object().setRotation(lookRotation(t, {0, 1, 0}));
        return true;
    }
    // The target's ray through the camera for that point of the screen.
    const float tanY = std::tan(camera.fieldOfView * 0.5f * kDegToRad);
    const Vec3 d = Vec3{at.x * tanY * camera.aspect(), at.y * tanY, 1}.normalized();
    // A level camera pitched by p sees that ray at the height d.y cos p +
    // d.z sin p: the pitch that lifts it to the target's height...
    const float r = std::sqrt(d.y * d.y + d.z * d.z);
    // The height equals r cos(p - atan2(d.z, d.y)), solved here for p. With d = (0, 0, 1) and t.y
    // = 0.5 this is 90° - 60° = 30°, the target's altitude. The clamp keeps acos defined when no
    // pitch lifts the ray that high.
    const float pitch = std::atan2(d.z, d.y) - std::acos(std::clamp(t.y / r, -1.0f, 1.0f));
    // ...and the heading that turns it round to the target's bearing.
    const float ahead = d.z * std::cos(pitch) - d.y * std::sin(pitch);
    const float heading = std::atan2(t.x, t.z) - std::atan2(d.x, ahead);
    const Vec3 forward{std::cos(pitch) * std::sin(heading), std::sin(pitch), std::cos(pitch) * std::cos(heading)};
    camera.object().setRotation(lookRotation(forward, {0, 1, 0}));
    return true;
}

std::optional<astro::GuideArrow> findGuide(World& world, const FindTarget& target) {
    const std::optional<Vec3> dir = findDirection(world, target);
    if (!dir) return std::nullopt;
    const Camera& camera = *world.mainCamera();
    return astro::guideArrow(camera.object().rotation(), *dir, camera.fieldOfView, camera.aspect());
}

std::optional<int> targetAt(World& world, const FindIndex& index, Vec2 screen, float radiusPx) {
    RealSky* sky = RealSky::of(world);
    Camera* camera = world.mainCamera();
    if (!sky || !camera) return std::nullopt;
    const Vec3 eye = camera->object().position();
    const bool ground = sky->place() && !sky->seeThrough;
    std::optional<int> best;
    // Distances are compared squared, so no root is needed; a target exactly on the radius still
    // counts.
    float bestDistance = radiusPx * radiusPx;
    for (std::size_t i = 0; i < index.size(); ++i) {
        const FindTarget& t = index.target(int(i));
        if (t.kind == FindKind::Constellation) continue;
        const std::optional<Vec3> dir = findDirection(world, t);
        if (!dir || (ground && dir->y < 0)) continue;
        // Seen from the eye only the direction matters, so one distance serves stars and bodies
        // alike.
        const Vec3 at = camera->worldToScreenPoint(eye + dir->normalized() * 100.0f);
        if (!(at.z > 0)) continue;
        const float dx = at.x - screen.x, dy = at.y - screen.y, d = dx * dx + dy * dy;
        if (d <= bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

}  // namespace asterism
