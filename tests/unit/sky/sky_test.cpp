// The sky view's tables against independent listings, the orientation resets
// through the class table, and the generated main sky's geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "app/registry.hpp"
#include "app/scene_builder.hpp"
#include "engine/engine.hpp"
#include "presentation/auto_rotate.hpp"
#include "sky/camera_lerp.hpp"

using namespace asterism;

namespace {

// The double-tap rows in the order they are compared, as listed for the
// selection, with the slot each maps to.
const std::pair<const char*, int> kExpectedRows[54] = {{"sagi", 0},        {"scor", 1},
                                                       {"ursa", 2},        {"leo", 3},
                                                       {"taurs", 4},       {"cassi", 5},
                                                       {"libra", 6},       {"orion", 7},
                                                       {"cygnus", 8},      {"corona", 9},
                                                       {"hydra", 10},      {"lynx", 11},
                                                       {"lacerta", 12},    {"camelopardalis", 13},
                                                       {"Aries", 14},      {"cepheus", 15},
                                                       {"sculptor", 16},   {"lepus", 17},
                                                       {"hecules", 18},    {"persecus", 19},
                                                       {"andromeda", 20},  {"Columba", 21},
                                                       {"vigro", 22},      {"pisces", 23},
                                                       {"aquarius", 24},   {"gemini", 25},
                                                       {"canes", 26},      {"pegasus", 27},
                                                       {"capriconus", 28}, {"horologium", 29},
                                                       {"crux", 30},       {"pictor", 31},
                                                       {"hydra2", 10},     {"lynx2", 11},
                                                       {"draco2", 12},     {"camelopardalis2", 13},
                                                       {"pyxis2", 14},     {"cepheus2", 15},
                                                       {"sculptor2", 16},  {"lepus2", 17},
                                                       {"hecules2", 18},   {"persecus2", 19},
                                                       {"andromeda2", 20}, {"Columba2", 21},
                                                       {"vigro2", 22},     {"bootes2", 23},
                                                       {"monoceros2", 24}, {"gemini2", 25},
                                                       {"crater2", 26},    {"auriga2", 27},
                                                       {"cancer2", 28},    {"ophichus2", 29},
                                                       {"crux2", 30},      {"ara2", 31}};

// Rows are compared by position, so the order of the table counts as well as its content. Slots do
// repeat where tags do not: the first 32 rows map to slots 0 to 31, and the 22 rows ending in "2"
// map to slots 10 to 31 again, so "hydra" and "hydra2" both lead to slot 10.
TEST(SkyTables, DoubleTapRowsInOrderAndDistinct) {
    const auto& rows = CameraLerp::tapRows();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kExpectedRows[i].first);
        // Compares the characters, not the pointers, and minds case: "Aries" and "Columba" keep
        // their capitals.
        EXPECT_STREQ(rows[i].tag, kExpectedRows[i].first);
        EXPECT_EQ(rows[i].row.slot, kExpectedRows[i].second);
        // The info button has the same number as the slot, so row 32, "hydra2", expects 10 for
        // both.
        EXPECT_EQ(rows[i].row.infoButton, kExpectedRows[i].second);
        // Only "sagi" leaves the 3D-view button hidden.
        EXPECT_EQ(rows[i].row.threeD, i != 0);
        // The selection stops at the first equal row, so no tag may repeat.
        EXPECT_TRUE(seen.insert(rows[i].tag).second);
    }
}

