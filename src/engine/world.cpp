/*
 * Holds a scene's objects and materials and drives them through time. createObject() and
 * addComponent() fill the world and enter components in the lists that later phases walk;
 * awakeAll() then runs the creation steps, and frame() advances the clock and runs posted work,
 * starts, fixed steps, updates, routines and drawing in that order. Those lists hold plain
 * pointers to components owned by their objects. Most loops fix their length beforehand or go by
 * index, because the code they call may add more. Lookups by name or path and ray casts, with the
 * bending of light by air, read the same state.
 */
#include "platform/world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "astro/astro.hpp"

namespace asterism {

World::World(const Registry& registry, Services services) : registry_(registry), services_(services) {
    scripts_.reserve(512);
    fixedUpdaters_.reserve(64);
    updaters_.reserve(512);
    routines_.reserve(64);
    newRoutines_.reserve(16);
    // This capacity is also a limit: startRoutine() and reapRoutines() keep a finished state for
    // reuse only while the pool is below it, so the pool does not reallocate.
    spareRoutines_.reserve(64);
    posted_.reserve(16);
    running_.reserve(16);
}

// Routines go before objects, since each points to its owner and its function may hold captures
// that refer to components.
World::~World() {
    routines_.clear();
    newRoutines_.clear();
    objects_.clear();
}

// The returned reference stays valid as the world grows, because objects_ holds pointers. Names
// are not checked for duplicates here.
Object& World::createObject(std::string name, Object* parent) {
    objects_.push_back(std::unique_ptr<Object>(new Object(*this, &transformEpoch_, std::move(name))));
    Object& o = *objects_.back();
    if (parent) {
        // The parent's list does not own the child. It keeps creation order, which decides the
        // match findPath() returns among equal names.
        o.parent_ = parent;
        parent->children_.push_back(&o);
    }
    // A new object is shown; it is live when its parent is. Its creation steps
    // wait for awakeAll() (after a load) or run when it becomes live later.
    o.live_ = parent ? parent->live_ : true;
    return o;
}

// Creates the component and enters it in each list its class calls for. The owner is set before
// awake() can run, so a creation step may use its object.
Component& World::addComponent(Object& obj, const ClassInfo& cls) {
    if (!cls.make) throw std::logic_error("World::addComponent(): class " + cls.name + " cannot be added");
    obj.components_.push_back(cls.make());
    Component& c = *obj.components_.back();
    c.object_ = &obj;
    // A class without steps is entered in none of these lists and costs nothing per frame.
    if (cls.script && cls.steps != Steps::None) {
        scripts_.push_back(&c);
        if (has(cls.steps, Steps::FixedUpdate)) fixedUpdaters_.push_back(&c);
        if (has(cls.steps, Steps::Start | Steps::Update)) updaters_.push_back(&c);
    }
    if (cls.isA(Camera::staticInfo())) cameras_.push_back(&c);
    if (cls.isA(Collider::staticInfo())) colliders_.push_back(static_cast<Collider*>(&c));
    // Added to a live object after the load: its creation step runs at once.
    if (awakened_) {
        if (obj.live() && !c.created_) {
            // Set before the call, so that an awake() which leads back here or to
            // objectBecameLive() does not run a second time.
            c.created_ = true;
            c.awake();
        }
    }
    return c;
}

// Returns the first match, or null. Every object that fits the path so far is kept at each level:
// with two roots named "UI", of which only the second has a child "Menu", "UI/Menu" is still
// found.
Object* World::findPath(std::string_view path) const {
    // Walk from the roots segment by segment; names may repeat elsewhere.
    std::size_t slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    std::vector<Object*> level;
    for (const auto& o : objects_)
        if (!o->parent_ && o->name_ == head) level.push_back(o.get());
    // For "UI/Menu/Close" the roots named UI are in level at the start; the first pass replaces
    // them by their children Menu, the second by those named Close. After the last segment slash
    // is npos and the loop ends.
    while (slash != std::string_view::npos && !level.empty()) {
        path = path.substr(slash + 1);
        slash = path.find('/');
        head = path.substr(0, slash);
        std::vector<Object*> next;
        for (Object* p : level)
            for (Object* c : p->children_)
                if (c->name_ == head) next.push_back(c);
        level = std::move(next);
    }
    return level.empty() ? nullptr : level.front();
}

// A text with a slash is a path from a root, where the first match wins. A bare name is looked for
// at every depth and must be unique: two objects called "Close" give null.
Object* World::find(std::string_view pathOrName) const {
    if (pathOrName.find('/') != std::string_view::npos) return findPath(pathOrName);
    Object* found = nullptr;
    for (const auto& o : objects_) {
        if (o->name_ == pathOrName) {
            if (found) return nullptr;  // ambiguous
            found = o.get();
        }
    }
    return found;
}

std::vector<Object*> World::findAllNamed(std::string_view name) const {
    std::vector<Object*> out;
    for (const auto& o : objects_)
        if (o->name_ == name) out.push_back(o.get());
    return out;
}

// Derived classes and components on hidden objects are included. The result is a copy, so the
// caller may add components while going through it.
std::vector<Component*> World::componentsOf(const ClassInfo& cls) const {
    std::vector<Component*> out;
    for (const auto& o : objects_)
        for (const auto& c : o->components_)
            if (c->info().isA(cls)) out.push_back(c.get());
    return out;
}

// An existing material of that name is returned as it is, so calling this twice does not make two.
Material& World::createMaterial(std::string name) {
    if (Material* m = material(name)) return *m;
    materials_.push_back(std::make_unique<Material>(std::move(name)));
    return *materials_.back();
}

Material* World::material(std::string_view name) const {
    for (const auto& m : materials_)
        if (m->name() == name) return m.get();
    return nullptr;
}

// The first match in the order cameras were added wins; null if no active camera's object has the
// tag.
Camera* World::mainCamera() const {
    for (Component* c : cameras_)
        if (c->active() && c->object().tag() == "MainCamera") return static_cast<Camera*>(c);
    return nullptr;
}

namespace {

// Solves t*t + 2*b*t + c = 0 for the distance along the ray, which needs a direction of length 1.
// From (0,0,-5) towards +z at a unit sphere in the origin: b = -5, c = 24, disc = 1, so the ray
// enters at 4 and leaves at 6. On a miss t is not written.
bool raySphere(const Ray& ray, Vec3 centre, float radius, float& t) {
    Vec3 oc = ray.origin - centre;
    float b = dot(oc, ray.direction);
    float c = dot(oc, oc) - radius * radius;
    float disc = b * b - c;
    if (disc < 0) return false;
    float s = std::sqrt(disc);
    float t0 = -b - s, t1 = -b + s;
    if (t1 < 0) return false;
    t = t0 >= 0 ? t0 : 0;  // a ray starting inside hits at its origin
    return true;
}

bool rayBox(const Ray& ray, Vec3 pos, Quat rot, Vec3 s, const Collider& col, float& t) {
    // Work in the box's frame: undo the object's rotation and position.
    Quat inv = conjugate(normalize(rot));
    // Half sizes are made positive, because a mirrored object has a negative scale and would
    // otherwise swap the faces.
    Vec3 half{std::fabs(col.size.x * s.x) * 0.5f, std::fabs(col.size.y * s.y) * 0.5f, std::fabs(col.size.z * s.z) * 0.5f};
    Vec3 centre = pos + rotate(rot, scale(col.center, s));
    Vec3 o = rotate(inv, ray.origin - centre);
    Vec3 d = rotate(inv, ray.direction);
    // The span of t that lies inside the box, cut down axis by axis. It starts unbounded, and the
    // box is missed as soon as the span is empty.
    float tmin = -std::numeric_limits<float>::infinity(), tmax = std::numeric_limits<float>::infinity();
    const float oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z}, hh[3] = {half.x, half.y, half.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces would divide by almost zero. It can hit only if its
        // origin lies between them, and then this axis does not narrow the span.
        if (std::fabs(dd[i]) < 1e-12f) {
            if (oo[i] < -hh[i] || oo[i] > hh[i]) return false;
        } else {
            // Distances to the two faces: with a half size of 1, an origin at -5 and a direction
            // of 1 they are 4 and 6. A negative direction gives them in reverse, hence the swap.
            float t1 = (-hh[i] - oo[i]) / dd[i], t2 = (hh[i] - oo[i]) / dd[i];
            if (t1 > t2) std::swap(t1, t2);
            tmin = std::max(tmin, t1);
            tmax = std::min(tmax, t2);
            if (tmin > tmax) return false;
        }
    }
    // The box lies wholly behind the origin. When the origin is inside, tmin is negative and the
    // hit counts at distance 0.
    if (tmax < 0) return false;
    t = tmin >= 0 ? tmin : 0;
    return true;
}

}  // namespace

