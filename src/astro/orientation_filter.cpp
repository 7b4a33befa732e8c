// The adaptive smoothing of orientation readings (see orientation_filter.hpp).
#include "astro/orientation_filter.hpp"

#include <cmath>

namespace asterism::astro {

namespace {

constexpr double kTwoPi = 6.283185307179586;

float qdot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

bool usable(Quat q, Quat& unit) {
    float n = std::sqrt(qdot(q, q));
    if (!std::isfinite(n) || n < 1e-6f) return false;
    unit = {q.x / n, q.y / n, q.z / n, q.w / n};
    return true;
}

// The low-pass weight of a new sample for a cutoff over a step.
float alphaFor(float cutoffHz, double dt) {
    double tau = 1.0 / (kTwoPi * cutoffHz);
    return float(1.0 / (1.0 + tau / dt));
}

}  // namespace

float angleBetweenDeg(Quat a, Quat b) {
    // From the turn between them; atan2 keeps small angles exact where the
    // arc cosine of a dot product near 1 would not.
    Quat r = conjugate(a) * b;
    float v = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    return 2.0f * std::atan2(v, std::fabs(r.w)) * kRadToDeg;
}

Quat slerpShortest(Quat a, Quat b, float t) {
    float d = qdot(a, b);
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float wa, wb;
    if (d > 0.9995f) {  // nearly the same: a straight line is as good
        wa = 1 - t;
        wb = t;
    } else {
        float theta = std::acos(clampf(d, -1.0f, 1.0f));
        float s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    Quat r{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    Quat u;
    return usable(r, u) ? u : b;
}

Quat OrientationFilter::restartAt(Quat q, double timeSeconds) {
    started_ = true;
    out_ = lastReading_ = q;
    lastTime_ = timeSeconds;
    velocity_ = {};
    return out_;
}

void OrientationFilter::reset() {
    started_ = false;
    velocity_ = {};
    out_ = lastReading_ = Quat::identity();
    lastTime_ = 0;
}

Quat OrientationFilter::update(Quat reading, double timeSeconds) {
    Quat q;
    if (!usable(reading, q) || !std::isfinite(timeSeconds)) return out_;
    if (!started_ || !settings_.enabled) return restartAt(q, timeSeconds);
    double dt = timeSeconds - lastTime_;
    // The turn since the last reading, in the frame of that reading: the same
    // each step while the phone turns steadily about any one axis.
    Quat delta = conjugate(lastReading_) * q;
    if (delta.w < 0) delta = {-delta.x, -delta.y, -delta.z, -delta.w};
    float sinHalf = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    float step = 2.0f * std::atan2(sinHalf, delta.w) * kRadToDeg;
    if (step > settings_.snapDeg) return restartAt(q, timeSeconds);
    if (!(dt > 0)) {
        lastReading_ = q;
        return out_;
    }
    // The angular velocity of the readings, smoothed as a vector so that
    // jitter, which turns every way, averages out while a turn adds up; its
    // size above the noise floor sets the cutoff.
    float scale = sinHalf > 1e-9f ? float(step / dt) / sinHalf : 0.0f;
    Vec3 rate{delta.x * scale, delta.y * scale, delta.z * scale};
    float a = alphaFor(settings_.speedCutoffHz, dt);
    velocity_ = velocity_ + (rate - velocity_) * a;
    float speed = velocity_.length();
    float above = speed - settings_.restingDegPerS;
    float cutoff = settings_.minCutoffHz + settings_.betaPerDegPerS * (above > 0 ? above : 0.0f);
    if (!(cutoff > 0)) cutoff = 1e-3f;
    out_ = slerpShortest(out_, q, alphaFor(cutoff, dt));
    lastReading_ = q;
    lastTime_ = timeSeconds;
    return out_;
}

}  // namespace asterism::astro
