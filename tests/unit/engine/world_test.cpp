// The engine's rules: frame order, lifecycle, routines, hidden parents, rays,
// re-parenting. Small worlds built in code with a probe component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "astro/astro.hpp"
#include "engine/engine.hpp"
#include "engine/input_feed.hpp"
#include "engine/scene_io.hpp"
#include "platform/world.hpp"

using namespace asterism;

namespace {

std::vector<std::string>* gTrace = nullptr;

class Probe : public Component {
    ASTERISM_COMPONENT(Probe)
public:
    std::string id = "p";
    int routineWait = 0;  // 0 none, 1 frame, 2 seconds(0.05), 3 end of frame
    void note(const std::string& s) {
        if (gTrace) gTrace->push_back(id + "." + s);
    }

protected:
    void awake() override { note("awake"); }
    void start() override {
        note("start");
        if (routineWait) {
            startRoutine([this, step = 0]() mutable -> Wait {
                note("routine" + std::to_string(step));
                if (step++ >= 2) return Wait::done();
                switch (routineWait) {
                    case 1: return Wait::frame();
                    case 2: return Wait::forSeconds(0.05);
                    default: return Wait::endOfFrame();
                }
            });
        }
    }
    void update() override { note("update"); }
public:
    void ping() { note("ping"); }
protected:
    void fixedUpdate() override { note("fixed"); }
};

const ClassInfo& Probe::staticInfo() {
    static const ClassInfo info = ClassBuilder<Probe>("Probe")
                                      .field("id", &Probe::id)
                                      .field("routineWait", &Probe::routineWait)
                                      .op("Ping", &Probe::ping)
                                      .build();
    return info;
}

// Publishes itself in a class-wide slot at creation, as the controllers do.
class Keeper : public Component {
    ASTERISM_COMPONENT(Keeper)
public:
    static const ClassSlot<Keeper> instance;

protected:
    void awake() override { instance.set(world(), this); }
};

const ClassSlot<Keeper> Keeper::instance;

const ClassInfo& Keeper::staticInfo() {
    static const ClassInfo info = ClassBuilder<Keeper>("Keeper").slot("instance", Keeper::instance).build();
    return info;
}

struct Fixture : ::testing::Test {
    Registry registry;
    std::vector<std::string> trace;
    std::unique_ptr<World> world;
    void SetUp() override {
        registerEngineKinds(registry);
        registry.add(Probe::staticInfo());
        registry.add(Keeper::staticInfo());
        world = std::make_unique<World>(registry, Services{});
        gTrace = &trace;
    }
    void TearDown() override {
        world.reset();
        gTrace = nullptr;
    }
    Probe& probe(Object& o, std::string id, int wait = 0) {
        Probe& p = world->add<Probe>(o);
        p.id = std::move(id);
        p.routineWait = wait;
        return p;
    }
};

}  // namespace

TEST_F(Fixture, FrameRunsPhysicsThenUpdatesThenRoutinesThenEndOfFrame) {
    Object& o = world->createObject("a");
    probe(o, "a", 3);
    world->onDraw = [&](World&) { trace.push_back("draw"); };
    world->awakeAll();
    world->frame(0.02);
    // start runs the routine's first step at once; its end-of-frame step follows drawing.
    std::vector<std::string> want = {"a.awake", "a.start", "a.routine0", "a.fixed", "a.update", "draw", "a.routine1"};
    EXPECT_EQ(trace, want);
}

TEST_F(Fixture, PhysicsStepsFitTheTimeSinceLoad) {
    Object& o = world->createObject("a");
    probe(o, "a");
    world->awakeAll();
    auto fixedCount = [&] { return std::count(trace.begin(), trace.end(), std::string("a.fixed")); };
    world->frame(1.0 / 60);
    EXPECT_EQ(fixedCount(), 0);
    world->frame(1.0 / 60);
    EXPECT_EQ(fixedCount(), 1);
    world->frame(0.1);  // 0.1333 s in all: 6 steps
    EXPECT_EQ(fixedCount(), 6);
    trace.clear();
    for (int i = 0; i < 50; ++i) world->frame(0.02);
    EXPECT_EQ(fixedCount(), 50);
}

