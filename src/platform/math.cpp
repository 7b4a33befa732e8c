/*
 * Converts between Euler angles, quaternions and matrices, turns a viewing direction into an
 * orientation, and eases values toward a target. Nothing is stored between calls: smoothing
 * carries its state in the caller's velocity, which must be handed back unchanged on the next
 * step. The formulas in toEuler hold only for the multiplication order in fromEuler, so the two
 * must change together.
 */
#include "platform/math.hpp"

#include <limits>

namespace asterism {

Vec3 Vec3::normalized() const {
    float len = length();
    // Too short to have a usable direction; the zero result is what lookRotation tests for.
    if (len <= 1e-12f) return {0, 0, 0};
    return {x / len, y / len, z / len};
}

float dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

Quat normalize(Quat q) {
    float n = std::sqrt(dot(q, q));
    if (n <= 1e-20f) return Quat::identity();
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Dividing the conjugate by the squared length, not the length, makes q times the result the
// identity even when q has drifted from unit length.
Quat inverse(Quat q) {
    float n = dot(q, q);
    if (n <= 1e-20f) return Quat::identity();
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

Quat fromEuler(float x, float y, float z) {
    float hx = x * kDegToRad * 0.5f, hy = y * kDegToRad * 0.5f, hz = z * kDegToRad * 0.5f;
    Quat qx{std::sin(hx), 0, 0, std::cos(hx)};
    Quat qy{0, std::sin(hy), 0, std::cos(hy)};
    Quat qz{0, 0, std::sin(hz), std::cos(hz)};
    return qy * qx * qz;
}

Quat fromEuler(Vec3 d) { return fromEuler(d.x, d.y, d.z); }

namespace {
float wrap360(float deg) {
    // fmod keeps the sign, so -30 stays -30 and becomes 330 below.
    float r = std::fmod(deg, 360.0f);
    if (r < 0) r += 360.0f;
    // A tiny negative such as -1e-9 rounds to exactly 360 in the addition above; this brings it
    // back to 0.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}
}  // namespace

Vec3 toEuler(Quat q) {
    q = normalize(q);
    // R = Ry * Rx * Rz. Row 1, column 2 of R is -sin(x).
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double sinX = 2.0 * (w * x - y * z);
    double ex, ey, ez;
    // Looking almost straight along the y axis, turns about y and z merge and only their
    // difference is known. All of it goes to y: (90, 30, 10) reads back as (90, 20, 0).
    if (sinX >= 0.999999) {
        ex = M_PI / 2;
        ey = std::atan2(2.0 * (x * y - w * z), 1.0 - 2.0 * (y * y + z * z));
        ez = 0;
    } else if (sinX <= -0.999999) {
        // At the opposite pole the sum survives instead: (-90, 30, 10) reads back as (270, 40, 0).
        ex = -M_PI / 2;
        ey = std::atan2(-2.0 * (x * y - w * z), 1.0 - 2.0 * (y * y + z * z));
        ez = 0;
    } else {
        ex = std::asin(sinX);
        ey = std::atan2(2.0 * (x * z + w * y), 1.0 - 2.0 * (x * x + y * y));
        ez = std::atan2(2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z));
    }
    constexpr double k = 180.0 / M_PI;
    return {wrap360(float(ex * k)), wrap360(float(ey * k)), wrap360(float(ez * k))};
}

Quat angleAxis(float degrees, Vec3 axis) {
    Vec3 a = axis.normalized();
    float h = degrees * kDegToRad * 0.5f;
    float s = std::sin(h);
    return {a.x * s, a.y * s, a.z * s, std::cos(h)};
}

Quat lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.normalized();
    if (f.lengthSquared() < 1e-12f) return Quat::identity();
    Vec3 r = cross(up, f);
    if (r.lengthSquared() < 1e-12f) r = {1, 0, 0};
    r = r.normalized();
    Vec3 u = cross(f, r);
    // Columns of the rotation matrix are r, u, f.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quat q;
    // Each branch divides by four times the component it takes from the diagonal, choosing one
    // that is well away from zero. A half turn about y has diagonal (-1, 1, -1) and trace -1, so w
    // is 0 and the y branch is used, with s = 4.
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return normalize(q);
}

bool approximately(float a, float b) {
    // The tiny floor lets two zeros compare equal under the strict test; 0 and 1e-7 still differ.
    float bound = std::fmax(1e-6f * std::fmax(std::fabs(a), std::fabs(b)), std::numeric_limits<float>::denorm_min() * 8.0f);
    return std::fabs(b - a) < bound;
}

float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x) and stays between 0 and 1 for positive x, so long frames remain stable.
    // smoothTime must be above zero. From 0 toward 10 at rest, with smoothTime 1 and dt 0.5, x =
    // 1, e is about 0.368 and the result about 2.63.
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    return target + (change + temp) * e;
}

Vec3 smoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float dt) {
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    Vec3 change = current - target;
    Vec3 temp = (velocity + change * omega) * dt;
    velocity = (velocity - temp * omega) * e;
    Vec3 result = target + (change + temp) * e;
    // Clearing the velocity too keeps the next step from carrying the value past the target again.
    if (dot(target - current, result - target) > 0) {
        result = target;
        velocity = {0, 0, 0};
    }
    return result;
}

Mat4 Mat4::trs(Vec3 t, Quat r, Vec3 s) {
    Mat4 o;
    float x = r.x, y = r.y, z = r.z, w = r.w;
    float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    // Each group of four is one column, a rotated axis times its own scale, so points are scaled,
    // then rotated, then moved. r must be of unit length.
    o.m[0] = (1 - 2 * (yy + zz)) * s.x;
    o.m[1] = (2 * (xy + wz)) * s.x;
    o.m[2] = (2 * (xz - wy)) * s.x;
    o.m[3] = 0;
    o.m[4] = (2 * (xy - wz)) * s.y;
    o.m[5] = (1 - 2 * (xx + zz)) * s.y;
    o.m[6] = (2 * (yz + wx)) * s.y;
    o.m[7] = 0;
    o.m[8] = (2 * (xz + wy)) * s.z;
    o.m[9] = (2 * (yz - wx)) * s.z;
    o.m[10] = (1 - 2 * (xx + yy)) * s.z;
    o.m[11] = 0;
    o.m[12] = t.x;
    o.m[13] = t.y;
    o.m[14] = t.z;
    o.m[15] = 1;
    return o;
}

Mat4 Mat4::operator*(const Mat4& b) const {
    Mat4 o;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float v = 0;
            // Row r of this matrix meets column c of b, so the product applies b first.
            for (int k = 0; k < 4; ++k) v += m[k * 4 + r] * b.m[c * 4 + k];
            o.m[c * 4 + r] = v;
        }
    return o;
}

}  // namespace asterism
