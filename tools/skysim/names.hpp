// Names in scenario scripts, resolved against the current world:
//
//   Class            the one component of that class in the world
//   OBJ              an object by unique name, scene path A/B/C, or a name it
//                    had before `name` renamed it
//   X:Class          the component of that class on X's object (engine kinds
//                    by kind: Camera, Audio (= AudioSource), Animation, ...)
//   C.field          a field of component C (families by their own names)
//   X[7]             entry 7 of a list field
//   mat:NAME         the material NAME
//   static C.SLOT    the component in a class-wide slot
// and chains of these (`CameraLerp.autoRotateScript[7]:AutoRotate.cons7`). A
// field holding an object, component or material stands for what it holds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "script.hpp"

#include "platform/world.hpp"

namespace asterism::skysim {

struct Target {
    enum class Kind { Object, Component, Material, Field, Null };
    Kind kind = Kind::Null;
    Object* object = nullptr;
    Component* component = nullptr;  // Component; Field: the owner
    Material* material = nullptr;
    const FieldInfo* field = nullptr;
    int index = -1;    // Field: list entry, or -1 for the whole field
    std::string name;  // as written, for messages
};

class Names {
public:
    explicit Names(World& world, const std::map<std::string, Object*, std::less<>>& aliases) : world_(world), aliases_(aliases) {}

    // Throws ScriptError(0, why) when a part of the name does not exist.
    Target resolve(std::string_view text, bool isStatic = false) const;

    // The same, then what the command needs; a component stands for its
    // object, a field for what it holds.
    Object& object(std::string_view text, bool isStatic = false) const;
    Component& component(std::string_view text, bool isStatic = false) const;
    Material& material(std::string_view text, bool isStatic = false) const;
    Target field(std::string_view text, bool isStatic = false) const;

    Object& asObject(const Target& t) const;
    Component& asComponent(const Target& t) const;
    Material& asMaterial(const Target& t) const;
    // The component of `cls` on the target: the target itself when it is one,
    // else the one on its object.
    Component& componentOf(const Target& t, const ClassInfo& cls) const;

    // A class by name or engine kind name ("Audio").
    const ClassInfo* findClass(std::string_view name) const;
    // An object by name, path or earlier name; null when none or ambiguous.
    Object* findObject(std::string_view name) const;
    // A field of a class-wide slot "C.SLOT".
    const StaticSlot& staticSlot(std::string_view text) const;

    // The value a field target holds (one entry when indexed).
    Value read(const Target& t) const;

private:
    Target head(std::string_view text, std::string& error) const;
    // Applies the accessors in `rest` (".f", ":C", "[n]") to `t`.
    bool chain(Target t, std::string_view rest, std::string_view full, Target& out, std::string& error) const;
    bool deref(Target& t, std::string& error) const;
    // `t` through deref, or a ScriptError saying why it cannot be.
    Target dereferenced(const Target& t) const;

    World& world_;
    const std::map<std::string, Object*, std::less<>>& aliases_;
};

// How a target is named in messages ("field CameraLerp.FOVS", "object Orion").
std::string describe(const Target& t);

// The value one word gives a scalar field of this type (bool, number, text),
// or nullopt for types that take more than one word; a word that does not fit
// the type is a ScriptError naming `field`.
std::optional<Value> scalarFor(FieldType type, const Arg& word, const std::string& field);

// The text of the input field or label a name denotes: the component itself
// when the name is one (or a field holding one), else its object's.
std::string controlText(Names& names, const std::string& name, bool isStatic);

}  // namespace asterism::skysim
