// The app's class registry: every name is one class's, every member name
// within a class is one member's, and every class that scenes may hold goes
// through a scene file and back with each field's value as it was.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "app/registry.hpp"
#include "engine/fields.hpp"
#include "engine/scene_io.hpp"
#include "platform/kinds.hpp"
#include "platform/world.hpp"

using namespace asterism;

namespace {

TEST(AppRegistry, NamesAreUniqueAndFindTheirClass) {
    std::set<std::string> classes;
    for (const ClassInfo* c : appRegistry().all()) {
        EXPECT_TRUE(classes.insert(c->name).second) << "two classes are named " << c->name;
        EXPECT_EQ(appRegistry().find(c->name), c) << c->name;
        // Members are found by name across fields, operations, slots and
        // functions alike, so no name may stand for two of them.
        std::set<std::string> members;
        auto member = [&](const std::string& n, const char* what) {
            EXPECT_TRUE(members.insert(n).second) << c->name << "." << n << " (" << what << ") is named twice";
        };
        for (const auto& f : c->fields) member(f.name, "field");
        for (const auto& o : c->operations) member(o.name, "operation");
        for (const auto& s : c->statics) member(s.name, "class-wide slot");
        for (const auto& f : c->functions) member(f.name, "function");
    }
    // A second class under a taken name is a fault at registration, not a
    // class silently left out.
    Registry r;
    ClassInfo a, b;
    a.name = b.name = "Twin";
    r.add(a);
    r.add(a);
    EXPECT_THROW(r.add(b), std::logic_error);
    // A class added by name has its table built when first asked for, and
    // only under the name its table gives it.
    Registry lazy;
    lazy.add("Camera", &Camera::staticInfo);
    lazy.add("Camera", &Camera::staticInfo);
    EXPECT_THROW(lazy.add("Camera", &Label::staticInfo), std::logic_error);
    lazy.add("Cam", &Camera::staticInfo);
    EXPECT_EQ(lazy.find("Camera"), &Camera::staticInfo());
    EXPECT_EQ(lazy.find("Label"), nullptr);
    EXPECT_THROW(lazy.find("Cam"), std::logic_error);
}

TEST(AppRegistry, EveryClassRoundTripsThroughASceneFile) {
    World world(appRegistry(), Services{});
    int made = 0;
    for (const ClassInfo* c : appRegistry().all()) {
        if (!c->make) continue;
        Object& o = world.createObject(c->name);
        Component& comp = world.addComponent(o, *c);
        EXPECT_EQ(&comp.info(), c) << c->name << " makes a component of another class";
        ++made;
    }
    ASSERT_GT(made, 0);
    const std::string text = saveScene(world, "roundtrip", 7);
    World back(appRegistry(), Services{});
    loadScene(back, text, "roundtrip.json");
    for (const ClassInfo* c : appRegistry().all()) {
        if (!c->make) continue;
        Object* o = back.find(c->name);
        ASSERT_NE(o, nullptr) << c->name;
        Component* loaded = o->component(*c);
        Component* original = world.find(c->name)->component(*c);
        ASSERT_NE(loaded, nullptr) << c->name;
        for (const FieldInfo& f : c->fields) {
            if (f.type == FieldType::Touch) continue;
            EXPECT_EQ(formatValue(readField(*loaded, f)), formatValue(readField(*original, f))) << c->name << "." << f.name;
        }
    }
}

}  // namespace
