// AutoRotate: the one-finger swipe that turns a focused constellation's model,
// and the 32 orientation resets that put each model back to its fixed
// orientation. BotAutoRotte: the same per-frame turn with the first ten resets.
//
// One AutoRotate sits on the rotation host of each slot (the model itself, so
// that a slot's reset undoes exactly the turns its swipes made); the focus
// steps enable it and the return to the main sky disables it. Per frame while
// enabled: show `shader`; with exactly one touch, the drag turn of SpinDrag
// (measured from where the touch began, about the object's own y axis for a
// horizontal drag, own x axis otherwise).
//
// The resets are called on the instance in the class-wide `autorot` slot (the
// one that began running last), so every instance carries the same cons0..
// cons31 bindings. An unbound cons<k> makes reset k a no-op.
#pragma once

#include <array>

#include "presentation/spin_drag.hpp"
#include "sky/constellation_catalogue.hpp"

namespace asterism {

// The fixed local Euler angles (degrees, x y z) of each slot's model, as
// 32-bit floats: the shortest decimal forms of the stored values. Values past
// a whole turn (611.508, 536.235) are set as they stand; they give the same
// orientation as the reduced angle.
inline constexpr std::array<Vec3, kSlotCount> kOrientationResets{{
    {124.309f, -59.034f, 300.243f},      // sagiRotation
    {-88.4f, 59.3f, 62.1f},              // scorRotation
    {39.8f, -74.84f, 64.2f},             // ursaRotation
    {16.755f, -95.439f, -72.966f},       // leoRotation
    {-245.26f, 339.161f, -9.609009f},    // taurusRotation
    {-1.418f, 179.392f, -66.78101f},     // CassiRotation
    {-49.859f, 109.115f, 33.555f},       // LibraRotation
    {-206.229f, 158.726f, 150.859f},     // orionRotation
    {-170.836f, -90.0f, 89.99999f},      // CygnusRotation
    {28.241f, 0.0f, 0.0f},               // CoronaRotation
    {-88.024f, 101.81f, 110.94f},        // HydraRotation
    {44.143f, 0.0f, 0.0f},               // LynxRotation
    {-21.578f, -71.872f, -41.453f},      // Draco
    {0.0f, 23.419f, 0.0f},               // camelopardaliRotation
    {2.86f, 32.844f, -3.046f},           // Pyix
    {0.0f, 123.905f, 0.0f},              // CepheusRotation
    {267.822f, -163.713f, 611.508f},     // SculptorRotation
    {-140.088f, -110.884f, -61.91699f},  // LepusRotation
    {38.723f, -125.489f, 106.904f},      // HerculesRotation
    {19.298f, 92.741f, 58.805f},         // PersecusRotation
    {-8.704f, -71.39001f, 244.299f},     // AndromedaRotation
    {-36.005f, 144.681f, 51.649f},       // ColumbaRotation
    {117.597f, 536.235f, 266.167f},      // VigroRotation
    {65.04501f, -114.991f, 89.049f},     // Bootes
    {-36.986f, 163.367f, -10.287f},      // Monocerus
    {0.0f, 84.953f, 0.0f},               // GeminiRotation
    {-55.814f, 190.593f, -164.973f},     // Crater
    {10.194f, -80.30801f, -52.417f},     // Auriga
    {-239.854f, 85.58099f, 21.72499f},   // Cancer
    {29.139f, -84.416f, -14.303f},       // Ophichus
    {184.344f, -232.486f, -179.044f},    // Crux
    {-16.164f, -158.724f, -7.54f},       // Ara
}};

// Operation names of the resets, in slot order (from the catalogue).
inline constexpr std::array<const char*, kSlotCount> kOrientationResetOps = [] {
    std::array<const char*, kSlotCount> names{};
    for (int k = 0; k < kSlotCount; ++k) names[std::size_t(k)] = kConstellationSlots[std::size_t(k)].reset;
    return names;
}();

// The shared part of AutoRotate and BotAutoRotte: `shader`, the models
// cons0..cons<N-1>, the per-frame step and the resets.
template <int N>
class OrientationHost : public SpinDrag {
public:
    static constexpr int kModels = N;
    Object* shader = nullptr;       // shown in every frame while enabled
    std::array<Object*, N> cons{};  // the model of slot k whose orientation reset k restores

    // Reset `slot`: cons<slot>'s local Euler angles become the slot's fixed
    // orientation, whatever turns came before.
    void resetOrientation(int slot) {
        if (slot < 0 || slot >= N) return;
        if (Object* o = cons[std::size_t(slot)]) o->setLocalEuler(kOrientationResets[std::size_t(slot)]);
    }

protected:
    // Constant work: one touch count, at most one touch read and one turn.
    void update() override {
        if (shader) shader->setActive(true);
        if (world().input().touchCount() != 1) return;
        dragTurn();
    }

    template <class C>
    static ClassInfo describe(const char* name, const ClassSlot<C>& autorot) {
        ClassBuilder<C> b(name);
        addDragFields(b);
        b.field("shader", static_cast<Object * C::*>(&OrientationHost::shader));
        b.family("cons", 0, N, static_cast<std::array<Object*, N> C::*>(&OrientationHost::cons));
        b.opNamed(std::span<const char* const>(kOrientationResetOps.data(), std::size_t(N)), 0,
                  [](C& c, int slot) { c.resetOrientation(slot); });
        b.slot("autorot", autorot);
        return withTouchField<C>(b.build());
    }
};

class AutoRotate : public OrientationHost<kSlotCount> {
    ASTERISM_COMPONENT(AutoRotate)
public:
    // The instance that began running most recently; empty until one has run.
    static const ClassSlot<AutoRotate> autorot;

protected:
    void start() override;
};

// No code refers to it; scenes may carry it. Its `autorot` is its own.
class BotAutoRotte : public OrientationHost<kLabelledSlots> {
    ASTERISM_COMPONENT(BotAutoRotte)
public:
    static const ClassSlot<BotAutoRotte> autorot;

protected:
    void start() override;
};

}  // namespace asterism
