// Reflection tables: every class states its fields, operations and class-wide
// slots once. The scene loader, skysim, the DOM bridge and the tests all
// address members through these tables, by the names the scenes use.
//
// Families (b2..b32, c2..c32) are declared as one array plus a name stem; the
// builder generates one entry per member, all pointing at the same storage or
// the same function with the slot as argument.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/math.hpp"

namespace asterism {

class Object;
class Component;
class Material;
class World;
struct ClassInfo;

enum class FieldType : std::uint8_t {
    Bool,
    Int,
    Float,
    Double,
    String,
    Vec2,
    Vec3,
    Quat,
    Color,
    Enum,
    FloatList,
    StringList,
    ObjectRef,
    ComponentRef,
    MaterialRef,
    ObjectList,
    ComponentList,
    MaterialList,
    Touch,  // read-only copy of a touch record
};

const char* fieldTypeName(FieldType t);

// A dynamically typed value, used at load time, by skysim and by the DOM
// bridge. Never on a per-frame path.
struct Value {
    enum class Kind : std::uint8_t {
        Null,
        Bool,
        Int,
        Float,
        Double,
        String,
        Vec2,
        Vec3,
        Quat,
        Color,
        List,
        Object,
        Component,
        Material
    };
    Kind kind = Kind::Null;
    bool b = false;
    std::int64_t i = 0;
    double d = 0;  // Float and Double
    std::string s;
    float v[4] = {0, 0, 0, 0};
    std::vector<Value> list;
    Object* object = nullptr;
    Component* component = nullptr;
    Material* material = nullptr;

    static Value null() { return {}; }
    static Value boolean(bool x) {
        Value r;
        r.kind = Kind::Bool;
        r.b = x;
        return r;
    }
    static Value integer(std::int64_t x) {
        Value r;
        r.kind = Kind::Int;
        r.i = x;
        return r;
    }
    static Value real(float x) {
        Value r;
        r.kind = Kind::Float;
        r.d = x;
        return r;
    }
    static Value real64(double x) {
        Value r;
        r.kind = Kind::Double;
        r.d = x;
        return r;
    }
    static Value text(std::string x) {
        Value r;
        r.kind = Kind::String;
        r.s = std::move(x);
        return r;
    }
    static Value vec2(Vec2 x) { return numbers(Kind::Vec2, {x.x, x.y}); }
    static Value vec3(Vec3 x) { return numbers(Kind::Vec3, {x.x, x.y, x.z}); }
    static Value quat(Quat q) { return numbers(Kind::Quat, {q.x, q.y, q.z, q.w}); }
    static Value color(Color c) { return numbers(Kind::Color, {c.r, c.g, c.b, c.a}); }
    // A Vec2, Vec3, Quat or Color: its numbers in v, in order.
    static Value numbers(Kind k, std::initializer_list<float> xs) {
        Value r;
        r.kind = k;
        float* out = r.v;
        for (float x : xs) *out++ = x;
        return r;
    }
    static Value ofObject(Object* o) {
        Value r;
        if (o) {
            r.kind = Kind::Object;
            r.object = o;
        }
        return r;
    }
    static Value ofComponent(Component* c) {
        Value r;
        if (c) {
            r.kind = Kind::Component;
            r.component = c;
        }
        return r;
    }
    static Value ofMaterial(Material* m) {
        Value r;
        if (m) {
            r.kind = Kind::Material;
            r.material = m;
        }
        return r;
    }
    static Value ofList(std::vector<Value> l) {
        Value r;
        r.kind = Kind::List;
        r.list = std::move(l);
        return r;
    }

    bool isNumber() const { return kind == Kind::Int || kind == Kind::Float || kind == Kind::Double; }
    double number() const { return kind == Kind::Int ? double(i) : d; }
};

// One field of a class. `address` returns the storage inside a component; for
// list fields it is the whole vector, for family members one element.
struct FieldInfo {
    std::string name;
    FieldType type;
    const ClassInfo* refClass = nullptr;                  // ComponentRef/ComponentList: required class, null = any
    const std::vector<std::string>* enumNames = nullptr;  // Enum: names by value
    std::function<void*(Component&)> address;
    bool sceneSettable = true;  // false for fields the controller fills itself
};

struct OperationInfo {
    std::string name;
    std::vector<FieldType> params;  // Int, Float, Bool, String only
    bool hasResult = false;
    std::function<Value(Component&, std::span<const Value>)> call;
};

// A class-wide slot (`CameraLerp.instance`, `AutoRotate.autorot`): one
// component of class C per world, kept by the world (World::slot), so that
// worlds living at once each have their own and one world's end leaves the
// others' alone. The slot object's address is its key in every world.
template <class C>
class ClassSlot {
public:
    constexpr ClassSlot() = default;
    ClassSlot(const ClassSlot&) = delete;
    ClassSlot& operator=(const ClassSlot&) = delete;
    // The component the slot holds in `world`, or null (defined in world.hpp).
    C* get(const World& world) const;
    void set(World& world, C* component) const;
    const void* key() const { return this; }
};

// The names of a family of members by slot: slot 0's own name where the
// family gives it one, else and for slots `from` .. `to` - 1 the stem and the
// slot's number counted from 1 (b2..b32, UI11..UI32, con1..con22). A class
// declares its family from this and a scene builder asks it for a slot's
// name, so the two cannot spell a name differently.
struct SlotNames {
    const char* slot0 = nullptr;  // slot 0's own name; with it the stem starts at `from` >= 1
    const char* stem = "";
    int from = 0;
    int to = 0;  // one past the last slot