namespace {

// Degrees in one radian: multiply to get degrees, divide to get radians.
constexpr double kAltDeg = 180 / 3.14159265358979323846;

// The point at the altitude `alt` (degrees) of the other's bearing and distance.
Vec3 atAltitude(Vec3 p, double alt) {
    const double x = p.x, y = p.y, z = p.z;
    // The distance r and the ratio of x to z are kept, only the height above the horizontal
    // changes. (3,4,0) moved to altitude 0 has across 3 and r 5, so k is 5/3 and the result
    // (5,0,0).
    const double across = std::sqrt(x * x + z * z), r = std::sqrt(across * across + y * y);
    // Written as a negated test so that the zero vector and NaN also come back unchanged instead
    // of reaching the division by across.
    if (!(across > 1e-9 * r)) return p;  // the zenith or the nadir: no bearing, no bending
    const double a = alt / kAltDeg, k = r * std::cos(a) / across;
    return {float(x * k), float(r * std::sin(a)), float(z * k)};
}

// Degrees above the horizontal plane through the origin, about 53.13 for (3,4,0). The products are
// taken in double, so large float coordinates do not overflow or lose digits.
double altitudeOf(Vec3 p) { return std::atan2(double(p.y), std::sqrt(double(p.x) * p.x + double(p.z) * p.z)) * kAltDeg; }

}  // namespace

