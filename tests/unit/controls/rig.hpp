// A small world for the control tests: the app's registry, a screen of a
// chosen size, the input feed the hosts use, and frames run as the engine
// host runs them (input folded in first, then the frame).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/registry.hpp"
#include "engine/input_feed.hpp"
#include "platform/world.hpp"

namespace asterism::test {

inline constexpr double kFrame = 1.0 / 60.0;

struct Rig {
    Services services;
    World world{appRegistry(), services};
    InputFeed feed{world.input()};

    explicit Rig(int width = 800, int height = 600) { world.setScreen(width, height); }

    Object& object(const std::string& name, Vec3 position = {}, Object* parent = nullptr) {
        Object& o = world.createObject(name, parent);
        o.setPosition(position);
        return o;
    }
    template <class T>
    T& add(Object& o) {
        return world.add<T>(o);
    }
    // A camera on its own object, tagged as the main one when asked.
    Camera& camera(const std::string& name, Vec3 position, bool main = true) {
        Object& o = object(name, position);
        if (main) o.setTag("MainCamera");
        return add<Camera>(o);
    }
    // Creation steps of everything built so far; call once the world is built.
    void awake() { world.awakeAll(); }
    void frame(double dt = kFrame) {
        feed.beginFrame(world.time().time + dt);
        world.frame(dt);
    }
    void frames(int n, double dt = kFrame) {
        for (int i = 0; i < n; ++i) frame(dt);
    }
    // One finger: down, moved, lifted, one frame each.
    void drag(int id, Vec2 from, Vec2 to) {
        feed.touchBegin(id, from);
        frame();
        feed.touchMove(id, to);
        frame();
        feed.touchEnd(id);
        frame();
    }
};

inline void expectQuatNear(Quat got, Quat want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

inline void expectVecNear(Vec3 got, Vec3 want, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

}  // namespace asterism::test