    std::string name(int slot) const { return slot == 0 && slot0 ? std::string(slot0) : stem + std::to_string(slot + 1); }
};

// How the reflection tables name a class-wide slot.
struct StaticSlot {
    std::string name;
    const void* key;
};

// A class-wide function callable by name (`ExtensionMethods.Remap`).
struct StaticFunction {
    std::string name;
    std::vector<FieldType> params;
    std::function<Value(std::span<const Value>)> call;
};

// The per-frame steps a class implements (each a bit): a component joins the
// world's list of a step only when its class overrides it, so a frame visits
// no script for a step it does not have.
enum class Steps : std::uint8_t { None = 0, Start = 1, FixedUpdate = 2, Update = 4 };
constexpr Steps operator|(Steps a, Steps b) { return Steps(std::uint8_t(a) | std::uint8_t(b)); }
constexpr bool has(Steps set, Steps s) { return (std::uint8_t(set) & std::uint8_t(s)) != 0; }

struct ClassInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> make;  // null for classes that cannot be added
    std::vector<FieldInfo> fields;
    std::vector<OperationInfo> operations;
    std::vector<StaticSlot> statics;
    std::vector<StaticFunction> functions;
    bool script = false;        // takes part in the start/update/physics phases
    Steps steps = Steps::None;  // of a script class: the steps it overrides
    const ClassInfo* base = nullptr;

    const FieldInfo* field(std::string_view n) const;
    const OperationInfo* operation(std::string_view n) const;
    const StaticSlot* staticSlot(std::string_view n) const;
    const StaticFunction* function(std::string_view n) const;
    bool isA(const ClassInfo& other) const;
};

// The set of classes a world knows: engine kinds plus controllers. A class
// added by its name and its table's function has its table built the first
// time it is asked for: a page's start builds the tables of only the few
// classes its first scene holds, not all of them.
class Registry {
public:
    using InfoFunction = const ClassInfo& (*)();

    void add(const ClassInfo& c);
    // `name` must be the name the table gives the class (checked when built).
    void add(std::string_view name, InfoFunction info);
    const ClassInfo* find(std::string_view name) const;
    // Every class in the order added, each table built.
    const std::vector<const ClassInfo*>& all() const;

private:
    struct Entry {
        std::string name;
        InfoFunction info = nullptr;
        mutable const ClassInfo* built = nullptr;
    };
    const ClassInfo* build(const Entry& e) const;

    std::vector<Entry> entries_;
    mutable std::vector<const ClassInfo*> all_;
    mutable bool allBuilt_ = false;
};

// ---------------------------------------------------------------------------
// Builder used inside each class's `static const ClassInfo& info()`.

template <class T>
struct FieldTypeOf;
template <>
struct FieldTypeOf<bool> {
    static constexpr FieldType value = FieldType::Bool;
};
template <>
struct FieldTypeOf<int> {
    static constexpr FieldType value = FieldType::Int;
};
template <>
struct FieldTypeOf<float> {
    static constexpr FieldType value = FieldType::Float;
};
template <>
struct FieldTypeOf<double> {
    static constexpr FieldType value = FieldType::Double;
};
template <>
struct FieldTypeOf<std::string> {
    static constexpr FieldType value = FieldType::String;
};
template <>
struct FieldTypeOf<Vec2> {
    static constexpr FieldType value = FieldType::Vec2;
};
template <>
struct FieldTypeOf<Vec3> {
    static constexpr FieldType value = FieldType::Vec3;
};
template <>
struct FieldTypeOf<Quat> {
    static constexpr FieldType value = FieldType::Quat;
};
template <>
struct FieldTypeOf<Color> {
    static constexpr FieldType value = FieldType::Color;
};
template <>
struct FieldTypeOf<std::vector<float>> {
    static constexpr FieldType value = FieldType::FloatList;
};
template <>
struct FieldTypeOf<std::vector<std::string>> {
    static constexpr FieldType value = FieldType::StringList;
};
template <>
struct FieldTypeOf<Object*> {
    static constexpr FieldType value = FieldType::ObjectRef;
};
template <>
struct FieldTypeOf<Material*> {
    static constexpr FieldType value = FieldType::MaterialRef;
};
template <>
struct FieldTypeOf<std::vector<Object*>> {
    static constexpr FieldType value = FieldType::ObjectList;
};
template <>
struct FieldTypeOf<std::vector<Material*>> {
    static constexpr FieldType value = FieldType::MaterialList;
};