TEST_F(Fixture, HiddenParentKeepsChildrenFromRunning) {
    Object& parent = world->createObject("parent");
    Object& child = world->createObject("child", &parent);
    probe(child, "c");
    parent.setActive(false);
    world->awakeAll();
    world->frame(0.02);
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(child.live());
    EXPECT_TRUE(child.activeSelf());
    parent.setActive(true);
    EXPECT_TRUE(child.live());
    world->frame(0.02);
    std::vector<std::string> want = {"c.awake", "c.start", "c.fixed", "c.update"};
    EXPECT_EQ(trace, want);
}

TEST_F(Fixture, DisabledComponentKeepsStateAndResumes) {
    Object& o = world->createObject("a");
    Probe& p = probe(o, "a");
    p.setEnabled(false);
    world->awakeAll();
    world->frame(0.02);
    EXPECT_EQ(trace, std::vector<std::string>{"a.awake"});
    p.setEnabled(true);
    world->frame(0.02);
    std::vector<std::string> want = {"a.awake", "a.start", "a.fixed", "a.update"};
    EXPECT_EQ(trace, want);
}

TEST_F(Fixture, RoutinesWaitingAFrameOrSecondsResumeAfterTheUpdates) {
    Object& o = world->createObject("a");
    probe(o, "f", 1);
    Object& o2 = world->createObject("b");
    probe(o2, "s", 2);
    world->awakeAll();
    world->frame(0.02);  // both start and run step 0
    trace.clear();
    world->frame(0.02);
    // The frame routine resumes this frame; the 0.05 s one, started at 0.02 s,
    // not before 0.07 s: not at 0.04 s, not at 0.06 s, at 0.08 s.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "f.routine1"), trace.end());
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "s.routine1"), trace.end());
    world->frame(0.02);
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "s.routine1"), trace.end());
    trace.clear();
    world->frame(0.02);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "s.routine1"), trace.end());
    auto upd = std::find(trace.begin(), trace.end(), "s.update");
    auto rt = std::find(trace.begin(), trace.end(), "s.routine1");
    EXPECT_LT(upd, rt);
}

TEST_F(Fixture, RoutineStopsWhenItsObjectIsHidden) {
    Object& o = world->createObject("a");
    probe(o, "a", 1);
    world->awakeAll();
    world->frame(0.02);
    EXPECT_EQ(world->routineCount(), 1u);
    o.setActive(false);
    world->frame(0.02);
    EXPECT_EQ(world->routineCount(), 0u);
    o.setActive(true);
    trace.clear();
    world->frame(0.02);
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "a.routine1"), trace.end());
}

TEST_F(Fixture, ReparentingKeepsWorldPlacement) {
    Object& a = world->createObject("a");
    a.setPosition({1, 2, 3});
    a.setEuler({0, 90, 0});
    Object& b = world->createObject("b");
    b.setPosition({5, 0, 0});
    b.setEuler({30, 10, 0});
    Vec3 p = b.position();
    Quat q = b.rotation();
    b.setParent(&a);
    EXPECT_NEAR(b.position().x, p.x, 1e-4f);
    EXPECT_NEAR(b.position().y, p.y, 1e-4f);
    EXPECT_NEAR(b.position().z, p.z, 1e-4f);
    EXPECT_NEAR(std::fabs(dot(b.rotation(), q)), 1.0f, 1e-5f);
    EXPECT_EQ(b.path(), "a/b");
    EXPECT_EQ(world->find("a/b"), &b);
    // A parent cannot become its own descendant.
    a.setParent(&b);
    EXPECT_EQ(a.parent(), nullptr);
}

