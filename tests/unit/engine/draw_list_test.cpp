// What a frame draws: cameras in order with their backgrounds, what each one
// leaves out (hidden, transparent, outside its view), animations in the model
// matrices, and a steady frame that allocates nothing. Small worlds in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/alloc_counter.hpp"

// The library's temporary buffers (stable_sort) use the nothrow forms: they
// are counted and freed the same way.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#include "engine/draw_list.hpp"
#include "platform/world.hpp"

using namespace asterism;

namespace {

struct DrawListTest : ::testing::Test {
    Registry registry;
    std::unique_ptr<World> world;
    DrawListBuilder builder;
    DrawList list;

    void SetUp() override {
        registerEngineKinds(registry);
        world = std::make_unique<World>(registry, Services{});
        world->setScreen(1080, 1920);
    }
    Camera& camera(const std::string& name, int depth, Vec3 at = {}) {
        Object& o = world->createObject(name);
        o.setLocalPosition(at);
        Camera& c = world->add<Camera>(o);
        c.depth = depth;
        return c;
    }
    // A short segment around `at`, in the object's own frame.
    LineSet& lines(const std::string& name, Vec3 at, Object* parent = nullptr) {
        Object& o = world->createObject(name, parent);
        o.setLocalPosition(at);
        LineSet& l = world->add<LineSet>(o);
        l.segments = {-0.5f, 0, 0, 0.5f, 0, 0};
        return l;
    }
    void build() {
        world->awakeAll();
        builder.build(*world, list);
    }
    std::vector<std::string> drawnBy(const std::string& cam) {
        std::vector<std::string> out;
        for (const DrawCamera& c : list.cameras())
            if (c.camera->object().name() == cam)
                for (const DrawItem& it : list.itemsOf(c))
                    out.push_back(it.source->object().name() + ":" + drawKindName(it.kind));
        return out;
    }
};

}  // namespace

