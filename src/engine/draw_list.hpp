// What a frame draws, decided on the engine's side so that every host draws
// the same thing and a headless run can check it.
//
// Each frame the engine fills one DrawList from its world (DrawListBuilder):
// the live, enabled cameras in drawing order (`depth`, lower first; scene
// order for ties), each with its viewport in pixels, its matrices and how its
// background is made, and after each camera the items it draws, in layer
// order. An item is one drawable component (a star field's stars or Milky
// Way, a line set, a point set, a sprite) with the geometry it draws, its
// model matrix with the animations of its object and ancestors applied, its
// material and its opacity.
//
// What is left out: cameras, rigs and models that are hidden (object not
// live, component disabled), items whose opacity is zero, drawables with
// nothing to draw, and items whose bounds lie wholly outside the camera's view
// (tested against the six planes of its frustum). Star fields surround the
// camera and are never culled.
//
// The list and the builder keep their storage from frame to frame: a steady
// frame (same world, same drawables) allocates nothing.
//
// A backend (the WebGL renderer, or NullBackend headless) consumes the list;
// it may read the item's source component for what is its own to read
// (a line set's segments and width, a sprite's picture), but makes no
// decision about what is drawn or where.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/kinds.hpp"
#include "platform/world.hpp"

namespace asterism {

enum class DrawKind : std::uint8_t {
    Stars,     // a StarField's catalogue stars
    MilkyWay,  // a StarField's Milky Way glow
    Lines,     // a LineSet
    Points,    // a PointSet
    Sprite,    // a Sprite
};
const char* drawKindName(DrawKind k);

// The order of passes within a camera; items of a lower layer are drawn first.
enum class DrawLayer : std::uint8_t {
    Glow = 0,   // the Milky Way, over the background
    Lines = 1,  // figures, under the stars so that a line never dims its stars
    Stars = 2,
    Points = 3,   // the models' stars
    Sprites = 4,  // pictures, over everything
};

// How a camera's background is made.
enum class DrawBackground : std::uint8_t {
    Keep,   // draws over what the cameras before it drew (an overlay camera)
    Clear,  // cleared to `clearColor`
    Sky,    // the sky material's gradient (DrawCamera::sky)
};

// Motions an Animation's clip gives what is drawn of its object; resolved
// from the clip's name once, when the drawables are collected.
enum class DrawMotion : std::uint8_t {
    None,
    Spin,   // about the local y axis, 20 degrees per second times speed
    Pulse,  // swells by up to 6 %
    Float,  // bobs up and down by 0.1 scene units
};
DrawMotion drawMotionOf(std::string_view clip);
// The local matrix a motion adds at `time` seconds (times the animation's speed).
Mat4 drawMotionMatrix(DrawMotion m, double time);

// How opaque a drawable with this material is, 0..1: the alpha of its main
// colour, times the material's fade property when it has one:
//   "_transparancy" (the constellation overlay, 0.115 at the widest view down
//   to 0 when zoomed in) scaled so that 0.115 is fully shown;
//   "_Shader_Transperancy" (the water) taken as it is.
// No material: 1.
float materialOpacity(const Material* material);

// The overlay's fade value that shows it fully (the widest-view step).
inline constexpr float kOverlayFullTransparancy = 0.115f;

struct DrawCamera {
    const Camera* camera = nullptr;
    int viewport[4] = {0, 0, 0, 0};  // x, y, width, height in pixels, origin bottom left
    Mat4 view, projection, viewProjection;
    Vec3 eye;  // the camera's world position
    DrawBackground background = DrawBackground::Clear;
    Color clearColor{0, 0, 0, 1};
    const Material* sky = nullptr;  // for DrawBackground::Sky
    std::uint32_t firstItem = 0, itemCount = 0;
};

struct DrawItem {
    DrawKind kind = DrawKind::Lines;
    DrawLayer layer = DrawLayer::Lines;
    std::uint32_t geometry = 0;  // index into DrawList::geometry()
    Mat4 model;                  // object to world, animations applied
    const Material* material = nullptr;
    float opacity = 1;  // colour alpha times the material's fade, 0..1
    const Component* source = nullptr;
    // It lies on the sky and is seen through the air (World::seenThroughAir):
    // the backend lifts it as World::apparent does, by DrawList::air().
    bool throughAir = false;
};

// One drawable's geometry, stable while its world lives: `version` changes
// when the data it draws changes (its size or storage), so a backend uploads
// only then.
struct DrawGeometry {
    const Component* source = nullptr;
    DrawKind kind = DrawKind::Lines;
    std::uint32_t version = 0;
    // Local bounds (a sphere) of what is drawn, for culling.
    Vec3 centre;
    float radius = 0;
};

class DrawList {
public:
    const std::vector<DrawCamera>& cameras() const { return cameras_; }
    const std::vector<DrawItem>& items() const { return items_; }
    std::span<const DrawItem> itemsOf(const DrawCamera& c) const {
        return std::span<const DrawItem>(items_).subspan(c.firstItem, c.itemCount);
    }
    const std::vector<DrawGeometry>& geometry() const { return geometry_; }
    // Bumped whenever the geometry table is rebuilt (a new world or new drawables).
    std::uint64_t geometryGeneration() const { return geometryGeneration_; }
    std::uint64_t frame() const { return frame_; }  // the world's frame it was built at
    double time() const { return time_; }           // the world's time then, seconds
    int width() const { return width_; }
    int height() const { return height_; }
    const World* world() const { return world_; }
    // The air's density at the place relative to the sea's, by which
    // astro::refraction's bending is scaled for the items seen through it; 0
    // when nothing is bent (no place).
    float air() const { return air_; }

