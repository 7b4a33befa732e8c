#include "platform/reflect.hpp"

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
    if (&other == &Component::staticInfo()) return true;
    for (const ClassInfo* c = this; c; c = c->base)
        if (c == &other) return true;
    return false;
}

void Registry::add(const ClassInfo& c) {
    for (const ClassInfo* e : classes_) {
        if (e == &c) return;
        // Scenes name classes; two under one name would leave one unreachable.
        if (e->name == c.name) throw std::logic_error("Registry::add(): two classes are named \"" + c.name + "\"");
    }
    classes_.push_back(&c);
}

const ClassInfo* Registry::find(std::string_view name) const {
    for (const ClassInfo* c : classes_)
        if (c->name == name) return c;
    return nullptr;
}


}  // namespace asterism