// The resets by operation name, with the values as decimal text: each sets
// its own slot's model, as 32-bit floats, whatever turn came before.
struct ResetCase {
    // Spelled exactly as in the class table. The spellings follow no pattern ("LeoRotation" would
    // not be found, nor "DracoRotation"), so they cannot be built from the tags above.
    const char* op;
    int slot;
    // Kept as text so that the test itself turns the decimal into the nearest 32-bit float. The
    // angles may go past a full turn, as 611.508 does for slot 16.
    const char* x;
    const char* y;
    const char* z;
};
// Row k belongs to slot k. The BotAutoRotte test below indexes this table by slot, so the rows
// must stay in slot order.
const ResetCase kResets[32] = {{"sagiRotation", 0, "124.309", "-59.034", "300.243"},
                               {"scorRotation", 1, "-88.4", "59.3", "62.1"},
                               {"ursaRotation", 2, "39.8", "-74.84", "64.2"},
                               {"leoRotation", 3, "16.755", "-95.439", "-72.966"},
                               {"taurusRotation", 4, "-245.26", "339.161", "-9.609009"},
                               {"CassiRotation", 5, "-1.418", "179.392", "-66.78101"},
                               {"LibraRotation", 6, "-49.859", "109.115", "33.555"},
                               {"orionRotation", 7, "-206.229", "158.726", "150.859"},
                               {"CygnusRotation", 8, "-170.836", "-90", "89.99999"},
                               {"CoronaRotation", 9, "28.241", "0", "0"},
                               {"HydraRotation", 10, "-88.024", "101.81", "110.94"},
                               {"LynxRotation", 11, "44.143", "0", "0"},
                               {"Draco", 12, "-21.578", "-71.872", "-41.453"},
                               {"camelopardaliRotation", 13, "0", "23.419", "0"},
                               {"Pyix", 14, "2.86", "32.844", "-3.046"},
                               {"CepheusRotation", 15, "0", "123.905", "0"},
                               {"SculptorRotation", 16, "267.822", "-163.713", "611.508"},
                               {"LepusRotation", 17, "-140.088", "-110.884", "-61.91699"},
                               {"HerculesRotation", 18, "38.723", "-125.489", "106.904"},
                               {"PersecusRotation", 19, "19.298", "92.741", "58.805"},
                               {"AndromedaRotation", 20, "-8.704", "-71.39001", "244.299"},
                               {"ColumbaRotation", 21, "-36.005", "144.681", "51.649"},
                               {"VigroRotation", 22, "117.597", "536.235", "266.167"},
                               {"Bootes", 23, "65.04501", "-114.991", "89.049"},
                               {"Monocerus", 24, "-36.986", "163.367", "-10.287"},
                               {"GeminiRotation", 25, "0", "84.953", "0"},
                               {"Crater", 26, "-55.814", "190.593", "-164.973"},
                               {"Auriga", 27, "10.194", "-80.30801", "-52.417"},
                               {"Cancer", 28, "-239.854", "85.58099", "21.72499"},
                               {"Ophichus", 29, "29.139", "-84.416", "-14.303"},
                               {"Crux", 30, "184.344", "-232.486", "-179.044"},
                               {"Ara", 31, "-16.164", "-158.724", "-7.54"}};

// Runs without the generated scene: one host carries the AutoRotate and bare objects stand in for
// the models, so that a failure points to the operation or its values and not to the scene
// builder.
TEST(OrientationResets, EachOperationSetsItsSlotsModel) {
    World world(appRegistry(), Services{});
    Object& host = world.createObject("host");
    auto& rot = world.add<AutoRotate>(host);
    std::vector<Object*> models;
    for (int k = 0; k < kSlotCount; ++k) {
        models.push_back(&world.createObject("cons" + std::to_string(k)));
        // Object references are wired by hand here. Slot k must hold object "consk", because the
        // check below takes the index in models for the slot number.
        rot.cons[std::size_t(k)] = models.back();
    }
    for (const ResetCase& c : kResets) {
        SCOPED_TRACE(c.op);
        // All the models start from a turn that is no row's reset. An operation that added to the
        // old turn instead of replacing it, or that turned a neighbour too, would show up.
        for (Object* m : models) m->setLocalEuler({1, 2, 3});
        const OperationInfo* op = AutoRotate::staticInfo().operation(c.op);
        // Stops the test on an unknown name, before the null pointer is called through.
        ASSERT_NE(op, nullptr);
        op->call(rot, {});
        // The expected turn goes through the same float conversion and fromEuler, which lets the
        // check below ask for exact equality. For "89.99999" strtof gives about 89.9999924, one
        // float step below 90.
        const Quat want = fromEuler(std::strtof(c.x, nullptr), std::strtof(c.y, nullptr), std::strtof(c.z, nullptr));
        // Looks at all the models, not just the one reset: after "scorRotation" model 1 has the
        // new turn while model 0 and models 2 onwards still have (1, 2, 3).
        for (int k = 0; k < kSlotCount; ++k)
            EXPECT_EQ(models[std::size_t(k)]->localRotation(), k == c.slot ? want : fromEuler(1, 2, 3)) << "model " << k;
    }
    // The z of CygnusRotation is the float nearest 89.99999, which is not 90.
    EXPECT_NE(kOrientationResets[8].z, 90.0f);
}