TEST_F(Fixture, RaycastReturnsNearestLiveHitAndSkipsIgnoredLayer) {
    auto sphere = [&](const char* name, Vec3 pos, float r) -> Object& {
        Object& o = world->createObject(name);
        o.setPosition(pos);
        world->add<Collider>(o).radius = r;
        return o;
    };
    Object& near = sphere("near", {0, 0, 5}, 1);
    sphere("far", {0, 0, 10}, 1);
    Object& box = world->createObject("box");
    box.setPosition({3, 0, 4});
    Collider& bc = world->add<Collider>(box);
    bc.shape = Collider::Shape::Box;
    bc.size = {2, 2, 2};
    world->awakeAll();
    Ray fwd{{0, 0, 0}, {0, 0, 1}};
    auto hit = world->raycast(fwd);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, &near);
    EXPECT_NEAR(hit->distance, 4, 1e-4f);
    near.setLayer(Object::kIgnoreRaycastLayer);
    EXPECT_EQ(world->raycast(fwd)->object->name(), "far");
    near.setLayer(0);
    near.setActive(false);
    EXPECT_EQ(world->raycast(fwd)->object->name(), "far");
    auto boxHit = world->raycast({{3, 0, 0}, {0, 0, 1}});
    ASSERT_TRUE(boxHit);
    EXPECT_EQ(boxHit->object, &box);
    EXPECT_NEAR(boxHit->distance, 3, 1e-4f);
    EXPECT_FALSE(world->raycast({{0, 0, 0}, {0, 1, 0}}));
    // A rigid body on a parent is what the ray reports.
    Object& body = world->createObject("body");
    world->add<Rigidbody>(body);
    Object& part = world->createObject("part", &body);
    part.setPosition({0, 5, 0});
    world->add<Collider>(part);
    world->objectBecameLive(part);
    EXPECT_EQ(world->raycast({{0, 0, 0}, {0, 1, 0}})->object, &body);
}

// The air over a real place lifts what lies on the sky, and only that: a
// star just under the horizon is seen just over it, a tap where it is seen
// picks it, and what stands on the ground there is not moved. Without a place
// both mappings are the identity.
TEST_F(Fixture, TheAirLiftsTheSkyAndRaysMeetWhatIsSeen) {
    auto at = [](double alt, double az, float r) {
        const double a = alt * kDegToRad, z = az * kDegToRad;
        return Vec3{float(std::cos(a) * std::sin(z)), float(std::sin(a)), float(std::cos(a) * std::cos(z))} * r;
    };
    auto altOf = [](Vec3 p) { return std::atan2(double(p.y), std::hypot(double(p.x), double(p.z))) / kDegToRad; };
    Object& sky = world->createObject("Sky");
    Object& figure = world->createObject("figure", &sky);
    Object& star = world->createObject("star", &figure);
    star.setPosition(at(-0.3, 90, 100));
    world->add<Collider>(star).radius = 0.25f;  // 0.14 degrees across at 100
    Object& post = world->createObject("post");
    post.setPosition(at(-0.3, 80, 100));
    world->add<Collider>(post).radius = 0.25f;
    world->awakeAll();
    auto ray = [](Vec3 toward) { return Ray{{0, 0, 0}, toward.normalized()}; };
    auto picked = [&](Vec3 toward) -> const Object* {
        auto hit = world->raycast(ray(toward));
        return hit ? hit->object : nullptr;
    };

    EXPECT_FALSE(world->seenThroughAir(star));
    EXPECT_EQ(world->apparent(star.position()), star.position());
    EXPECT_EQ(world->geometric(star.position()), star.position());
    EXPECT_EQ(picked(star.position()), &star);

    World::SkyAir air;
    air.on = true;
    air.roots = {&sky};
    for (double height : {0.0, 4200.0}) {
        air.heightM = height;
        world->setSkyAir(air);
        EXPECT_TRUE(world->seenThroughAir(star));
        EXPECT_FALSE(world->seenThroughAir(post));
        const Vec3 seen = world->seenPosition(star);
        EXPECT_NEAR(altOf(seen), -0.3 + astro::refraction(-0.3, height), 1e-4) << height;
        EXPECT_NEAR(seen.length(), 100, 1e-3);
        EXPECT_NEAR(std::atan2(seen.x, seen.z) / kDegToRad, 90, 1e-4);
        EXPECT_GT(seen.y, 0) << "the air lifts it over the horizon";
        EXPECT_EQ(world->seenPosition(post), post.position());
        // Seen there, picked there; no longer where it lies.
        EXPECT_EQ(picked(seen), &star) << height;
        EXPECT_EQ(picked(star.position()), nullptr) << height;
        EXPECT_NEAR((world->raycast(ray(seen))->point - seen).length(), 0, 0.3f);
        EXPECT_EQ(picked(post.position()), &post);
        // Each mapping undoes the other, from under the horizon to the zenith.
        for (double alt : {-2.0, -0.6, 0.0, 0.4, 3.0, 30.0, 89.9, 90.0}) {
            const Vec3 p = at(alt, 200, 50);
            EXPECT_NEAR((world->geometric(world->apparent(p)) - p).length(), 0, 1e-4) << alt;
            EXPECT_NEAR(altOf(world->apparent(p)), alt + astro::refraction(alt, height), 1e-4) << alt;
        }
    }
    EXPECT_LT(astro::refraction(-0.3, 4200), astro::refraction(-0.3, 0));
    world->setSkyAir({});
    EXPECT_FALSE(world->seenThroughAir(star));
    EXPECT_EQ(world->apparent(at(0.2, 10, 100)), at(0.2, 10, 100));
    EXPECT_EQ(picked(star.position()), &star);
}

