// The engine's own component kinds: cameras, sounds, animations, colliders,
// UI controls and the drawables the renderer turns into pictures. Each has a
// reflection table, so scenes set their fields by name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"

namespace asterism {

// A material: named float properties and a main colour, shared by every
// drawable that uses it. Owned by the world; looked up by name.
class Material {
public:
    explicit Material(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    void setAlpha(float a) { color_.a = a; }

    // Property ids are interned once (by name) and are stable for the process,
    // so per-frame writers resolve the name once and keep the id.
    static int propertyId(std::string_view name);
    static const std::string& propertyName(int id);

    float getFloat(int id) const;
    float getFloat(std::string_view name) const { return getFloat(propertyId(name)); }
    bool hasFloat(int id) const;
    void setFloat(int id, float v);
    void setFloat(std::string_view name, float v) { setFloat(propertyId(name), v); }
    // How many times a property was written since the material was made.
    int writes(int id) const;
    // All properties, for the renderer and the scene writer (id, value).
    struct Property {
        int id;
        float value;
        int writes;
    };
    const std::vector<Property>& properties() const { return props_; }

    // What the renderer draws with it ("stars", "lines", "overlay", "water", "sky", ...).
    std::string shader;
    // An image the shader samples, if any (address relative to the app).
    std::string texture;

private:
    std::string name_;
    Color color_;
    std::vector<Property> props_;
};

class Camera : public Component {
    ASTERISM_COMPONENT(Camera)
public:
    float fieldOfView = 60;  // vertical, degrees
    bool orthographic = false;
    float orthographicSize = 5;  // half the view height in scene units
    float nearClip = 0.3f;
    float farClip = 1000;
    int depth = 0;  // drawing order, lower first
    Color background{0, 0, 0, 1};
    // Part of the screen it draws to, in [0, 1] (x, y, width, height).
    float viewport[4] = {0, 0, 1, 1};

    float aspect() const;
    // Ray from the camera through a screen point (pixels, origin bottom left).
    Ray screenPointToRay(Vec2 screen) const;
    // World point at `screen.z` scene units in front of the camera.
    Vec3 screenToWorldPoint(Vec3 screen) const;
    // Screen point (pixels) and depth in front of the camera of a world point.
    Vec3 worldToScreenPoint(Vec3 world) const;
    Mat4 projection() const;
    Mat4 view() const;
};

// The sky background of a camera: the material drawn behind everything.
class Skybox : public Component {
    ASTERISM_COMPONENT(Skybox)
public:
    Material* material = nullptr;
};

// The sounds the scenes play; the host knows them by these names.
namespace sounds {
inline constexpr std::string_view kSpace = "space";  // the main sky's
inline constexpr std::string_view kFocus = "focus";  // a focus view's
}  // namespace sounds

class AudioSource : public Component {
    ASTERISM_COMPONENT(AudioSource)
public:
    std::string clip;  // sound name the host plays
    bool loop = true;
    float volume = 1;

