/*
 * Looks up classes, fields and operations by name, and builds class tables when they are first
 * needed. Registry::add() records a table or the function that makes one; find() and all() turn
 * entries into tables through build(), under one mutex. add() does not take that mutex, so
 * registration belongs before lookups from other threads.
 */
#include "platform/reflect.hpp"

#include <mutex>
#include <stdexcept>

#include "platform/object.hpp"

namespace asterism {

const char* fieldTypeName(FieldType t) {
    switch (t) {
        case FieldType::Bool: return "bool";
        case FieldType::Int: return "int";
        case FieldType::Float: return "float";
        case FieldType::Double: return "double";
        case FieldType::String: return "text";
        case FieldType::Vec2: return "2-vector";
        case FieldType::Vec3: return "3-vector";
        case FieldType::Quat: return "quaternion";
        case FieldType::Color: return "colour";
        case FieldType::Enum: return "enumeration";
        case FieldType::FloatList: return "list of numbers";
        case FieldType::StringList: return "list of texts";
        case FieldType::ObjectRef: return "object";
        case FieldType::ComponentRef: return "component";
        case FieldType::MaterialRef: return "material";
        case FieldType::ObjectList: return "list of objects";
        case FieldType::ComponentList: return "list of components";
        case FieldType::MaterialList: return "list of materials";
        case FieldType::Touch: return "touch";
    }
    return "?";
}

// A class's own fields come first, so a field hides one of the same name in a base. operation()
// works the same way.
const FieldInfo* ClassInfo::field(std::string_view n) const {
    for (const auto& f : fields)
        if (f.name == n) return &f;
    return base ? base->field(n) : nullptr;
}

const OperationInfo* ClassInfo::operation(std::string_view n) const {
    for (const auto& o : operations)
        if (o.name == n) return &o;
    return base ? base->operation(n) : nullptr;
}

// Unlike fields and operations, statics are not searched in the base; neither are functions.
const StaticSlot* ClassInfo::staticSlot(std::string_view n) const {
    for (const auto& s : statics)
        if (s.name == n) return &s;
    return nullptr;
}

const StaticFunction* ClassInfo::function(std::string_view n) const {
    for (const auto& f : functions)
        if (f.name == n) return &f;
    return nullptr;
}

bool ClassInfo::isA(const ClassInfo& other) const {
    // Answers yes for Component whatever the base links say, so a class without a base still
    // counts as one. Classes are otherwise compared by address, not by name.
    if (&other == &Component::staticInfo()) return true;
    for (const ClassInfo* c = this; c; c = c->base)
        if (c == &other) return true;
    return false;
}

namespace {
// Tables are built on first use, by whichever thread asks first.
std::mutex registryMutex;
}  // namespace

void Registry::add(const ClassInfo& c) {
    for (const Entry& e : entries_) {
        // Adding the same table twice is harmless.
        if (e.built == &c) return;
        // Scenes name classes; two under one name would leave one unreachable.
        if (e.name == c.name) throw std::logic_error("Registry::add(): two classes are named \"" + c.name + "\"");
    }
    entries_.push_back({c.name, nullptr, &c});
    allBuilt_ = false;
}

void Registry::add(std::string_view name, InfoFunction info) {
    for (const Entry& e : entries_) {
        if (e.info == info && e.name == name) return;
        if (e.name == name) throw std::logic_error("Registry::add(): two classes are named \"" + std::string(name) + "\"");
    }
    entries_.push_back({std::string(name), info, nullptr});
    allBuilt_ = false;
}

// With registryMutex held.
const ClassInfo* Registry::build(const Entry& e) const {
    if (!e.built) {
        // Runs with the mutex held, so an info function must not call find() or all(): locking
        // again would hang.
        const ClassInfo& c = e.info();
        // On a mismatch e.built stays null, so each later lookup of this entry throws again.
        if (c.name != e.name)
            throw std::logic_error("Registry: the class added as \"" + e.name + "\" names itself \"" + c.name + "\"");
        e.built = &c;
    }
    return e.built;
}

const ClassInfo* Registry::find(std::string_view name) const {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const Entry& e : entries_)
        if (e.name == name) return build(e);
    return nullptr;
}

const std::vector<const ClassInfo*>& Registry::all() const {
    std::lock_guard<std::mutex> lock(registryMutex);
    // The list is rebuilt after an add(), which changes the vector behind references returned
    // earlier.
    if (!allBuilt_) {
        all_.clear();
        for (const Entry& e : entries_) all_.push_back(build(e));
        allBuilt_ = true;
    }
    return all_;
}

}  // namespace asterism
