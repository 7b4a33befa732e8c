// Find on the sky as the scene shows it: where a found target stands for the
// main camera, turning the view to it, and the arrow or ring that guides
// the eye to it.
#pragma once

#include <optional>
#include <string>

#include "astro/guide_arrow.hpp"
#include "platform/world.hpp"
#include "search/find_index.hpp"

namespace asterism {

// The target's direction in the world from the main camera; nullopt when the
// world has no real sky or no main camera, or when a body is not shown (the
// bodies stand on the sky only with a place).
std::optional<Vec3> findDirection(World& world, const FindTarget& target);

// Turns the main camera, keeping the horizon level, so that the target
// stands at `at` on the screen (-1..1 across and up, 0 0 its middle: where a
// card covers the middle, the point of the sky left in view). False with
// `error` saying why when the target is not on this sky.
bool turnToTarget(World& world, const FindTarget& target, std::string& error, Vec2 at = {0, 0});

// The way to the target for the main camera: the arrow at the screen's edge
// while it is off the screen, its place while it is on it. nullopt as for
// findDirection.
std::optional<astro::GuideArrow> findGuide(World& world, const FindTarget& target);

// The star, body or Messier object nearest a screen point (pixels, origin
// bottom left) of the main camera within `radiusPx`, as a target of `index`;
// what the ground hides (below the horizon, with a place) is not picked.
std::optional<int> targetAt(World& world, const FindIndex& index, Vec2 screen, float radiusPx);

}  // namespace asterism