Vec3 refractedPoint(Vec3 p, double air) {
    // Zero, negative or NaN air leaves the point where it is.
    if (!(air > 0)) return p;
    const double alt = altitudeOf(p);
    return atAltitude(p, alt + astro::refraction(alt) * air);
}

// True for the listed roots themselves and for whatever hangs below them. The cost grows with the
// object's depth times the number of roots.
bool World::seenThroughAir(const Object& o) const {
    if (!skyAir_.on) return false;
    for (const Object* p = &o; p; p = p->parent())
        for (const Object* r : skyAir_.roots)
            if (p == r) return true;
    return false;
}

bool World::seenThroughAir(const Component& c) const { return skyAir_.on && (&c == skyAir_.stars || seenThroughAir(c.object())); }

Vec3 World::apparent(Vec3 p) const { return skyAir_.on ? refractedPoint(p, astro::airDensityRatio(skyAir_.heightM)) : p; }

// The way back from apparent(): takes a point as seen and lowers it to where it stands without
// air. Both leave points alone while the air is off.
Vec3 World::geometric(Vec3 seen) const {
    if (!skyAir_.on) return seen;
    return atAltitude(seen, astro::unrefracted(altitudeOf(seen), skyAir_.heightM));
}

Vec3 World::seenPosition(const Object& o) const {
    const Vec3 p = o.position();
    return seenThroughAir(o) ? apparent(p) : p;
}

// Finds the nearest active collider within maxDistance, or nothing. The ray's direction must have
// length 1, as raySphere() needs it and distances are compared with maxDistance.
std::optional<RaycastHit> World::raycast(const Ray& ray, float maxDistance) const {
    std::optional<RaycastHit> best;
    // What lies on the sky is met by the ray the air bent on its way to the
    // eye: the sky is tested along the ray from where it came, the rest along
    // the ray as it is. A ray from the sky's centre stays a ray.
    Ray fromSky = ray;
    if (skyAir_.on) {
        // An origin at (0,0,0) has no bearing, so geometric() returns it unchanged. The direction
        // is then taken from a second point, 100 units along the ray, corrected in the same way.
        fromSky.origin = geometric(ray.origin);
        fromSky.direction = (geometric(ray.origin + ray.direction * 100.0f) - fromSky.origin).normalized();
    }
    for (Collider* c : colliders_) {
        if (!c->active()) continue;
        Object& obj = c->object();
        if (obj.layer() == Object::kIgnoreRaycastLayer) continue;
        const bool sky = skyAir_.on && seenThroughAir(obj);
        const Ray& r = sky ? fromSky : ray;
        float t = 0;
        bool hit;
        Vec3 pos, s;
        Quat rot;
        if (c->shape == Collider::Shape::Sphere && c->center == Vec3{}) {
            // The common case needs no orientation: position and scale only.
            obj.worldPositionScale(pos, s);
            // A sphere stays a sphere under uneven scale by taking the largest axis: radius 0.5
            // with scale (1,-3,2) is tested as 1.5.
            float k = std::fmax(std::fabs(s.x), std::fmax(std::fabs(s.y), std::fabs(s.z)));
            hit = raySphere(r, pos, c->radius * k, t);
        } else if (c->shape == Collider::Shape::Sphere) {
            obj.worldPose(pos, rot, s);
            float k = std::fmax(std::fabs(s.x), std::fmax(std::fabs(s.y), std::fabs(s.z)));
            hit = raySphere(r, pos + rotate(rot, scale(c->center, s)), c->radius * k, t);
        } else {
            obj.worldPose(pos, rot, s);
            hit = rayBox(r, pos, rot, s, *c, t);
        }
        if (!hit || t > maxDistance) continue;
        // Strictly nearer, so of two hits at equal distance the collider added first is kept.
        if (!best || t < best->distance) {
            RaycastHit h;
            h.collider = c;
            h.distance = t;
            // A sky hit was found in unbent space and is moved back to where the eye sees it;
            // distance remains the one measured along the unbent ray.
            h.point = sky ? apparent(r.at(t)) : r.at(t);
            h.object = &obj;
            best = h;
        }
    }
    if (best) {
        // The hit is credited to the nearest object with a Rigidbody, from the collider's own
        // upwards, so a part reports the body it belongs to. collider still names the part, and
        // without a Rigidbody the object stays the collider's.
        for (Object* p = best->object; p; p = p->parent())
            if (p->get<Rigidbody>()) {
                best->object = p;
                break;
            }
    }
    return best;
}