template <class T>
concept ComponentPtr = std::is_pointer_v<T> && std::is_base_of_v<Component, std::remove_pointer_t<T>>;

template <class T>
struct IsComponentVector : std::false_type {};
template <class U>
struct IsComponentVector<std::vector<U*>> : std::bool_constant<std::is_base_of_v<Component, U>> {
    using Elem = U;
};

// Which of Component's per-frame steps C (or a class between it and
// Component) overrides: `&Peek::update` names the nearest declaration, whose
// class is Component itself when nothing overrides it. Deriving lets the
// check reach the protected steps.
template <class C>
struct StepsPeek : C {
    static constexpr Steps steps() {
        Steps s = Steps::None;
        if constexpr (!std::is_same_v<decltype(&StepsPeek::start), void (Component::*)()>) s = s | Steps::Start;
        if constexpr (!std::is_same_v<decltype(&StepsPeek::fixedUpdate), void (Component::*)()>) s = s | Steps::FixedUpdate;
        if constexpr (!std::is_same_v<decltype(&StepsPeek::update), void (Component::*)()>) s = s | Steps::Update;
        return s;
    }
};

template <class C>
class ClassBuilder {
public:
    explicit ClassBuilder(std::string name, bool script = true) {
        info_.name = std::move(name);
        info_.script = script;
        if constexpr (std::is_default_constructible_v<C>) info_.make = [] { return std::unique_ptr<Component>(new C()); };
    }

    ClassBuilder& base(const ClassInfo& b) {
        info_.base = &b;
        return *this;
    }