TEST(OrientationResets, BotAutoRotteHasTheFirstTen) {
    const ClassInfo& bot = BotAutoRotte::staticInfo();
    // Checks both ways: the operations of the labelled slots must exist and those of the later
    // slots must not. "CoronaRotation", slot 9, is the last one present and "HydraRotation", slot
    // 10, the first one absent.
    for (int k = 0; k < kSlotCount; ++k) EXPECT_EQ(bot.operation(kResets[k].op) != nullptr, k < kLabelledSlots) << kResets[k].op;
    // The fields count from 0, so cons9 is the tenth and last, and cons10 would be an eleventh.
    EXPECT_EQ(bot.field("cons9") != nullptr, true);
    EXPECT_EQ(bot.field("cons10"), nullptr);
    // Separate class-wide slots.
    EXPECT_NE(bot.staticSlot("autorot")->key, AutoRotate::staticInfo().staticSlot("autorot")->key);
}

// ---- the generated main sky ----

class MainSkyScene : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The two files are read and parsed here and
    // shared by the tests, while the world is built anew for each test in SetUp.
    static void SetUpTestSuite() {
        auto bytes = readFile(ASTERISM_CATALOGUE_FILE);
        ASSERT_TRUE(bytes.has_value()) << ASTERISM_CATALOGUE_FILE;
        std::string err;
        // The parser takes unsigned bytes, so the span views the file's buffer under another type
        // without copying it. The buffer has to live until the call returns.
        auto cat = parseCatalogue(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), err);
        ASSERT_TRUE(cat.has_value()) << err;
        catalogue = new Catalogue(std::move(*cat));
        auto text = readFile(ASTERISM_TEXTS_FILE);
        ASSERT_TRUE(text.has_value()) << ASTERISM_TEXTS_FILE;
        texts = new nlohmann::json(nlohmann::json::parse(*text));
    }
    // Also fits a setup that stopped early: a pointer never filled is still null, and deleting
    // null does nothing.
    static void TearDownTestSuite() {
        delete catalogue;
        delete texts;
    }
    // A fresh world for each test, so nothing one test changes in it reaches the next. The
    // catalogue and texts must be loaded by then, as the builder is handed both by dereferencing
    // them.
    void SetUp() override {
        world = std::make_unique<World>(appRegistry(), Services{});
        SceneBuilder b(*world, *catalogue, *texts);
        buildSkyView(b);
        auto all = world->componentsOf(CameraLerp::staticInfo());
        // Exactly one controller is expected. With none, all[0] would read past the end; with two,
        // the tests could be looking at the wrong one.
        ASSERT_EQ(all.size(), 1u);
        cl = static_cast<CameraLerp*>(all[0]);
    }
    static Catalogue* catalogue;
    static nlohmann::json* texts;
    std::unique_ptr<World> world;
    // Points into the world above and is not deleted here. It stays null if SetUp stops before its
    // last line.
    CameraLerp* cl = nullptr;
};
Catalogue* MainSkyScene::catalogue = nullptr;
nlohmann::json* MainSkyScene::texts = nullptr;

// Walks the class table rather than a written list, so a reference field added later is checked
// without touching this test.
TEST_F(MainSkyScene, EveryBindingIsFilled) {
    ASSERT_NE(cl, nullptr);
    // Every reference field of the class table except those the controller
    // fills itself (camera, a1..a22) and the search's toggle, which the
    // search's own builder fills.
    for (const FieldInfo& f : CameraLerp::staticInfo().fields) {
        if (!f.sceneSettable || f.name == "searchOpen" || f.name == "searchClose") continue;
        // Only these two types hold a pointer at their address; reading another type's bytes as
        // one would mean nothing.
        if (f.type == FieldType::ObjectRef || f.type == FieldType::ComponentRef) {
            EXPECT_NE(*static_cast<void**>(f.address(*cl)), nullptr) << f.name;
        }
    }
    EXPECT_EQ(cl->constilationsHide.size(), std::size_t(kSlotCount));
    EXPECT_EQ(cl->autoRotateScript.size(), std::size_t(kSlotCount));
    for (int k = 0; k < kSlotCount; ++k) {
        SCOPED_TRACE(k);
        Object* host = cl->autoRotateScript[std::size_t(k)];
        AutoRotate* r = host->get<AutoRotate>();
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->enabled());
        // Each host is its own slot's model, so its reset undoes its turns.
        EXPECT_EQ(r->cons[std::size_t(k)], host);
        // The hosts all carry the same full list of models, so a slot's reset reaches the right
        // model whichever host it is called on.
        for (int j = 0; j < kSlotCount; ++j) EXPECT_EQ(r->cons[std::size_t(j)], cl->autoRotateScript[std::size_t(j)]);
    }
}