// Keys are compared by address, not by content. Null means either no entry or an entry set to
// null.
Component* World::slot(const void* key) const {
    for (const auto& [k, c] : slots_)
        if (k == key) return c;
    return nullptr;
}

void World::setSlot(const void* key, Component* c) {
    for (auto& [k, held] : slots_)
        if (k == key) {
            held = c;
            return;
        }
    slots_.emplace_back(key, c);
}

// With a limit of 100, the line that finds 200 stored drops the oldest 100 and becomes number 101.
// A limit of 0 turns trimming off.
void World::log(std::string_view line) {
    // Trimmed by half the lines at a time, so that a line costs O(1) on average.
    if (logLimit_ && logLines_.size() >= 2 * logLimit_)
        logLines_.erase(logLines_.begin(), logLines_.begin() + std::ptrdiff_t(logLimit_));
    logLines_.emplace_back(line);
    if (services_.log) services_.log->line(line);
}

// Stored and trimmed like log(), but passed to the log service through its separate entry for
// personal lines. A change to the trimming has to be made in both.
void World::logPersonal(std::string_view line) {
    if (logLimit_ && logLines_.size() >= 2 * logLimit_)
        logLines_.erase(logLines_.begin(), logLines_.begin() + std::ptrdiff_t(logLimit_));
    logLines_.emplace_back(line);
    if (services_.log) services_.log->personal(line);
}

LocalTime World::localTime() { return services_.clock ? services_.clock->now() : LocalTime{}; }

void World::openUrl(std::string_view url) {
    auto startsWith = [&](std::string_view p) {
        // Also keeps the loop below from reading past the end of a short address. The prefix p has
        // to be in lower case, as only url is converted.
        if (url.size() < p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://")) {
        log("openUrl refused: not an http or https address");
        return;
    }
    if (services_.browser) services_.browser->open(url);
}

std::string World::setting(std::string_view name, std::string_view fallback) const {
    if (services_.settings) return services_.settings->get(name, fallback);
    return std::string(fallback);
}

// May be called from another thread; the function runs on the thread that calls frame(), at the
// start of the next one. Something posted by such a function waits one frame more.
void World::post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(fn));
}

void World::objectBecameLive(Object& obj) {
    // During a load nothing is woken yet; awakeAll() sees to it. Later this catches components
    // that were skipped because their object was hidden.
    if (!awakened_) return;
    for (auto& c : obj.components_) {
        if (!c->created_) {
            c->created_ = true;
            c->awake();
        }
    }
}

void World::awakeAll() {
    // Set first, so that a component added by a creation step to a live object is woken by
    // addComponent() at once. created_ then keeps this loop from waking it again.
    awakened_ = true;
    // Index loop: a creation step may create objects.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        Object& o = *objects_[i];
        if (!o.live()) continue;
        for (std::size_t k = 0; k < o.components_.size(); ++k) {
            Component& c = *o.components_[k];
            if (!c.created_) {
                c.created_ = true;
                c.awake();
            }
        }
    }
}

