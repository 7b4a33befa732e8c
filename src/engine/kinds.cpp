/*
 * Gives the engine's component kinds their behaviour and describes their fields to the reflection
 * system. Materials keep float properties under shared integer ids, cameras convert between screen
 * and world, and audio sources, animators and buttons pass on or count what is asked of them. The
 * tables at the end let code reach fields by name; registerEngineKinds() hands the registry the
 * functions that build those tables, so a table is made when it is first needed.
 */
#include "platform/kinds.hpp"

#include <cmath>

#include "engine/fields.hpp"
#include "platform/world.hpp"

namespace asterism {

// ---- Material ----

namespace {
// One list shared by all materials, created on first use so that it is ready whenever the first id
// is asked for.
std::vector<std::string>& propertyNames() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

// An id is the name's index in a list that only grows, so ids stay valid for the whole run. Asking
// for an unknown name adds it: the first name gets 0, the same name again 0, the next new name 1.
int Material::propertyId(std::string_view name) {
    auto& names = propertyNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    names.emplace_back(name);
    return int(names.size() - 1);
}

// Throws std::out_of_range for an id that was never handed out. Use the reference before
// propertyId() adds another name, since a growing list may move its strings.
const std::string& Material::propertyName(int id) { return propertyNames().at(std::size_t(id)); }

// Gives 0 both for a property never set and for one set to 0; hasFloat() tells the two apart.
float Material::getFloat(int id) const {
    for (const auto& p : props_)
        if (p.id == id) return p.value;
    return 0;
}

bool Material::hasFloat(int id) const {
    for (const auto& p : props_)
        if (p.id == id) return true;
    return false;
}

void Material::setFloat(int id, float v) {
    for (auto& p : props_)
        if (p.id == id) {
            p.value = v;
            // Counts calls, not changes: writing the same value again still adds one.
            ++p.writes;
            return;
        }
    props_.push_back({id, v, 1});
}

int Material::writes(int id) const {
    for (const auto& p : props_)
        if (p.id == id) return p.writes;
    return 0;
}

// ---- Camera ----

float Camera::aspect() const {
    // viewport[2] and viewport[3] are fractions of the screen's width and height. On a 1920 by
    // 1080 screen, fractions 0.5 and 1 give 960 / 1080, about 0.89. A viewport without height
    // gives 1 instead of a division by zero.
    const World& w = world();
    float pw = float(w.screenWidth()) * viewport[2], ph = float(w.screenHeight()) * viewport[3];
    return ph > 0 ? pw / ph : 1.0f;
}

namespace {
// Screen point -> normalised device coordinates in [-1, 1] over the camera's viewport.
Vec2 toNdc(const Camera& c, Vec2 s) {
    // With a screen 800 wide, viewport[0] = 0.25 and viewport[2] = 0.5, the viewport starts at 200
    // and is 400 wide: x = 200 gives -1, 400 gives 0 and 600 gives 1. Points outside are not
    // clamped, and a viewport of no size gives 0, its centre.
    const World& w = c.world();
    float vx = c.viewport[0] * float(w.screenWidth()), vy = c.viewport[1] * float(w.screenHeight());
    float vw = c.viewport[2] * float(w.screenWidth()), vh = c.viewport[3] * float(w.screenHeight());
    return {vw > 0 ? (s.x - vx) / vw * 2 - 1 : 0, vh > 0 ? (s.y - vy) / vh * 2 - 1 : 0};
}
}  // namespace

// The ray starts on the near plane, not at the camera. In an orthographic camera the start point
// moves with the screen point and the direction is the camera's forward axis; in a perspective one
// the direction changes.
Ray Camera::screenPointToRay(Vec2 screen) const {
    Vec2 n = toNdc(*this, screen);
    const Object& o = object();
    Quat r = o.rotation();
    if (orthographic) {
        Vec3 local{n.x * orthographicSize * aspect(), n.y * orthographicSize, nearClip};
        return {o.position() + rotate(r, local), rotate(r, {0, 0, 1})};
    }
    float t = std::tan(fieldOfView * kDegToRad * 0.5f);
    // With z = 1 this vector times nearClip lies exactly on the near plane, so it is normalised
    // only for the returned direction. At a field of view of 90 degrees t is 1, and the top edge
    // (n.y = 1) climbs one unit per unit forward.
    Vec3 dir{n.x * t * aspect(), n.y * t, 1};
    Vec3 origin = o.position() + rotate(r, dir * nearClip);
    return {origin, rotate(r, dir.normalized())};
}

// Undoes worldToScreenPoint(). screen.z is the depth along the camera's forward axis, not the
// distance along the ray; in a perspective camera a depth of 0 gives the camera's own position.
Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
    Vec2 n = toNdc(*this, {screen.x, screen.y});
    const Object& o = object();
    Vec3 local;
    if (orthographic) {
        local = {n.x * orthographicSize * aspect(), n.y * orthographicSize, screen.z};
    } else {
        float t = std::tan(fieldOfView * kDegToRad * 0.5f);
        local = {n.x * t * aspect() * screen.z, n.y * t * screen.z, screen.z};
    }
    return o.position() + rotate(o.rotation(), local);
}

// The returned z is the depth in front of the camera. Callers must look at its sign: behind a
// perspective camera it is negative, and dividing by it mirrors x and y, so such a point can still
// land inside the screen.
Vec3 Camera::worldToScreenPoint(Vec3 p) const {
    const Object& o = object();
    const World& w = world();
    Vec3 local = rotate(inverse(o.rotation()), p - o.position());
    Vec2 n;
    if (orthographic) {
        n = {local.x / (orthographicSize * aspect()), local.y / orthographicSize};
    } else {
        float t = std::tan(fieldOfView * kDegToRad * 0.5f);
        // Avoids a division by zero for a point level with the camera; the returned z is still the
        // true 0.
        float z = local.z != 0 ? local.z : 1e-6f;
        n = {local.x / (z * t * aspect()), local.y / (z * t)};
    }
    float vx = viewport[0] * float(w.screenWidth()), vy = viewport[1] * float(w.screenHeight());
    float vw = viewport[2] * float(w.screenWidth()), vh = viewport[3] * float(w.screenHeight());
    return {vx + (n.x + 1) * 0.5f * vw, vy + (n.y + 1) * 0.5f * vh, local.z};
}

Mat4 Camera::projection() const {
    // Left-handed view space (z forward) to clip space with z in [-1, 1].
    Mat4 m;
    float a = aspect();
    // Entries not set below must be 0. In the perspective case that includes m[15], so that w is
    // the view depth alone.
    for (float& v : m.m) v = 0;
    if (orthographic) {
        m.m[0] = 1.0f / (orthographicSize * a);
        m.m[5] = 1.0f / orthographicSize;
        // Maps depth linearly: with nearClip 1 and farClip 3 the factor is 1 and the offset -2, so
        // depth 1 gives -1 and depth 3 gives 1. The two clip distances must differ.
        m.m[10] = 2.0f / (farClip - nearClip);
        m.m[14] = -(farClip + nearClip) / (farClip - nearClip);
        m.m[15] = 1;
    } else {
        float f = 1.0f / std::tan(fieldOfView * kDegToRad * 0.5f);
        m.m[0] = f / a;
        m.m[5] = f;
        m.m[10] = (farClip + nearClip) / (farClip - nearClip);
        // Copies view z into w, which makes the later division by w shrink distant things. With
        // nearClip 1 and farClip 3, m[10] is 2 and m[14] is -3: depth 1 gives -1 / 1 = -1, depth 3
        // gives 3 / 3 = 1.
        m.m[11] = 1;
        m.m[14] = -2 * farClip * nearClip / (farClip - nearClip);
    }
    return m;
}

// Inverse of the object's position and rotation; its scale is left out, as in the screen
// conversions above. An unrotated camera at (0, 0, -10) gets the translation (0, 0, 10), so the
// world origin lies 10 in front of it.
Mat4 Camera::view() const {
    const Object& o = object();
    Quat inv = inverse(o.rotation());
    Mat4 r = Mat4::trs({0, 0, 0}, inv, {1, 1, 1});
    Vec3 t = rotate(inv, -o.position());
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

// ---- AudioSource, Animator, Button ----

void AudioSource::play() {
    playing_ = true;
    ++plays_;
    // The component's address is the key by which stop() later names this sound to the backend.
    // The state and count above change even without a backend.
    if (AudioBackend* a = world().services().audio) a->play(clip, loop, reinterpret_cast<std::uintptr_t>(this));
}

void AudioSource::stop() {
    if (!playing_) return;
    playing_ = false;
    if (AudioBackend* a = world().services().audio) a->stop(reinterpret_cast<std::uintptr_t>(this));
}

// Triggers are counted, not switched on: triggerCount() gives how often a name was set so far, and
// nothing here resets it.
void Animator::setTrigger(std::string_view name) {
    for (auto& t : triggers_)
        if (t.first == name) {
            ++t.second;
            return;
        }
    triggers_.emplace_back(std::string(name), 1);
}

int Animator::triggerCount(std::string_view name) const {
    for (const auto& t : triggers_)
        if (t.first == name) return t.second;
    return 0;
}

// Checks everything before the call, so a false result means the operation was not run; the reason
// goes to `error` when given.
bool Button::click(std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = "Button::click(): " + object().path() + ": " + why;
        return false;
    };
    if (!target) return fail("no target bound");
    // Without a resolved operation the name is looked up on the target's class and then its bases.
    const OperationInfo* op = resolved_ ? resolved_ : target->info().operation(operation);
    if (!op) return fail("target " + target->info().name + " has no operation \"" + operation + "\"");
    // A button passes its one argument word, or none.
    if (op->params.size() > 1) return fail("operation \"" + operation + "\" takes several values; a button passes at most one");
    std::vector<Value> args;
    const Word word{argument, false};
    std::string why;
    // The span is as long as params, 0 or 1, so an operation without parameters ignores the
    // argument. The word counts as unquoted, which lets it stand for a bool.
    if (!argumentsFromWords(op->params, std::span<const Word>(&word, op->params.size()), args, why))
        return fail("operation \"" + operation + "\": " + why);
    op->call(*target, args);
    return true;
}

// ---- reflection tables ----

#define KIND_INFO(Class, ...) \
    const ClassInfo& Class::staticInfo() { \
        static const ClassInfo info = ClassBuilder<Class>(#Class, false) __VA_ARGS__.build(); \
        return info; \
    }

namespace {
// Read when Collider's table is built, so Collider::staticInfo() must not be called before this
// list is constructed at program start.
const std::vector<std::string> kColliderShapes = {"sphere", "box"};
}

// The quoted names are what field lookups compare with, so renaming one breaks scenes that use it.
// A member not listed, such as Camera's viewport, cannot be found through these tables.
KIND_INFO(Camera, .field("fieldOfView", &Camera::fieldOfView)
                      .field("orthographic", &Camera::orthographic)
                      .field("orthographicSize", &Camera::orthographicSize)
                      .field("nearClip", &Camera::nearClip)
                      .field("farClip", &Camera::farClip)
                      .field("depth", &Camera::depth)
                      .field("background", &Camera::background))
KIND_INFO(Skybox, .field("material", &Skybox::material))
KIND_INFO(AudioSource, .field("clip", &AudioSource::clip).field("loop", &AudioSource::loop).field("volume", &AudioSource::volume))
KIND_INFO(Animation, .field("clip", &Animation::clip).field("speed", &Animation::speed))
KIND_INFO(Animator, .field("controller", &Animator::controller))
KIND_INFO(Collider, .enumField("shape", &Collider::shape, kColliderShapes)
                        .field("radius", &Collider::radius)
                        .field("size", &Collider::size)
                        .field("center", &Collider::center))
KIND_INFO(Rigidbody, )
KIND_INFO(Panel, .field("style", &Panel::style).field("label", &Panel::label).field("drawer", &Panel::drawer))
KIND_INFO(Label, .field("text", &Label::text).field("style", &Label::style).field("worldSpace", &Label::worldSpace))
KIND_INFO(InputField, .field("text", &InputField::text)
                          .field("autocomplete", &InputField::autocomplete)
                          .field("placeholder", &InputField::placeholder)
                          .field("style", &InputField::style)
                          .field("label", &InputField::label)
                          .field("password", &InputField::password))
KIND_INFO(Button, .field("text", &Button::text)
                      .field("style", &Button::style)
                      .field("label", &Button::label)
                      .field("target", &Button::target)
                      .field("operation", &Button::operation)
                      .field("argument", &Button::argument)
                      .field("toggle", &Button::toggle)
                      .field("pressed", &Button::pressed)
                      .field("orientation", &Button::orientation))
KIND_INFO(Image, .field("source", &Image::source).field("alt", &Image::alt).field("style", &Image::style))
KIND_INFO(LineSet, .field("segments", &LineSet::segments)
                       .field("color", &LineSet::color)
                       .field("width", &LineSet::width)
                       .field("gap", &LineSet::gap)
                       .field("highlight", &LineSet::highlight)
                       .field("material", &LineSet::material))
KIND_INFO(PointSet,
          .field("points", &PointSet::points).field("sizeScale", &PointSet::sizeScale).field("material", &PointSet::material))
KIND_INFO(StarField, .field("magnitudeLimit", &StarField::magnitudeLimit)
                         .field("brightness", &StarField::brightness)
                         .field("milkyWay", &StarField::milkyWay)
                         .field("frame", &StarField::frame)
                         .field("daylight", &StarField::daylight))
KIND_INFO(Sprite, .field("source", &Sprite::source)
                      .field("size", &Sprite::size)
                      .field("color", &Sprite::color)
                      .field("material", &Sprite::material))

void registerEngineKinds(Registry& r) {
// Registers the function, not its result, so no table is built here. The name comes from the class
// name just as in KIND_INFO, which keeps the registry's check that both agree satisfied.
#define KIND(Class) r.add(#Class, &Class::staticInfo)
    KIND(Camera);
    KIND(Skybox);
    KIND(AudioSource);
    KIND(Animation);
    KIND(Animator);
    KIND(Collider);
    KIND(Rigidbody);
    KIND(Panel);
    KIND(Label);
    KIND(InputField);
    KIND(Button);
    KIND(Image);
    KIND(LineSet);
    KIND(PointSet);
    KIND(StarField);
    KIND(Sprite);
#undef KIND
}

}  // namespace asterism
