// Scene objects and components: what every controller works with.
//
// An object is shown or hidden by its own flag; it is live when it and all its
// ancestors are shown. A component is enabled or disabled; a script
// component's steps run only while it is enabled and its object is live.
//
// Lifecycle of a script component, in this order:
//   awake()       once, when its object is first live (at load or when shown);
//   start()       once, just before its first per-frame step (first frame in
//                 which it is enabled on a live object);
//   fixedUpdate() every physics step (fixed 0.02 s) while enabled and live;
//   update()      every frame while enabled and live.
// A disabled component keeps its fields and resumes where it stopped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.hpp"
#include "platform/reflect.hpp"

namespace asterism {

class World;
class Object;
struct RoutineState;

// What a timed routine waits for before its next step.
struct Wait {
    enum class Kind : std::uint8_t { Done, Frame, Seconds, EndOfFrame };
    Kind kind = Kind::Done;
    double seconds = 0;
    static Wait done() { return {Kind::Done, 0}; }
    static Wait frame() { return {Kind::Frame, 0}; }
    static Wait forSeconds(double s) { return {Kind::Seconds, s}; }
    static Wait endOfFrame() { return {Kind::EndOfFrame, 0}; }
};

// A timed routine is a function called once per step; it keeps its own state
// in its captures and returns what to wait for next (Wait::done() to finish).
using RoutineFn = std::function<Wait()>;
using RoutineId = std::uint64_t;

class Component {
public:
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Object& object() const { return *object_; }
    World& world() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // Enabled and on a live object.
    bool active() const;  // defined after Object

    bool created() const { return created_; }
    bool started() const { return started_; }

    virtual const ClassInfo& info() const = 0;
    static const ClassInfo& staticInfo();

    // Starts a timed routine owned by this component: its first step runs at
    // once; later steps resume in the frame phase the returned Wait names. A
    // routine ends when it returns Wait::done() or when its object stops being
    // live.
    RoutineId startRoutine(RoutineFn fn);
    void stopRoutine(RoutineId id);

protected:
    Component() = default;

    virtual void awake() {}
    virtual void start() {}
    virtual void update() {}
    virtual void fixedUpdate() {}
    // Called whenever enabled changes while the object is live, after awake.
    virtual void onEnabledChanged(bool) {}

private:
    friend class World;
    friend class Object;
    Object* object_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
};

// Declares the reflection accessors of a component class.
#define ASTERISM_COMPONENT(Class) \
public: \
    static const ::asterism::ClassInfo& staticInfo(); \
    const ::asterism::ClassInfo& info() const override { return staticInfo(); }

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    World& world() const { return *world_; }

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    // Layer 2 is skipped by ray casts.
    int layer() const { return layer_; }
    void setLayer(int l) { layer_ = l; }
    static constexpr int kIgnoreRaycastLayer = 2;

    bool activeSelf() const { return activeSelf_; }
    bool live() const { return live_; }
    // Showing a shown object or hiding a hidden one changes nothing.
    void setActive(bool shown);

    Object* parent() const { return parent_; }
    const std::vector<Object*>& children() const { return children_; }
    // Re-parents; with keepWorld the world placement stays as it was.
    void setParent(Object* parent, bool keepWorld = true);
    // Path from the root: "Parent/Child".
    std::string path() const;

    // Placement.
    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) {
        localPosition_ = p;
        ++*epoch_;
    }
    Quat localRotation() const { return localRotation_; }
    void setLocalRotation(Quat q) {
        localRotation_ = q;
        ++*epoch_;
    }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) {
        localScale_ = s;
        ++*epoch_;
    }
    Vec3 localEuler() const { return toEuler(localRotation_); }
    void setLocalEuler(Vec3 degrees) {
        localRotation_ = fromEuler(degrees);
        ++*epoch_;
    }

    Vec3 position() const;
    void setPosition(Vec3 p);
    Quat rotation() const;
    void setRotation(Quat q);
    Vec3 euler() const { return toEuler(rotation()); }
    void setEuler(Vec3 degrees) { setRotation(fromEuler(degrees)); }
    Vec3 lossyScale() const;
    // World position, orientation and scale in one walk up the parents.
    void worldPose(Vec3& position, Quat& rotation, Vec3& scale) const {
        if (poseEpoch_ != *epoch_) computePose();
        position = poseP_;
        rotation = poseR_;
        scale = poseS_;
    }
    void worldPositionScale(Vec3& position, Vec3& scale) const {
        if (poseEpoch_ != *epoch_) computePose();
        position = poseP_;
        scale = poseS_;
    }

    Vec3 forward() const { return rotate(rotation(), {0, 0, 1}); }
    Vec3 up() const { return rotate(rotation(), {0, 1, 0}); }
    Vec3 right() const { return rotate(rotation(), {1, 0, 0}); }
    // Turns about the object's own axes: the Euler turn is applied after the
    // current orientation, relative to its local axes.
    void rotateSelf(Vec3 degrees) {
        localRotation_ = localRotation_ * fromEuler(degrees);
        ++*epoch_;
    }
    // Faces a world point with the world's up direction as up.
    void lookAt(Vec3 point, Vec3 up = {0, 1, 0}) { setRotation(lookRotation(point - position(), up)); }

    // Components.
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    Component* component(const ClassInfo& cls) const;
    template <class T>
    T* get() const {
        return static_cast<T*>(component(T::staticInfo()));
    }

private:
    friend class World;
    Object(World& w, std::uint64_t* epoch, std::string name) : world_(&w), epoch_(epoch), name_(std::move(name)) {}
    void refreshLive(bool parentLive);
    void computePose() const;

    World* world_;
    // Bumped by every placement change in the world: a cached world pose is
    // valid while the epoch it was computed at is still current.
    std::uint64_t* epoch_;
    mutable std::uint64_t poseEpoch_ = ~std::uint64_t(0);
    mutable Vec3 poseP_, poseS_;
    mutable Quat poseR_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool live_ = false;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_{1, 1, 1};
    std::vector<std::unique_ptr<Component>> components_;
};

inline bool Component::active() const { return enabled_ && object_->live(); }

// Null-safe scene switches for controllers: an unbound reference is skipped,
// so a scene that misses a binding shows less instead of crashing.
inline void setShown(Object* o, bool shown) {
    if (o) o->setActive(shown);
}
inline void setShown(Component* c, bool shown) {
    if (c) c->object().setActive(shown);
}
inline void show(Object* o) { setShown(o, true); }
inline void hide(Object* o) { setShown(o, false); }
inline void enable(Component* c, bool on) {
    if (c) c->setEnabled(on);
}

}  // namespace asterism