void World::runStarts() {
    // Length fixed before the loop: a script added by a start() is not started here but in the
    // update phase or in a later frame.
    std::size_t n = scripts_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = scripts_[i];
        // A script that is disabled or hidden is passed over, not dropped, and is looked at again
        // next frame.
        if (!c->started_ && c->created_ && c->enabled_ && c->object_->live_) {
            c->started_ = true;
            c->start();
        }
    }
}

// Runs the first step before returning, and queues the routine only if that step asks to wait.
// Finished states are reused to spare an allocation.
RoutineId World::startRoutine(Component& owner, RoutineFn fn) {
    std::unique_ptr<RoutineState> r;
    if (!spareRoutines_.empty()) {
        r = std::move(spareRoutines_.back());
        spareRoutines_.pop_back();
        *r = RoutineState{};
    } else {
        r = std::make_unique<RoutineState>();
    }
    r->id = nextRoutine_++;
    r->owner = &owner;
    r->fn = std::move(fn);
    RoutineId id = r->id;
    // The first step runs at once, inside the caller.
    Wait w = r->fn();
    // Finished in its first step: it enters no list, so the returned id matches nothing and
    // stopRoutine() with it has no effect. Clearing fn releases what it captured before the state
    // is pooled.
    if (w.kind == Wait::Kind::Done) {
        r->fn = nullptr;
        if (spareRoutines_.size() < spareRoutines_.capacity()) spareRoutines_.push_back(std::move(r));
        return id;
    }
    r->wait = w;
    scheduleAfter(*r);
    // Not put in routines_ directly, because runRoutines() may be walking that list when one
    // routine starts another.
    newRoutines_.push_back(std::move(r));
    return id;
}

void World::scheduleAfter(RoutineState& r) {
    // Between frames (phase 0) counts as the coming frame's per-frame steps,
    // which is where the controls' operations run.
    std::uint64_t f = phase_ == Phase::Idle ? time_.frame + 1 : time_.frame;
    switch (r.wait.kind) {
        case Wait::Kind::Frame:
        case Wait::Kind::Seconds:
            // Started during frame 10, a wait for a frame ends in frame 11. Waiting for seconds
            // uses the same bound, so even 0 seconds lasts until the next frame.
            r.notBeforeFrame = f + 1;
            r.resumeAt = time_.time + r.wait.seconds;
            break;
        // A wait made earlier in frame 10 ends with that same frame. One made in the end phase
        // itself must move on to frame 11, or it would already be due.
        case Wait::Kind::EndOfFrame: r.endPhaseFrame = phase_ == Phase::EndOfFrame ? f + 1 : f; break;
        case Wait::Kind::Done: break;
    }
}

// Only marks the routine, so it may be called from inside a routine, even by the one being
// stopped. The state is removed by reapRoutines(), and an unknown id does nothing.
void World::stopRoutine(RoutineId id) {
    for (auto& r : routines_)
        if (r->id == id) r->dead = true;
    for (auto& r : newRoutines_)
        if (r->id == id) r->dead = true;
}

std::size_t World::routineCount() const {
    std::size_t n = 0;
    for (auto& r : routines_) n += !r->dead;
    for (auto& r : newRoutines_) n += !r->dead;
    return n;
}

void World::runRoutines(bool endOfFrame) {
    // Routines started during earlier phases join now; those started while
    // this phase runs join after it.
    for (auto& r : newRoutines_) routines_.push_back(std::move(r));
    newRoutines_.clear();
    std::size_t n = routines_.size();
    // Each routine takes at most one step per call, however short its next wait is.
    for (std::size_t i = 0; i < n; ++i) {
        RoutineState& r = *routines_[i];
        if (r.dead) continue;
        // Hiding the owner's object ends the routine for good; it does not go on when the object
        // is shown again. Disabling just the component does not end it.
        if (!r.owner->object().live()) {
            r.dead = true;
            continue;
        }
        bool due;
        if (endOfFrame) {
            due = r.wait.kind == Wait::Kind::EndOfFrame && r.endPhaseFrame <= time_.frame;
        } else {
            // The 1e-9 makes up for rounding in the summed clock: ten additions of 0.1 give
            // 0.9999999999999999, which must still end a wait of one second.
            due = (r.wait.kind == Wait::Kind::Frame && r.notBeforeFrame <= time_.frame) ||
                  (r.wait.kind == Wait::Kind::Seconds && r.notBeforeFrame <= time_.frame && time_.time + 1e-9 >= r.resumeAt);
        }
        if (!due) continue;
        Wait w = r.fn();
        if (w.kind == Wait::Kind::Done) {
            r.dead = true;
            continue;
        }
        r.wait = w;
        scheduleAfter(r);
    }
}