TEST_F(Fixture, CameraProjectsAndUnprojectsConsistently) {
    world->setScreen(1080, 1920);
    Object& co = world->createObject("cam");
    co.setTag("MainCamera");
    Camera& cam = world->add<Camera>(co);
    world->awakeAll();
    EXPECT_EQ(world->mainCamera(), &cam);
    Vec3 centre = cam.worldToScreenPoint({0, 0, 10});
    EXPECT_NEAR(centre.x, 540, 1e-3f);
    EXPECT_NEAR(centre.y, 960, 1e-3f);
    // The top edge of a 60 degree view is 30 degrees up.
    Ray top = cam.screenPointToRay({540, 1920});
    EXPECT_NEAR(std::atan2(top.direction.y, top.direction.z) / 0.017453292f, 30, 1e-3f);
    Vec3 w = cam.screenToWorldPoint({100, 200, 7});
    Vec3 back = cam.worldToScreenPoint(w);
    EXPECT_NEAR(back.x, 100, 1e-2f);
    EXPECT_NEAR(back.y, 200, 1e-2f);
    EXPECT_NEAR(back.z, 7, 1e-4f);
    co.setActive(false);
    EXPECT_EQ(world->mainCamera(), nullptr);
}

TEST(InputFeedTest, TapCountAndPhases) {
    Input in;
    InputFeed feed(in);
    double t = 0;
    auto frame = [&] { feed.beginFrame(t += 1.0 / 60); };
    feed.touchBegin(0, {100, 100});
    frame();
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Began);
    EXPECT_EQ(in.touch(0).tapCount, 1);
    frame();
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Stationary);
    feed.touchEnd(0);
    frame();
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);  // still reported this frame
    frame();
    EXPECT_EQ(in.touchCount(), 0);
    // A second tap close in time and place counts 2, and keeps counting 2 while held.
    feed.touchBegin(1, {110, 95});
    frame();
    EXPECT_EQ(in.touch(0).tapCount, 2);
    feed.touchMove(1, {112, 95});
    frame();
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Moved);
    EXPECT_FLOAT_EQ(in.touch(0).deltaPosition.x, 2);
    EXPECT_EQ(in.touch(0).tapCount, 2);
    feed.touchEnd(1);
    frame();
    frame();
    // Far away: a fresh count.
    feed.touchBegin(2, {600, 600});
    frame();
    EXPECT_EQ(in.touch(0).tapCount, 1);
    feed.touchEnd(2);
    frame();
    // Late: a fresh count.
    for (int i = 0; i < 30; ++i) frame();
    feed.touchBegin(3, {600, 600});
    frame();
    EXPECT_EQ(in.touch(0).tapCount, 1);
    // The pointer follows the first touch.
    EXPECT_FLOAT_EQ(in.pointer().x, 600);
}

TEST(InputFeedTest, SecondTapBeginningBeforeTheFrameThatEndsTheFirstStillCounts) {
    // A slow frame: the first finger lifts and the second lands before the
    // next frame runs.
    Input in;
    InputFeed feed(in);
    feed.touchBegin(0, {300, 300});
    feed.beginFrame(0.10);
    feed.touchEnd(0);
    feed.touchBegin(1, {305, 302});
    feed.beginFrame(0.20);
    ASSERT_EQ(in.touchCount(), 2);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(in.touch(1).phase, TouchPhase::Began);
    EXPECT_EQ(in.touch(1).tapCount, 2);
}

