// The world: one loaded scene with its objects, materials, time, input, log
// and services, and the frame loop that drives its components.
//
// One frame, in this order:
//   - work: queued main-thread work (cloud results) is delivered;
//   - starts: start() of components about to run their first step;
//   - physics: as many 0.02 s steps as fit in the time since the load
//     (none, one or several), each calling fixedUpdate();
//   - update: update() of every active script component, in creation order;
//   - routines: those waiting for a frame or for time;
//   - drawing: the host's draw hook;
//   - end of frame: routines waiting for the end of the frame.
// Components added during a phase take part from the next phase on; routines
// started during a phase resume from the next one.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.hpp"
#include "platform/kinds.hpp"
#include "platform/object.hpp"
#include "platform/services.hpp"

namespace asterism {

struct RaycastHit {
    Object* object = nullptr;  // the rigid body's object if there is one, else the collider's
    Collider* collider = nullptr;
    Vec3 point;
    float distance = 0;
};

struct FrameTime {
    double time = 0;           // seconds since the load, including the current frame
    float deltaTime = 0;       // duration of the last frame; 0.02 inside physics steps
    float frameDeltaTime = 0;  // duration of the last frame, also inside physics steps
    static constexpr float kFixedStep = 0.02f;
    // The most physics steps one frame catches up (5 s of them); the time of
    // a longer frame beyond that is dropped, so a stalled host does not spend
    // its next frame replaying minutes of steps.
    static constexpr std::uint64_t kMaxStepsPerFrame = 250;
    // The longest frame the clock counts (a day, the most a host gives);
    // a longer one counts as this long, so the clock and its step count stay
    // within what they can hold.
    static constexpr double kMaxFrameSeconds = 86400;
    std::uint64_t frame = 0;  // frames run so far
    std::uint64_t fixedSteps = 0;
};

struct RoutineState {
    RoutineId id = 0;
    Component* owner = nullptr;
    RoutineFn fn;
    Wait wait;
    double resumeAt = 0;
    std::uint64_t notBeforeFrame = 0;  // frame-waiting routines resume from this frame on
    std::uint64_t endPhaseFrame = 0;   // end-of-frame routines resume in this frame's end phase or later
    bool dead = false;
};

// Where a point of the sky is seen from its centre through air of this
// density relative to the sea's (astro::airDensityRatio; 0: no air): lifted
// toward +y, the zenith, by astro::refraction scaled by it, its distance and
// bearing kept. Hosts that draw the sky use it as the world does.
Vec3 refractedPoint(Vec3 p, double air);

class World {
public:
    World(const Registry& registry, Services services);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const Registry& registry() const { return registry_; }
    Services& services() { return services_; }

    // ---- objects and components ----
    Object& createObject(std::string name, Object* parent = nullptr);
    Component& addComponent(Object& obj, const ClassInfo& cls);
    template <class T>
    T& add(Object& obj) {
        return static_cast<T&>(addComponent(obj, T::staticInfo()));
    }
    // All objects in creation order.
    const std::vector<std::unique_ptr<Object>>& objects() const { return objects_; }
    // "A/B/C" from a root, or a plain name that only one object carries.
    Object* find(std::string_view pathOrName) const;
    Object* findPath(std::string_view path) const;
    std::vector<Object*> findAllNamed(std::string_view name) const;
    // Every component of a class (and its subclasses), in creation order.
    std::vector<Component*> componentsOf(const ClassInfo& cls) const;

    // ---- materials ----
    Material& createMaterial(std::string name);
    Material* material(std::string_view name) const;
    const std::vector<std::unique_ptr<Material>>& materials() const { return materials_; }

    // ---- cameras and rays ----
    // The first live, enabled camera whose object is tagged "MainCamera".
    Camera* mainCamera() const;
    std::optional<RaycastHit> raycast(const Ray& ray, float maxDistance = 1e30f) const;

    // ---- the air over the sky ----
    // With a real place, the air lifts what is seen near the horizon
    // (refraction) by the rule astro::refraction gives for the place's
    // height. The world's horizon frame is its own (+y the zenith) and the
    // sky is centred on the origin. What lies on the sky is what the roots
    // hold (they and everything below them) and the star field; what is
    // placed where it is seen already (the Sun, the Moon, the planets) and
    // what stands on the ground (the horizon) is not among them. Without a
    // place nothing is bent.
    struct SkyAir {
        bool on = false;
        double heightM = 0;  // the place's height above the sea: thinner air bends less
        std::vector<const Object*> roots;
        const Component* stars = nullptr;
    };
    void setSkyAir(SkyAir air) { skyAir_ = std::move(air); }
    const SkyAir& skyAir() const { return skyAir_; }
    // Whether the air bends what the object or component draws (always false
    // without a place).
    bool seenThroughAir(const Object& o) const;
    bool seenThroughAir(const Component& c) const;
    // Where a world point of the sky is seen: lifted toward the zenith about
    // the origin, its distance and bearing kept; and the inverse, the point of
    // the sky seen at a place. Both are the identity without a place.
    Vec3 apparent(Vec3 p) const;
    Vec3 geometric(Vec3 seen) const;
    // Where the object is seen: apparent(position) for what lies on the sky.
    Vec3 seenPosition(const Object& o) const;

