// The guide arrow's direction (see guide_arrow.hpp).
#include "astro/guide_arrow.hpp"

#include <cmath>

namespace asterism::astro {

GuideArrow guideArrow(Quat cameraRotation, Vec3 targetDirection, float verticalFovDeg, float aspect, float marginFraction) {
    GuideArrow out;
    out.angleDeg = 90;
    out.position = {0.5f, 1.0f - marginFraction};
    out.offCentreDeg = 180;
    Quat q = cameraRotation;
    float qn = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    float tn = targetDirection.length();
    if (!std::isfinite(qn) || qn <= 0 || !std::isfinite(tn) || tn <= 0) return out;
    if (!std::isfinite(verticalFovDeg) || verticalFovDeg <= 0 || verticalFovDeg >= 180) verticalFovDeg = 60;
    if (!std::isfinite(aspect) || aspect <= 0) aspect = 1;
    if (!std::isfinite(marginFraction) || marginFraction < 0) marginFraction = 0;
    if (marginFraction > 0.45f) marginFraction = 0.45f;
    q = {q.x / qn, q.y / qn, q.z / qn, q.w / qn};

    // The target in the camera's frame: +x right, +y up, +z forward.
    Vec3 d = rotate(conjugate(q), targetDirection / tn);
    out.offCentreDeg = std::acos(clampf(d.z, -1.0f, 1.0f)) * kRadToDeg;
    float tanV = std::tan(verticalFovDeg * 0.5f * kDegToRad);
    float tanH = tanV * aspect;
    if (d.z > 0) {
        float sx = d.x / d.z / tanH, sy = d.y / d.z / tanV;  // -1..1 across the view
        if (std::fabs(sx) <= 1 && std::fabs(sy) <= 1) {
            out.onScreen = true;
            out.position = {0.5f + 0.5f * sx, 0.5f + 0.5f * sy};
        }
    }
    // Along the shortest turn: the great circle from the view's centre to the
    // target leaves the centre along (d.x, d.y); for a target in front, the
    // projection puts it in that very direction from the centre, in pixels.
    float hx = d.x, hy = d.y;
    if (std::hypot(hx, hy) < 1e-6f) {
        hx = d.z < 0 ? 1.0f : 0.0f;  // straight behind: turn right
        hy = 0;
    }
    float angle = std::atan2(hy, hx) * kRadToDeg;
    if (angle < 0) angle += 360;
    if (angle >= 360) angle = 0;
    out.angleDeg = angle;
    if (out.onScreen) return out;

    // On the edge of the inset screen, measured in screen heights from its centre.
    float halfW = aspect * 0.5f - marginFraction, halfH = 0.5f - marginFraction;
    if (halfW < 0) halfW = 0;
    float c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad);
    float t = 1e30f;
    if (std::fabs(c) > 1e-6f) t = std::fmin(t, halfW / std::fabs(c));
    if (std::fabs(s) > 1e-6f) t = std::fmin(t, halfH / std::fabs(s));
    out.position = {0.5f + t * c / aspect, 0.5f + t * s};
    return out;
}

}  // namespace asterism::astro