TEST(InputFeedTest, OneFingerIdTwiceBetweenTwoFramesGivesTwoTouchesThatBothEnd) {
    // A quick double click (the mouse is always the same finger), or a
    // phone's two taps on one slow frame: down, up, down, up before the
    // frame runs. The second touch comes a frame after the first, with the
    // count of two, and ends as well; none stays held.
    Input in;
    InputFeed feed(in);
    feed.beginFrame(0.0);
    feed.touchBegin(7, {300, 300});
    feed.touchEnd(7);
    feed.touchBegin(7, {302, 301});
    feed.touchMove(7, {303, 301});
    feed.touchEnd(7);
    feed.beginFrame(0.1);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(in.touch(0).tapCount, 1);
    feed.beginFrame(0.2);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(in.touch(0).tapCount, 2);
    EXPECT_FLOAT_EQ(in.touch(0).position.x, 303);
    feed.beginFrame(0.3);
    EXPECT_EQ(in.touchCount(), 0);
    // A third click soon after counts on from there.
    feed.touchBegin(7, {303, 301});
    feed.beginFrame(0.35);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).tapCount, 3);
    // A touch whose end was lost is closed when its id begins again.
    feed.touchBegin(7, {100, 100});
    feed.beginFrame(0.4);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Ended);
    feed.beginFrame(0.5);
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, TouchPhase::Began);
    feed.touchEnd(7);
    feed.beginFrame(0.6);
    feed.beginFrame(0.7);
    EXPECT_EQ(in.touchCount(), 0);
}

TEST(InputFeedTest, ButtonUpIsNotHeldThatFrame) {
    Input in;
    InputFeed feed(in);
    feed.button(0, true);
    feed.beginFrame(0.1);
    EXPECT_TRUE(in.buttonDown(0));
    EXPECT_TRUE(in.button(0));
    feed.beginFrame(0.2);
    EXPECT_FALSE(in.buttonDown(0));
    EXPECT_TRUE(in.button(0));
    feed.button(0, false);
    feed.beginFrame(0.3);
    EXPECT_TRUE(in.buttonUp(0));
    EXPECT_FALSE(in.button(0));
}