TEST_F(DrawListTest, CamerasInDepthOrderWithTheirBackgrounds) {
    Camera& overlay = camera("overlay", 2);
    overlay.background = {0, 0, 0, 0};
    Camera& sky = camera("sky", 0);
    Material& night = world->createMaterial("Night");
    world->add<Skybox>(sky.object()).material = &night;
    camera("cleared", 1).background = {0.1f, 0.2f, 0.3f, 1};
    camera("off", -1).setEnabled(false);
    camera("nowhere", -2).viewport[2] = 0;
    Object& hidden = world->createObject("hidden rig");
    hidden.setActive(false);
    world->add<Camera>(world->createObject("hidden cam", &hidden)).depth = -3;
    build();

    std::vector<std::string> order;
    for (const DrawCamera& c : list.cameras()) order.push_back(c.camera->object().name());
    EXPECT_EQ(order, (std::vector<std::string>{"sky", "cleared", "overlay"}));
    ASSERT_EQ(list.cameras().size(), 3u);
    EXPECT_EQ(list.cameras()[0].background, DrawBackground::Sky);
    EXPECT_EQ(list.cameras()[0].sky, &night);
    EXPECT_EQ(list.cameras()[1].background, DrawBackground::Clear);
    EXPECT_EQ(list.cameras()[1].clearColor, (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(list.cameras()[2].background, DrawBackground::Keep);
    const int full[4] = {0, 0, 1080, 1920};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(list.cameras()[2].viewport[k], full[k]);

    // The first camera drawn clears even with a see-through background.
    sky.setEnabled(false);
    world->find("cleared")->get<Camera>()->setEnabled(false);
    builder.build(*world, list);
    ASSERT_EQ(list.cameras().size(), 1u);
    EXPECT_EQ(list.cameras()[0].background, DrawBackground::Clear);
}

TEST_F(DrawListTest, LeavesOutWhatIsHiddenTransparentOrOutOfView) {
    camera("cam", 0);  // at the origin, looking along +z
    Material& faded = world->createMaterial("Faded");
    faded.setFloat("_transparancy", 0.0f);
    Material& shown = world->createMaterial("Shown");
    shown.setFloat("_transparancy", kOverlayFullTransparancy);
    Object& hiddenParent = world->createObject("hidden parent");
    hiddenParent.setActive(false);

    struct Case {
        const char* name;
        Vec3 at;
        bool drawn;
    };
    const Case cases[] = {
        {"ahead", {0, 0, 10}, true},
        {"behind", {0, 0, -10}, false},
        {"far left", {-100, 0, 10}, false},
        // The 60-degree view of a 1080 x 1920 screen is 3.25 wide each side
        // at z = 10: this segment (x -4.1 .. -3.1) reaches into it.
        {"edge", {-3.6f, 0, 10}, true},
        {"just outside", {-4.1f, 0, 10}, false},
        {"beyond far clip", {0, 0, 2000}, false},
        {"hidden", {0, 0, 10}, false},
        {"disabled", {0, 0, 10}, false},
        {"faded", {0, 0, 10}, false},
        {"overlay shown", {0, 0, 10}, true},
        {"clear colour", {0, 0, 10}, false},
        {"under hidden parent", {0, 0, 10}, false},
        {"empty", {0, 0, 10}, false},
    };
    for (const Case& c : cases) {
        std::string n = c.name;
        LineSet& l = lines(n, c.at, n == "under hidden parent" ? &hiddenParent : nullptr);
        if (n == "hidden") l.object().setActive(false);
        if (n == "disabled") l.setEnabled(false);
        if (n == "faded") l.material = &faded;
        if (n == "overlay shown") l.material = &shown;
        if (n == "clear colour") l.color.a = 0;
        if (n == "empty") l.segments.clear();
    }
    build();
    std::vector<std::string> got = drawnBy("cam");
    for (const Case& c : cases) {
        bool drawn = std::find(got.begin(), got.end(), std::string(c.name) + ":lines") != got.end();
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST_F(DrawListTest, APointIsOnTheScreenWhereTheCameraThatDrawsItsObjectShowsIt) {
    // The main view along +z; an overlay on the left half looking back along
    // -z without a background of its own; an opaque view over the top quarter.
    Camera& main = camera("main", 0);
    Camera& back = camera("back", 1);
    back.object().setLocalRotation(angleAxis(180, {0, 1, 0}));
    back.background = {0, 0, 0, 0};
    back.viewport[2] = 0.5f;
    Camera& top = camera("top", 2, {5000, 0, 0});
    top.viewport[1] = 0.75f;
    top.viewport[3] = 0.25f;
    // The sky's drawing lies ahead of the main view only; a label hangs
    // under it wherever the case puts it.
    Object& sky = world->createObject("sky");
    lines("figure", {0, 0, 10}, &sky);
    Object& behindBoth = lines("behind", {0, 0, -10}).object();
    build();
    ASSERT_EQ(list.cameras().size(), 3u);

    const Vec3 ahead = main.worldToScreenPoint({0, 0, 10});
    struct Case {
        const char* what;
        Vec3 at;
        const Object* drawn;
        const char* camera;  // nullptr: not on the screen
        Vec3 expect;
    };
    const Case cases[] = {
        {"ahead, through the main view", {0, 0, 10}, &sky, "main", ahead},
        {"ahead, with nothing asked of the drawing", {0, 0, 10}, nullptr, "main", ahead},
        {"below the centre", {0, -3, 10}, &sky, "main", main.worldToScreenPoint({0, -3, 10})},
        {"under the opaque top view", {0, 4, 10}, &sky, nullptr, {}},
        {"behind the main view, where the overlay does not draw the sky", {0, 0, -10}, &sky, nullptr, {}},
        {"behind the main view, in the overlay that draws it",
         {0, 0, -10},
         &behindBoth,
         "back",
         back.worldToScreenPoint({0, 0, -10})},
        {"beyond the far clip plane", {0, 0, 5000}, &sky, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = list.screenPoint(c.at, c.drawn);
        if (!c.camera) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->camera->camera->object().name(), c.camera);
        EXPECT_NEAR(got->at.x, c.expect.x, 0.5f);
        EXPECT_NEAR(got->at.y, c.expect.y, 0.5f);
    }

    // What each camera's drawing shows at a pixel, as at the screen's edges.
    const float w = float(list.width()), h = float(list.height());
    const DrawCamera &m = list.cameras()[0], &b = list.cameras()[1], &t = list.cameras()[2];
    struct Pixel {
        const char* what;
        const DrawCamera& camera;
        Vec2 at;
        bool shown;
    };
    const Pixel pixels[] = {
        {"the main view at the bottom left, under the overlay", m, {0, 0}, true},
        {"the main view at the right edge", m, {w - 1, h / 2}, true},
        {"the main view under the opaque top view", m, {0, h - 1}, false},
        {"the top view over it", t, {0, h - 1}, true},
        {"the overlay beyond its half", b, {w - 1, h / 2}, false},
        {"the main view off the screen", m, {-1, h / 2}, false},
    };
    for (const Pixel& p : pixels) EXPECT_EQ(list.shows(p.camera, p.at), p.shown) << p.what;
}

TEST_F(DrawListTest, ItemsComeInLayerOrderAndStarFieldsSitOnTheCamera) {
    Camera& cam = camera("cam", 0, {1, 2, 3});
    cam.nearClip = 1;
    cam.farClip = 99;
    Object& sprite = world->createObject("sign");
    sprite.setLocalPosition({1, 2, 13});
    Sprite& sp = world->add<Sprite>(sprite);
    sp.source = "signs/x.svg";
    Object& points = world->createObject("points");
    points.setLocalPosition({1, 2, 13});
    world->add<PointSet>(points).points = {0, 0, 0, 1, 0.5f};
    lines("figure", {1, 2, 13});
    world->add<StarField>(cam.object());
    build();
    EXPECT_EQ(drawnBy("cam"),
              (std::vector<std::string>{"cam:milkyway", "figure:lines", "cam:stars", "points:points", "sign:sprite"}));
    // At infinity: centred on the camera, halfway between its clip planes.
    const DrawItem& stars = list.items()[2];
    EXPECT_FLOAT_EQ(stars.model.m[12], 1);
    EXPECT_FLOAT_EQ(stars.model.m[13], 2);
    EXPECT_FLOAT_EQ(stars.model.m[14], 3);
    EXPECT_FLOAT_EQ(stars.model.m[0], 50);

    world->find("cam")->get<StarField>()->milkyWay = false;
    builder.build(*world, list);
    EXPECT_EQ(drawnBy("cam").front(), "figure:lines");
}

TEST_F(DrawListTest, AnimationsMoveTheModelOfTheirObjectAndItsChildren) {
    camera("cam", 0);
    struct Case {
        const char* clip;
        bool enabled;
        float scaleAtHalfSecond;  // pulse: 1 + 0.03 (1 - cos(2 pi t))
    };
    const Case cases[] = {{"pulse", true, 1.06f}, {"pulse", false, 1.0f}, {"twinkle", true, 1.0f}};
    for (const Case& c : cases) {
        Registry r;
        registerEngineKinds(r);
        World w(r, Services{});
        w.setScreen(1080, 1920);
        w.add<Camera>(w.createObject("cam"));
        Object& rig = w.createObject("rig");
        rig.setLocalPosition({0, 0, 10});
        Animation& a = w.add<Animation>(rig);
        a.clip = c.clip;
        a.setEnabled(c.enabled);
        Object& model = w.createObject("model", &rig);
        w.add<LineSet>(model).segments = {-0.5f, 0, 0, 0.5f, 0, 0};
        w.awakeAll();
        w.frame(0.5);
        DrawListBuilder b;
        DrawList l;
        b.build(w, l);
        ASSERT_EQ(l.items().size(), 1u) << c.clip;
        EXPECT_NEAR(l.items()[0].model.m[0], c.scaleAtHalfSecond, 1e-4f) << c.clip << " " << c.enabled;
        EXPECT_FLOAT_EQ(l.items()[0].model.m[14], 10) << c.clip;
    }
}

TEST_F(DrawListTest, ASteadyFrameAllocatesNothingAndNewDataBumpsItsVersion) {
    camera("cam", 0);
    world->add<StarField>(world->createObject("field"));
    LineSet& l = lines("figure", {0, 0, 10});
    for (int k = 0; k < 20; ++k) lines("more" + std::to_string(k), {float(k) - 10, 0, 12});
    build();
    builder.build(*world, list);
    const std::uint64_t generation = list.geometryGeneration();
    const std::uint32_t version = list.geometry()[list.items()[1].geometry].version;

    long long before = gAllocations.load();
    for (int k = 0; k < 10; ++k) {
        world->find("figure")->setLocalPosition({0, float(k) * 0.01f, 10});
        builder.build(*world, list);
    }
    EXPECT_EQ(gAllocations.load() - before, 0);

    l.segments.insert(l.segments.end(), {0, 0, 0, 0, 1, 0});
    builder.build(*world, list);
    EXPECT_EQ(list.geometryGeneration(), generation);
    EXPECT_EQ(list.geometry()[list.items()[1].geometry].version, version + 1);

    // A new drawable makes a new geometry table.
    lines("late", {0, 0, 10});
    builder.build(*world, list);
    EXPECT_NE(list.geometryGeneration(), generation);

    // The null backend keeps a copy of what it was given.
    NullBackend null;
    null.submit(list);
    EXPECT_EQ(null.frames(), 1u);
    EXPECT_EQ(null.last().items().size(), list.items().size());
}