    // A plain field.
    template <class T>
    ClassBuilder& field(std::string name, T C::*member, bool sceneSettable = true) {
        FieldInfo f;
        f.name = std::move(name);
        f.sceneSettable = sceneSettable;
        setType<T>(f);
        f.address = [member](Component& c) -> void* { return &(static_cast<C&>(c).*member); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // An enumeration field stored as int-sized enum.
    template <class E>
    ClassBuilder& enumField(std::string name, E C::*member, const std::vector<std::string>& names, bool sceneSettable = true) {
        static_assert(sizeof(E) == sizeof(int));
        FieldInfo f;
        f.name = std::move(name);
        f.type = FieldType::Enum;
        f.enumNames = &names;
        f.sceneSettable = sceneSettable;
        f.address = [member](Component& c) -> void* { return &(static_cast<C&>(c).*member); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A family of fields named stem+first .. stem+(first+count-1), stored in
    // array elements [offset, offset+count) of `member` (std::array or C array).
    template <class A>
    ClassBuilder& family(std::string_view stem, int first, int count, A C::*member, int offset = 0, bool sceneSettable = true) {
        using T = std::remove_cvref_t<decltype((std::declval<C&>().*member)[0])>;
        for (int k = 0; k < count; ++k) {
            FieldInfo f;
            f.name = std::string(stem) + std::to_string(first + k);
            f.sceneSettable = sceneSettable;
            setType<T>(f);
            int index = offset + k;
            f.address = [member, index](Component& c) -> void* { return &(static_cast<C&>(c).*member)[index]; };
            info_.fields.push_back(std::move(f));
        }
        return *this;
    }

    // A family by slot: slot k's name is names.name(k), stored in element k.
    template <class A>
    ClassBuilder& family(const SlotNames& names, A C::*member, bool sceneSettable = true) {
        if (names.slot0) {
            const char* const first[] = {names.slot0};
            named(first, member, sceneSettable);
        }
        return family(names.stem, names.from + 1, names.to - names.from, member, names.from, sceneSettable);
    }

    // Named members of an array: names[k] is stored in element k.
    template <class A>
    ClassBuilder& named(std::span<const char* const> names, A C::*member, bool sceneSettable = true) {
        using T = std::remove_cvref_t<decltype((std::declval<C&>().*member)[0])>;
        for (std::size_t k = 0; k < names.size(); ++k) {
            FieldInfo f;
            f.name = names[k];
            f.sceneSettable = sceneSettable;
            setType<T>(f);
            f.address = [member, k](Component& c) -> void* { return &(static_cast<C&>(c).*member)[k]; };
            info_.fields.push_back(std::move(f));
        }
        return *this;
    }

    // An operation with no arguments.
    ClassBuilder& op(std::string name, void (C::*fn)()) {
        OperationInfo o;
        o.name = std::move(name);
        o.call = [fn](Component& c, std::span<const Value>) {
            (static_cast<C&>(c).*fn)();
            return Value{};
        };
        info_.operations.push_back(std::move(o));
        return *this;
    }

    // An operation with arguments and/or a result, written as a lambda taking
    // the component and the checked argument values.
    ClassBuilder& op(std::string name, std::vector<FieldType> params, bool hasResult,
                     std::function<Value(C&, std::span<const Value>)> fn) {
        OperationInfo o;
        o.name = std::move(name);
        o.params = std::move(params);
        o.hasResult = hasResult;
        o.call = [fn = std::move(fn)](Component& c, std::span<const Value> a) { return fn(static_cast<C&>(c), a); };
        info_.operations.push_back(std::move(o));
        return *this;
    }

    // An operation of one bool, int or float argument and no result: the
    // member called with the checked argument.
    template <class A>
    ClassBuilder& op(std::string name, void (C::*fn)(A)) {
        static_assert(std::is_same_v<A, bool> || std::is_same_v<A, int> || std::is_same_v<A, float>,
                      "an operation's one argument is a bool, an int or a float");
        constexpr FieldType type = std::is_same_v<A, bool>  ? FieldType::Bool
                                   : std::is_same_v<A, int> ? FieldType::Int
                                                            : FieldType::Float;
        return op(std::move(name), {type}, false, [fn](C& c, std::span<const Value> a) {
            if constexpr (std::is_same_v<A, bool>) {
                (c.*fn)(a[0].b);
            } else if constexpr (std::is_same_v<A, int>) {
                (c.*fn)(int(a[0].i));
            } else {
                (c.*fn)(float(a[0].number()));
            }
            return Value{};
        });
    }

    // A family of argument-less operations stem+first.. calling fn(c, slot),
    // slot running from slotOffset.
    ClassBuilder& opFamily(std::string_view stem, int first, int count, int slotOffset, void (*fn)(C&, int)) {
        for (int k = 0; k < count; ++k) {
            OperationInfo o;
            o.name = std::string(stem) + std::to_string(first + k);
            int slot = slotOffset + k;
            o.call = [fn, slot](Component& c, std::span<const Value>) {
                fn(static_cast<C&>(c), slot);
                return Value{};
            };
            info_.operations.push_back(std::move(o));
        }
        return *this;
    }

    // A family of argument-less operations by slot: names.name(k) calls fn(c, k).
    ClassBuilder& opFamily(const SlotNames& names, void (*fn)(C&, int)) {
        if (names.slot0) {
            const char* const first[] = {names.slot0};
            opNamed(first, 0, fn);
        }
        return opFamily(names.stem, names.from + 1, names.to - names.from, names.from, fn);
    }

    // Named argument-less operations: names[k] calls fn(c, k + slotOffset).
    ClassBuilder& opNamed(std::span<const char* const> names, int slotOffset, void (*fn)(C&, int)) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            OperationInfo o;
            o.name = names[k];
            int slot = int(k) + slotOffset;
            o.call = [fn, slot](Component& c, std::span<const Value>) {
                fn(static_cast<C&>(c), slot);
                return Value{};
            };
            info_.operations.push_back(std::move(o));
        }
        return *this;
    }

    template <class S>
    ClassBuilder& slot(std::string name, const ClassSlot<S>& staticSlot) {
        static_assert(std::is_base_of_v<Component, S>);
        info_.statics.push_back({std::move(name), staticSlot.key()});
        return *this;
    }

    ClassBuilder& function(std::string name, std::vector<FieldType> params, std::function<Value(std::span<const Value>)> fn) {
        info_.functions.push_back({std::move(name), std::move(params), std::move(fn)});
        return *this;
    }

    ClassInfo build() {
        if constexpr (std::is_base_of_v<Component, C>)
            if (info_.script) info_.steps = StepsPeek<C>::steps();
        return std::move(info_);
    }

private:
    template <class T>
    static void setType(FieldInfo& f) {
        // A reference to the class being built cannot name its own table yet
        // (it is under construction): such a field accepts any component.
        if constexpr (ComponentPtr<T>) {
            f.type = FieldType::ComponentRef;
            if constexpr (!std::is_same_v<std::remove_pointer_t<T>, C>) f.refClass = &std::remove_pointer_t<T>::staticInfo();
        } else if constexpr (IsComponentVector<T>::value) {
            f.type = FieldType::ComponentList;
            if constexpr (!std::is_same_v<typename IsComponentVector<T>::Elem, C>)
                f.refClass = &IsComponentVector<T>::Elem::staticInfo();
        } else {
            f.type = FieldTypeOf<T>::value;
        }
    }

    ClassInfo info_;
};

}  // namespace asterism
