// Value types and orientation math shared by the engine and the controllers.
//
// Conventions (one place for all of them):
//   - left-handed scene frame, x right, y up, z forward;
//   - Euler angles (x, y, z) in degrees stand for a turn about z, then about x,
//     then about y, all about the parent's fixed axes: q = qy * qx * qz;
//   - degrees become radians through the factor kDegToRad = 0.017453292;
//   - quaternions are (x, y, z, w) and multiply with the Hamilton product;
//   - Euler angles read back from a quaternion lie in [0, 360).
#pragma once

#include <cmath>
#include <cstdint>

namespace asterism {

inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;

struct Vec2 {
    float x = 0, y = 0;
    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(Vec2, Vec2) = default;
    float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    Vec3& operator+=(Vec3 b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vec3& operator-=(Vec3 b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    friend constexpr bool operator==(Vec3, Vec3) = default;
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthSquared() const { return x * x + y * y + z * z; }
    Vec3 normalized() const;
};

inline constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline constexpr Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend constexpr bool operator==(Color, Color) = default;
};

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    static constexpr Quat identity() { return {0, 0, 0, 1}; }
    friend constexpr bool operator==(Quat, Quat) = default;
};

// Hamilton product: the rotation b followed by a (a applied on the left).
inline constexpr Quat operator*(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline constexpr Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
// Inverse of a unit quaternion, normalised on the way so that drift does not grow.
Quat inverse(Quat q);
Quat normalize(Quat q);
float dot(Quat a, Quat b);

// Rotates v by the unit quaternion q: v + 2w(u x v) + 2u x (u x v), u = (x, y, z).
inline Vec3 rotate(Quat q, Vec3 v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}

// Euler angles in degrees -> quaternion, q = qy * qx * qz, half angles taken
// from degrees through kDegToRad.
Quat fromEuler(Vec3 degrees);
Quat fromEuler(float x, float y, float z);
// Quaternion -> Euler angles in degrees, each in [0, 360).
Vec3 toEuler(Quat q);
// Rotation of `degrees` about a unit axis.
Quat angleAxis(float degrees, Vec3 axis);
// The rotation whose forward (+z) axis points along `forward`, with `up` as up.
// A zero forward gives the identity; a forward parallel to up keeps the up axis
// choice stable by falling back to the x axis.
Quat lookRotation(Vec3 forward, Vec3 up = {0, 1, 0});

// Approximate equality of two floats: |b - a| < max(1e-6 * max(|a|, |b|), 8 * e),
// e being the smallest positive float the arithmetic keeps (the denormal minimum).
bool approximately(float a, float b);

// Critically damped smoothing toward `target` over roughly `smoothTime` seconds.
// omega = 2 / smoothTime; x = omega * dt; e = 1 / (1 + x + 0.48 x^2 + 0.235 x^3);
// change = current - target; temp = (velocity + omega * change) * dt;
// velocity = (velocity - omega * temp) * e; result = target + (change + temp) * e.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt);
// Per component as above; when the result passes the target (the dot product of
// target - current and result - target is positive) it becomes the target and
// the velocity zero.
Vec3 smoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float dt);

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float clamp01(float v) { return clampf(v, 0.0f, 1.0f); }

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
    Vec3 at(float t) const { return origin + direction * t; }
};

// Column-major 4x4 matrix for projection work (hosts and cameras).
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Mat4 trs(Vec3 t, Quat r, Vec3 s);
    Mat4 operator*(const Mat4& b) const;
};

}  // namespace asterism