    // Whether the item's source lies on `o` or below it.
    static bool drawsWithin(const DrawItem& item, const Object& o);
    // Whether the camera draws anything on `o` or below it this frame.
    bool drawsWithin(const DrawCamera& c, const Object& o) const;

    // Where a world point shows on the screen as this frame draws it: through
    // the last-drawn camera whose viewport holds the point, in front of that
    // camera and within its clip planes, and (with `drawn` given) that draws
    // something on `drawn` or below it; a camera drawn later with a background
    // of its own hides whatever lies in its viewport. Pixels from the bottom
    // left, as DrawCamera::viewport; nothing when no camera shows the point.
    struct ScreenPoint {
        Vec2 at;
        const DrawCamera* camera = nullptr;
    };
    std::optional<ScreenPoint> screenPoint(Vec3 world, const Object* drawn = nullptr) const;
    // Whether what the camera draws is seen at the pixel (from the bottom
    // left): its viewport holds it and no camera drawn later with a
    // background of its own covers it.
    bool shows(const DrawCamera& camera, Vec2 pixel) const;

    void clear();
    // Copies another list, reusing this one's storage.
    void assign(const DrawList& other);

private:
    friend class DrawListBuilder;
    std::vector<DrawCamera> cameras_;
    std::vector<DrawItem> items_;
    std::vector<DrawGeometry> geometry_;
    std::uint64_t geometryGeneration_ = 0;
    std::uint64_t frame_ = 0;
    double time_ = 0;
    int width_ = 0, height_ = 0;
    float air_ = 0;
    const World* world_ = nullptr;
};

class DrawListBuilder {
public:
    // Fills `list` with what the world's cameras draw now, on a screen of the
    // world's size.
    void build(World& world, DrawList& list);
    // Forgets the drawables collected from a world that is going away.
    void forget(DrawList& list);

private:
    struct Drawable {
        Component* component = nullptr;
        DrawKind kind = DrawKind::Lines;
        DrawLayer layer = DrawLayer::Lines;
        std::uint32_t geometry = 0;
        const void* data = nullptr;  // what the geometry was measured from
        std::size_t size = 0;
        bool animated = false;  // it or an ancestor carries an Animation
    };
    struct Motion {
        const Animation* animation = nullptr;
        DrawMotion motion = DrawMotion::None;
    };

    void collect(World& world, DrawList& list);
    std::size_t componentCount(const World& world) const;
    void measure(Drawable& d, DrawList& list);
    Mat4 drawnMatrix(const Object& o, double time) const;
    Quat drawnRotation(const Object& o, double time) const;
    DrawMotion motionOf(const Animation& a) const;

    const World* world_ = nullptr;
    std::size_t components_ = 0;
    std::vector<const Camera*> cameras_;
    std::vector<Drawable> drawables_;
    std::vector<Motion> motions_;  // every Animation of the world with its resolved motion
};

// A backend that draws nothing and keeps the last list it was given, so that
// tests and skysim can check what a frame draws.
class DrawBackend {
public:
    virtual ~DrawBackend() = default;
    virtual void submit(const DrawList& list) = 0;
};

class NullBackend : public DrawBackend {
public:
    void submit(const DrawList& list) override {
        last_.assign(list);
        ++frames_;
    }
    const DrawList& last() const { return last_; }
    std::uint64_t frames() const { return frames_; }

private:
    DrawList last_;
    std::uint64_t frames_ = 0;
};

}  // namespace asterism
