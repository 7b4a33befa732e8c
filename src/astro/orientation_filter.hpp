// Smoothing of the phone's orientation readings for pointing at the sky: a
// still hand sees a still sky, a deliberate turn is followed without lag.
//
// An adaptive low-pass on the rotation (the "1 euro filter" of Casiez, Roussel
// & Vogel, CHI 2012, applied to unit quaternions): the cutoff frequency rises
// with the speed of the turn, so sensor jitter at rest is smoothed hard while
// a turn passes nearly as read. The speed is that of the smoothed angular
// velocity vector, in which jitter cancels out. Each step moves the output along the shortest
// arc toward the reading (slerp); q and -q are the same turn. A jump larger
// than `snapDeg` between readings (the sensor starting again, the screen
// turning) is taken as it comes.
//
// Pure state and arithmetic, no allocation; any quaternion convention works,
// since only the angles between readings are used.
#pragma once

#include "platform/math.hpp"

namespace asterism::astro {

class OrientationFilter {
public:
    struct Settings {
        bool enabled = true;
        float minCutoffHz = 0.4f;     // at rest
        float betaPerDegPerS = 0.5f;  // cutoff added per deg/s of turning...
        float restingDegPerS = 5.0f;  // ...above what a still hand's jitter reads as
        float speedCutoffHz = 1.0f;   // for the speed estimate itself
        float snapDeg = 45.0f;
    };

    OrientationFilter() = default;
    explicit OrientationFilter(const Settings& s) : settings_(s) {}

    // A reading at `timeSeconds` (any clock that runs forward). Returns the
    // smoothed orientation (unit length). A reading that is not finite or is
    // zero is ignored (the last output is returned); a time that does not move
    // forward keeps the last output too, but the reading is remembered.
    Quat update(Quat reading, double timeSeconds);
    void reset();

    const Settings& settings() const { return settings_; }
    void setSettings(const Settings& s) { settings_ = s; }
    Quat output() const { return out_; }
    bool hasOutput() const { return started_; }

private:
    // Shows `q` as it is and starts smoothing afresh from it (the first
    // reading, smoothing off, or a jump past snapDeg).
    Quat restartAt(Quat q, double timeSeconds);

    Settings settings_;
    Quat out_ = Quat::identity();
    Quat lastReading_ = Quat::identity();
    double lastTime_ = 0;
    Vec3 velocity_;  // deg/s, smoothed
    bool started_ = false;
};

// The angle between two orientations (degrees, 0..180), q and -q alike.
float angleBetweenDeg(Quat a, Quat b);
// Along the shortest arc from a (t = 0) to b (t = 1); unit inputs.
Quat slerpShortest(Quat a, Quat b, float t);

}  // namespace asterism::astro