// Called at the end of frame(), when no loop is walking routines_. Dead states lose their captures
// and go to the pool while it has room.
void World::reapRoutines() {
    bool any = false;
    for (auto& r : routines_) any |= r->dead;
    if (!any) return;
    for (auto& r : routines_)
        if (r->dead) {
            r->fn = nullptr;
            if (spareRoutines_.size() < spareRoutines_.capacity()) spareRoutines_.push_back(std::move(r));
        }
    // Pooled entries have been moved from and are null, hence the test before r->dead; the rest
    // are dead ones the pool had no room for.
    std::erase_if(routines_, [](const std::unique_ptr<RoutineState>& r) { return !r || r->dead; });
}

void World::frame(double dt) {
    // Hosts refuse such times before they get here; a frame that would stop
    // the clock (infinite, not a number) is a frame of no time.
    if (!(dt >= 0) || !std::isfinite(dt)) dt = 0;
    // After a long pause the clock moves by no more than the limit, so scene time falls behind
    // real time instead of jumping.
    dt = std::min(dt, FrameTime::kMaxFrameSeconds);
    ++time_.frame;
    time_.frameDeltaTime = float(dt);
    time_.time += dt;

    // Work handed in from outside the frame.
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // Swapped under the lock but run without it, so a posted function may call post() itself
        // without a deadlock. The two vectors trade places and keep their storage.
        running_.swap(posted_);
    }
    for (auto& fn : running_) fn();
    running_.clear();

    // Starts.
    phase_ = Phase::Starts;
    runStarts();

    // Physics: the steps that fit in the time accumulated since the load.
    phase_ = Phase::Physics;
    // Steps due are counted from the total time, not by adding up remainders, so no drift builds
    // up. With a step of 0.02, a time of 0.05 gives 2. The 1e-6 keeps a time that rounding left
    // just under a whole step from losing it.
    auto due = std::uint64_t(std::floor(time_.time / double(FrameTime::kFixedStep) + 1e-6));
    // Limits the catching up by counting the oldest steps as done without running them. If the
    // limit were 5, with 20 due and 3 done, the count would jump to 15 and five steps would run.
    if (due > time_.fixedSteps + FrameTime::kMaxStepsPerFrame) time_.fixedSteps = due - FrameTime::kMaxStepsPerFrame;
    // Code that reads deltaTime gets the fixed step during physics and the frame's own time again
    // afterwards.
    time_.deltaTime = FrameTime::kFixedStep;
    while (time_.fixedSteps < due) {
        ++time_.fixedSteps;
        std::size_t n = fixedUpdaters_.size();
        for (std::size_t i = 0; i < n; ++i) {
            Component* c = fixedUpdaters_[i];
            if (c->started_ && c->enabled_ && c->object_->live_) c->fixedUpdate();
        }
    }
    time_.deltaTime = float(dt);

    // Per-frame steps; a component enabled by an earlier one this frame
    // starts just before its own first step.
    phase_ = Phase::Update;
    // Components added while updates run are beyond n and get their first update in the next
    // frame.
    std::size_t n = updaters_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = updaters_[i];
        // Skipped for this frame only. The test of created_ keeps start() from running before
        // awake().
        if (!c->enabled_ || !c->object_->live_ || !c->created_) continue;
        if (!c->started_) {
            c->started_ = true;
            c->start();
        }
        c->update();
    }

    // Routines waiting for a frame or for time.
    phase_ = Phase::Routines;
    runRoutines(false);

    // Drawing.
    phase_ = Phase::Draw;
    if (onDraw) onDraw(*this);

    // Routines waiting for the end of the frame.
    phase_ = Phase::EndOfFrame;
    // Comes after drawing, so these routines see the finished frame. Reaping has to follow, once
    // both passes over the routines are done.
    runRoutines(true);
    reapRoutines();

    // scheduleAfter() relies on this to count a routine started between frames towards the coming
    // frame.
    phase_ = Phase::Idle;
}

}  // namespace asterism