    // Starts from the beginning (also when already playing).
    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    int plays() const { return plays_; }

private:
    bool playing_ = false;
    int plays_ = 0;
};

// The clips the scenes give an Animation. Spin, pulse and float move what is
// drawn of its object (drawMotionOf in engine/draw_list.hpp); a twinkle
// leaves it where it is.
namespace clips {
inline constexpr std::string_view kSpin = "spin";
inline constexpr std::string_view kPulse = "pulse";
inline constexpr std::string_view kFloat = "float";
inline constexpr std::string_view kTwinkle = "twinkle";
}  // namespace clips

// An animation clip player; the renderer animates its object while enabled.
class Animation : public Component {
    ASTERISM_COMPONENT(Animation)
public:
    std::string clip;  // "spin", "pulse", "float", ...
    float speed = 1;
};

// An animation controller with trigger parameters.
class Animator : public Component {
    ASTERISM_COMPONENT(Animator)
public:
    // Room for a controller's few trigger names up front, so that the first
    // time one is set (in a steady frame) allocates nothing.
    Animator() { triggers_.reserve(4); }
    std::string controller;
    void setTrigger(std::string_view name);
    int triggerCount(std::string_view name) const;

private:
    std::vector<std::pair<std::string, int>> triggers_;
};

class Collider : public Component {
    ASTERISM_COMPONENT(Collider)
public:
    enum class Shape : int { Sphere, Box };
    Shape shape = Shape::Sphere;
    float radius = 0.5f;  // sphere, scaled by the largest axis of the object's scale
    Vec3 size{1, 1, 1};   // box, in the object's local axes, scaled by its scale
    Vec3 center;          // local offset
};

// Marks the object whose colliders (on it and its descendants) report it as hit.
class Rigidbody : public Component {
    ASTERISM_COMPONENT(Rigidbody)
};

// ---- UI controls (the browser host makes them into DOM elements) ----

// A screen-space container; the DOM element nests its children.
class Panel : public Component {
    ASTERISM_COMPONENT(Panel)
public:
    std::string style;  // CSS classes
    std::string label;  // accessible name
    // Shown from the start on a small screen, it folds into a drawer with a
    // handle named after it instead of covering the sky.
    bool drawer = false;
};

class Label : public Component {
    ASTERISM_COMPONENT(Label)
public:
    std::string text;
    std::string style;
    // A label placed in the sky at its object's position rather than on a panel.
    bool worldSpace = false;
};

class InputField : public Component {
    ASTERISM_COMPONENT(InputField)
public:
    std::string text;
    std::string placeholder;
    std::string style;
    std::string label;
    bool password = false;
    // What the field holds for the browser's password manager: "username"
    // for an account name (a password field is "current-password" anyway).
    std::string autocomplete;
};

// A control bound to an operation of a component by name. The binding is
// checked when the scene loads; `click` performs the operation.
class Button : public Component {
    ASTERISM_COMPONENT(Button)
public:
    std::string text;
    std::string style;
    std::string label;  // accessible name; the text when empty
    Component* target = nullptr;
    std::string operation;
    std::string argument;  // for operations taking one value
    // A choice among others (sound on or off, a sky background): `pressed`
    // says whether it is the current one; hosts show it (aria-pressed).
    bool toggle = false;
    bool pressed = false;
    // The press turns the device's orientation sensor on: where the browser
    // wants the user's permission for the sensor, the press asks for it first.
    bool orientation = false;

    // Performs the bound operation; false (with a reason) when it cannot.
    bool click(std::string* error = nullptr);
    void resolve(const OperationInfo* op) { resolved_ = op; }

private:
    const OperationInfo* resolved_ = nullptr;
};

class Image : public Component {
    ASTERISM_COMPONENT(Image)
public:
    std::string source;  // address of the picture
    std::string alt;
    std::string style;
};

// ---- drawables ----

// Line segments in the object's local frame: x1 y1 z1 x2 y2 z2 per segment.
class LineSet : public Component {
    ASTERISM_COMPONENT(LineSet)
public:
    std::vector<float> segments;
    Color color{0.5f, 0.7f, 1.0f, 0.6f};
    float width = 1.5f;  // CSS pixels
    // CSS pixels left open at each end of a segment, so that a figure's lines
    // stop short of the stars they join.
    float gap = 0;
    // Drawn brighter and a little wider (the figure picked out on the sky).
    bool highlight = false;
    Material* material = nullptr;
};

// Points in the object's local frame: x y z magnitude colourIndex per point.
class PointSet : public Component {
    ASTERISM_COMPONENT(PointSet)
public:
    std::vector<float> points;
    float sizeScale = 1;
    Material* material = nullptr;
};

// The catalogue's star field and Milky Way, drawn on the celestial sphere.
class StarField : public Component {
    ASTERISM_COMPONENT(StarField)
public:
    float magnitudeLimit = 6.5f;
    float brightness = 1;
    bool milkyWay = true;
    // For a field on a camera's object (that camera's sky): the celestial
    // sphere's orientation in the world; identity keeps the scene's frame.
    Quat frame;
    // The sky's own light over the background (daylight, twilight): its
    // colour, and in `a` how much of it covers the background (0 at night).
    Color daylight{0, 0, 0, 0};
};

// A picture facing its object's forward axis in the sky (a constellation sign).
class Sprite : public Component {
    ASTERISM_COMPONENT(Sprite)
public:
    std::string source;
    float size = 1;  // scene units
    Color color;
    Material* material = nullptr;
};

void registerEngineKinds(Registry& r);

}  // namespace asterism