    // ---- time, screen, input ----
    const FrameTime& time() const { return time_; }
    float deltaTime() const { return time_.deltaTime; }
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    void setScreen(int w, int h) {
        screenWidth_ = w;
        screenHeight_ = h;
    }
    // The screen's edges that the host's controls cover, in pixels (the
    // "viewinsets" setting: top right bottom left); a view that must stay
    // clear of them fits into the rest.
    struct Insets {
        float top = 0, right = 0, bottom = 0, left = 0;
    };
    const Insets& viewInsets() const { return viewInsets_; }
    void setViewInsets(Insets i) { viewInsets_ = i; }
    Input& input() { return input_; }
    const Input& input() const { return input_; }

    // ---- log ----
    // One plain line per call, nothing added; kept here and handed to the
    // host's log sink (a console, a file).
    void log(std::string_view line);
    // A line that names a person (an account name): kept here and by the
    // host's log sink where the app's own checks read it, but never written
    // out by it (to a console or a file).
    void logPersonal(std::string_view line);
    // The lines so far; with a limit, at least the last `limit` of them (a
    // long-lived world in the browser does not grow with every line).
    const std::vector<std::string>& logLines() const { return logLines_; }
    void clearLog() { logLines_.clear(); }
    // 0 keeps every line.
    void setLogLimit(std::size_t limit) { logLimit_ = limit; }

    // ---- class-wide slots (ClassSlot) ----
    Component* slot(const void* key) const;
    void setSlot(const void* key, Component* c);

    // ---- services the controllers use through the world ----
    LocalTime localTime();
    // Opens http and https addresses; anything else is refused with a log line.
    void openUrl(std::string_view url);
    std::string setting(std::string_view name, std::string_view fallback) const;
    // Takes effect after the current frame; the host loads the scene.
    void requestLoad(int buildNumber) { pendingLoad_ = buildNumber; }
    std::optional<int> pendingLoad() const { return pendingLoad_; }
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    int buildNumber() const { return buildNumber_; }
    void setBuildNumber(int n) { buildNumber_ = n; }

    // Work handed over from other threads or callbacks, run on the main thread
    // at the start of the next frame (never inside a component's step).
    void post(std::function<void()> fn);

    // ---- frame loop ----
    // Runs creation steps of everything live that has not had one (after load).
    void awakeAll();
    void frame(double dt);
    std::function<void(World&)> onDraw;

    // ---- routines (used by Component) ----
    RoutineId startRoutine(Component& owner, RoutineFn fn);
    void stopRoutine(RoutineId id);
    std::size_t routineCount() const;

    // Called by Object::setActive / Component::setEnabled.
    void objectBecameLive(Object& obj);

private:
    void runStarts();
    void runRoutines(bool endOfFrame);
    void scheduleAfter(RoutineState& r);
    void reapRoutines();

    const Registry& registry_;
    Services services_;
    std::uint64_t transformEpoch_ = 0;
    std::vector<std::unique_ptr<Object>> objects_;
    // Script components by the steps they implement, creation order: those
    // with any step (their start is due before their first step), those
    // with physics steps, and those with a start or per-frame step (started
    // in the per-frame pass when enabled earlier in that frame).
    std::vector<Component*> scripts_;
    std::vector<Component*> fixedUpdaters_;
    std::vector<Component*> updaters_;
    std::vector<Component*> cameras_;
    std::vector<Collider*> colliders_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<std::unique_ptr<RoutineState>> routines_;
    std::vector<std::unique_ptr<RoutineState>> newRoutines_;
    std::vector<std::unique_ptr<RoutineState>> spareRoutines_;  // reused: a routine restarting itself allocates nothing
    RoutineId nextRoutine_ = 1;
    enum class Phase : std::uint8_t { Idle, Starts, Physics, Update, Routines, Draw, EndOfFrame };
    Phase phase_ = Phase::Idle;
    FrameTime time_;
    int screenWidth_ = 1080, screenHeight_ = 1920;
    Insets viewInsets_;
    SkyAir skyAir_;
    Input input_;
    std::vector<std::string> logLines_;
    std::size_t logLimit_ = 0;
    std::vector<std::pair<const void*, Component*>> slots_;
    std::optional<int> pendingLoad_;
    bool quitRequested_ = false;
    bool awakened_ = false;
    int buildNumber_ = -1;
    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    std::vector<std::function<void()>> running_;
};

template <class C>
C* ClassSlot<C>::get(const World& world) const {
    return static_cast<C*>(world.slot(key()));
}

template <class C>
void ClassSlot<C>::set(World& world, C* component) const {
    world.setSlot(key(), component);
}

}  // namespace asterism