// Working with offsets from the first star removes the model's position, and taking the scale from
// the first pair of stars removes its size. What is left to compare is shape and orientation.
TEST_F(MainSkyScene, ModelsShowTheirFigureAtTheFixedOrientation) {
    // At its fixed orientation a model, seen from its focus camera, is a
    // uniformly scaled copy of its figure as the main camera sees it: the
    // offsets between model stars, in the rig's frame, are the offsets between
    // the stars' sky directions in that frame times one scale.
    for (int k = 0; k < kSlotCount; ++k) {
        SCOPED_TRACE(k);
        Object* model = cl->autoRotateScript[std::size_t(k)];
        // Climbs from the model to the ancestor directly under "FocusRigs", which is the rig,
        // however many objects lie between them.
        Object* rig = model->parent();
        while (rig->parent() && rig->parent()->name() != "FocusRigs") rig = rig->parent();
        // Turns world directions into the rig's frame. Model stars and sky directions both go
        // through it, otherwise their offsets could not be compared.
        const Quat toRig = inverse(rig->rotation());
        const PointSet* stars = model->get<PointSet>();
        ASSERT_NE(stars, nullptr);
        std::vector<Vec3> r;
        // The points lie flat, five floats to a star, of which the first three are its position.
        // The bound skips an incomplete last group: with 12 floats, i takes 0 and 5 only.
        for (std::size_t i = 0; i + 5 <= stars->points.size(); i += 5)
            r.push_back(rotate(toRig, rotate(model->rotation(), {stars->points[i], stars->points[i + 1], stars->points[i + 2]})));
        // The figure's distinct points in line order, from the catalogue.
        const ConstellationFigure* fig = catalogue->figure((*texts)["constellations"][std::size_t(k)]["id"].get<std::string>());
        ASSERT_NE(fig, nullptr);
        // A list searched in order, not a set, because the order of first appearance is what pairs
        // a point with its model star. Lines A-B-C and D-B give A, B, C, D, with the shared B
        // counted once.
        std::vector<SkyPoint> seen;
        std::vector<Vec3> u;
        for (const SkyPolyline& line : fig->lines)
            for (const SkyPoint& p : line)
                if (std::find(seen.begin(), seen.end(), p) == seen.end()) {
                    seen.push_back(p);
                    auto d = skyDirection(p.first, p.second);
                    u.push_back(rotate(toRig, Vec3{d[0], d[1], d[2]}));
                }
        // Stars are paired by index below, so the counts must agree first.
        ASSERT_EQ(r.size(), u.size());
        ASSERT_GE(r.size(), 2u);
        // With the first two stars 3 units apart in the model and 0.1 apart as sky directions, the
        // scale is 30.
        const float scaleBy = (r[1] - r[0]).length() / (u[1] - u[0]).length();
        // Star 0 is the origin of the offsets and would match trivially. Star 1 agrees in length
        // by the choice of scale, but its direction is still tested.
        for (std::size_t i = 1; i < r.size(); ++i) {
            Vec3 want = (u[i] - u[0]) * scaleBy, got = r[i] - r[0];
            // The tolerance grows with the scale, so large and small models are held to the same
            // relative accuracy: at scale 30 a star may be 0.03 units off.
            EXPECT_NEAR((want - got).length(), 0.0f, 1e-3f * scaleBy) << "star " << i;
        }
    }
}

TEST_F(MainSkyScene, FocusRigsLieBeyondTheMainCamerasReach) {
    Camera* main = cl->object().get<Camera>();
    ASSERT_NE(main, nullptr);
    for (int k = 0; k < kSlotCount; ++k) {
        Object* model = cl->autoRotateScript[std::size_t(k)];
        // Strictly greater: a model exactly at the far clip distance fails.
        EXPECT_GT(model->position().length(), main->farClip) << k;
    }
    // Each focus camera sees its own model and no other rig.
    for (Object* camObj : cl->focusCameras) {
        ASSERT_NE(camObj, nullptr);
        const Camera* cam = camObj->get<Camera>();
        // Focus cameras start switched off in the built scene.
        EXPECT_FALSE(camObj->activeSelf()) << camObj->name();
        int seen = 0;
        for (Object* model : cl->autoRotateScript) {
            Vec3 d = model->position() - camObj->position();
            // Ahead means in the half-space in front of the camera and nearer than its far clip;
            // the angle of view plays no part. With far clip 100, a model 50 units in front
            // counts, one 50 behind or 150 in front does not. This is stricter on the other rigs,
            // which must stay out even when far off to the side.
            bool ahead = dot(d, camObj->forward()) > 0 && d.length() < cam->farClip;
            seen += ahead;
        }
        // Zero would mean that the camera has lost its model, two or more that another rig has
        // come within its reach. When moving rigs or changing far clips, keep their spacing larger
        // than that reach.
        EXPECT_EQ(seen, 1) << camObj->name();
    }
}

}  // namespace