TEST_F(Fixture, SceneFileErrorsNameFileObjectAndField) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {"{", "s.json: not valid JSON"},
        {R"({"objects": [{"name": "a", "components": [{"class": "Nope"}]}]})",
         "s.json: object a: unknown component class \"Nope\""},
        {R"({"objects": [{"name": "a", "components": [{"class": "Probe", "fields": {"idd": "x"}}]}]})",
         "s.json: object a, component Probe: no field \"idd\" in Probe"},
        {R"({"objects": [{"name": "a", "components": [{"class": "Probe", "fields": {"routineWait": "x"}}]}]})",
         "s.json: object a, component Probe, field routineWait: expected a number"},
        {R"({"objects": [{"name": "a", "children": [{"name": "b", "components": [{"class": "Skybox", "fields": {"material": "M"}}]}]}]})",
         "s.json: object a/b, component Skybox, field material: no material named \"M\""},
        {R"({"objects": [{"name": "a", "components": [{"class": "Button", "fields": {"target": "a:Probe"}}]}]})",
         "s.json: object a, component Button, field target: object a has no Probe"},
    };
    for (const Case& c : cases) {
        World w(registry, Services{});
        try {
            loadScene(w, c.json, "s.json");
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const SceneError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// A scene file read ahead (Engine::read, the browser's start giving the
// reading and the building a frame each) is what the next load of its key
// builds, once; a load of another key reads its own file. A file that cannot
// be read fails the read with the message its load gives, and the world in
// place stays.
TEST_F(Fixture, ASceneFileReadAheadIsBuiltByTheNextLoadOfItsKey) {
    struct Scenes : SceneLibrary {
        std::map<std::string, std::string, std::less<>> texts;
        std::optional<std::string> sceneText(std::string_view key, std::string& fileName) override {
            fileName = "mem" + std::string(key) + ".json";
            auto it = texts.find(key);
            return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
        }
    } scenes;
    const auto named = [](const char* name) { return R"({"objects": [{"name": ")" + std::string(name) + R"("}]})"; };
    scenes.texts["0"] = named("read");
    scenes.texts["1"] = named("one");
    Engine engine(registry, Services{}, scenes);
    std::string error;
    ASSERT_TRUE(engine.read("0", error)) << error;
    scenes.texts["0"] = "{";
    ASSERT_TRUE(engine.load("0", error)) << error;
    EXPECT_NE(engine.world().findPath("read"), nullptr);
    // Used once: the next load of the key reads the file as it is now.
    EXPECT_FALSE(engine.load("0", error));
    EXPECT_EQ(error.rfind("mem0.json: not valid JSON", 0), 0u) << error;
    scenes.texts["0"] = named("zero");
    ASSERT_TRUE(engine.read("0", error)) << error;
    ASSERT_TRUE(engine.load("1", error)) << error;
    EXPECT_NE(engine.world().findPath("one"), nullptr);
    scenes.texts["0"] = named("again");
    ASSERT_TRUE(engine.load("0", error)) << error;
    EXPECT_NE(engine.world().findPath("again"), nullptr);

    struct Case {
        const char* key;
        std::optional<std::string> text;
        std::string message;
    };
    const Case cases[] = {
        {"2", "[1]", "mem2.json: the scene must be a JSON object"},
        {"3", std::string(300, '['), "mem3.json: objects and lists nested more than"},
        {"9", std::nullopt, "no scene \"9\" (mem9.json)"},
    };
    for (const Case& c : cases) {
        if (c.text) scenes.texts[c.key] = *c.text;
        error.clear();
        EXPECT_FALSE(engine.read(c.key, error)) << c.key;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        std::string loadError;
        EXPECT_FALSE(engine.load(c.key, loadError)) << c.key;
        EXPECT_EQ(loadError, error);
        EXPECT_NE(engine.world().findPath("again"), nullptr);
    }
}

// Files nested far deeper than a scene needs (children in children, lists in
// lists) are refused with the limit named, not read into a stack overflow;
// a file just inside the limit loads, braces inside texts not counting.
TEST_F(Fixture, DeeplyNestedSceneFilesAreRefusedWithTheLimit) {
    // The document and its "objects" list, then two levels an object.
    auto children = [](int levels) {
        std::string s = R"({"objects": [)";
        for (int i = 0; i < levels; ++i) s += R"({"name": "n", "tag": "[[{{\"", "children": [)";
        for (int i = 0; i < levels; ++i) s += "]}";
        return s + "]}";
    };
    auto lists = [](int levels) {
        return R"({"objects": [{"name": "a", "components": [{"class": "Probe", "fields": {"routineWait": )" +
               std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']') + "}}]}]}";
    };
    const int deepestObjects = (kMaxSceneDepth - 2) / 2;
    const std::string limit = "deep.json: objects and lists nested more than " + std::to_string(kMaxSceneDepth) + " levels deep";
    for (const std::string& text : {children(30000), lists(30000), children(deepestObjects + 1)}) {
        World w(registry, Services{});
        try {
            loadScene(w, text, "deep.json");
            ADD_FAILURE() << "no error for a file of " << text.size() << " bytes";
        } catch (const SceneError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(limit, 0), 0u) << e.what();
        }
    }
    World w(registry, Services{});
    loadScene(w, children(deepestObjects), "ok.json");
    std::string path = "n";
    for (int i = 1; i < deepestObjects; ++i) path += "/n";
    ASSERT_NE(w.findPath(path), nullptr);
    EXPECT_EQ(w.findPath(path)->tag(), "[[{{\"");
}

// A frame longer than the steps it may catch up runs only that many, and the
// time beyond them is dropped; a frame of no finite length is a frame of no
// time.
TEST_F(Fixture, LongFramesCatchUpABoundedNumberOfSteps) {
    Object& o = world->createObject("a");
    probe(o, "p");
    world->awakeAll();
    auto steps = [&](double dt) {
        trace.clear();
        world->frame(dt);
        return std::count(trace.begin(), trace.end(), "p.fixed");
    };
    EXPECT_EQ(steps(1.0), 50);
    EXPECT_EQ(steps(1e6), std::ptrdiff_t(FrameTime::kMaxStepsPerFrame));
    EXPECT_EQ(steps(0.02), 1) << "the dropped time stays dropped";
    const double before = world->time().time;
    for (double dt : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(steps(dt), 0);
        EXPECT_EQ(world->time().time, before);
    }
    // Finite but absurd: counted as the longest frame, the steps still bounded.
    EXPECT_EQ(steps(1e308), std::ptrdiff_t(FrameTime::kMaxStepsPerFrame));
    EXPECT_EQ(world->time().time, before + FrameTime::kMaxFrameSeconds);
    EXPECT_EQ(steps(0.02), 1);
}

// Two worlds alive at once (a scene loading while the old one lives) each
// hold their own class-wide slots, and one world's end leaves the other's.
TEST_F(Fixture, ClassWideSlotsBelongToTheirWorld) {
    auto make = [&](const char* name) {
        auto w = std::make_unique<World>(registry, Services{});
        w->add<Keeper>(w->createObject(name));
        w->awakeAll();
        return w;
    };
    auto first = make("first");
    auto second = make("second");
    const StaticSlot* slot = Keeper::staticInfo().staticSlot("instance");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(Keeper::instance.get(*first), nullptr);
    EXPECT_EQ(Keeper::instance.get(*first)->object().name(), "first");
    EXPECT_EQ(Keeper::instance.get(*second)->object().name(), "second");
    EXPECT_EQ(second->slot(slot->key), Keeper::instance.get(*second)) << "the table's slot is the class's";
    first.reset();
    ASSERT_NE(Keeper::instance.get(*second), nullptr);
    EXPECT_EQ(Keeper::instance.get(*second)->object().name(), "second");
    EXPECT_EQ(Keeper::instance.get(*world), nullptr) << "a world where none was created holds none";
}

// A world with a log limit keeps its last lines, never many more, so a long
// session's log does not grow; without one it keeps them all.
TEST_F(Fixture, LogLimitKeepsTheLastLines) {
    world->setLogLimit(4);
    for (int i = 0; i < 1000; ++i) world->log("line " + std::to_string(i));
    const auto& lines = world->logLines();
    EXPECT_GE(lines.size(), 4u);
    EXPECT_LE(lines.size(), 8u);
    EXPECT_EQ(lines.back(), "line 999");
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i - 1], "line " + std::to_string(1000 - lines.size() + i - 1));
    World all(registry, Services{});
    for (int i = 0; i < 1000; ++i) all.log("x");
    EXPECT_EQ(all.logLines().size(), 1000u);
}

// Scripts join only the frame steps their class overrides.
TEST(ClassSteps, AClassTakesPartInTheStepsItOverrides) {
    EXPECT_EQ(Probe::staticInfo().steps, Steps::Start | Steps::FixedUpdate | Steps::Update);
    EXPECT_EQ(Keeper::staticInfo().steps, Steps::None);
    EXPECT_EQ(Camera::staticInfo().steps, Steps::None) << "engine kinds take no script steps";
}

TEST_F(Fixture, SceneFileRoundTrips) {
    Object& a = world->createObject("a");
    a.setTag("orion");
    a.setPosition({1, 2, 3});
    Object& b = world->createObject("b", &a);
    b.setActive(false);
    Probe& p = probe(b, "x");
    p.setEnabled(false);
    Material& m = world->createMaterial("M");
    m.setFloat("_transparancy", 0.25f);
    world->add<Skybox>(a).material = &m;
    Button& bt = world->add<Button>(a);
    bt.target = &p;
    bt.operation = "Ping";
    std::string text = saveScene(*world, "t", 3);
    World w2(registry, Services{});
    loadScene(w2, text, "t.json");
    Object* a2 = w2.find("a");
    ASSERT_TRUE(a2);
    EXPECT_EQ(a2->tag(), "orion");
    EXPECT_FLOAT_EQ(a2->position().z, 3);
    Object* b2 = w2.find("a/b");
    ASSERT_TRUE(b2);
    EXPECT_FALSE(b2->activeSelf());
    EXPECT_FALSE(b2->get<Probe>()->enabled());
    EXPECT_EQ(b2->get<Probe>()->id, "x");
    EXPECT_FLOAT_EQ(w2.material("M")->getFloat("_transparancy"), 0.25f);
    EXPECT_EQ(a2->get<Skybox>()->material, w2.material("M"));
    EXPECT_EQ(a2->get<Button>()->target, b2->get<Probe>());
    EXPECT_EQ(w2.buildNumber(), 3);
}
