/*
 * Turns the names written in scenario scripts into a Target, and a Target into an object,
 * component, material or field value. resolve picks a starting point (a class-wide slot, a
 * material, or the text before the first separator) and chain applies the remaining accessors from
 * left to right. deref swaps a field for what it holds whenever something more is asked of it.
 * head, chain and deref report trouble through an error string, so that resolve can try another
 * reading, while the public lookups throw ScriptError. Lookups go to the world and alias map held
 * by reference, so both must outlive the Names.
 */
#include "names.hpp"

#include "engine/fields.hpp"
#include "script.hpp"

namespace asterism::skysim {

namespace {

bool isSeparator(char c) { return c == '.' || c == ':' || c == '['; }

// Returns an index into the whole of s, not one relative to from. A from at or past the end gives
// npos, which lets callers pass the position after a trailing separator.
std::size_t nextSeparator(std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (isSeparator(s[i])) return i;
    return std::string_view::npos;
}

// Only these field types accept an [n] accessor; chain refuses an index on any other type. A new
// list type has to be added here before scripts can index it.
bool isList(FieldType t) {
    switch (t) {
        case FieldType::FloatList:
        case FieldType::StringList:
        case FieldType::ObjectList:
        case FieldType::ComponentList:
        case FieldType::MaterialList: return true;
        default: return false;
    }
}

// Being noreturn lets a switch case or a whole function end in this call with no return after it,
// as asObject and scalarFor do.
[[noreturn]] void fail(const std::string& why) { throw ScriptError(0, why); }

}  // namespace

// Objects and components are shown by their scene path, while fields and nulls are shown as the
// script wrote them.
std::string describe(const Target& t) {
    switch (t.kind) {
        case Target::Kind::Object: return "object " + t.object->path();
        case Target::Kind::Component: return t.component->info().name + " on " + t.component->object().path();
        case Target::Kind::Material: return "material " + t.material->name();
        case Target::Kind::Field: return "field " + t.name;
        case Target::Kind::Null: return t.name + " (null)";
    }
    return t.name;
}

const ClassInfo* Names::findClass(std::string_view name) const {
    // Engine kinds go by their kind names; "Audio" is the sound source.
    if (name == "Audio") name = "AudioSource";
    return world_.registry().find(name);
}

// A current name or path wins over an earlier name. A plain name shared by several live objects
// gives null before the aliases are looked at, so an old name cannot hide the ambiguity.
Object* Names::findObject(std::string_view name) const {
    if (Object* o = world_.find(name)) return o;
    if (name.find('/') == std::string_view::npos && !world_.findAllNamed(name).empty()) return nullptr;  // ambiguous
    // The map's transparent std::less<> comparator allows this lookup by string_view without
    // building a string.
    auto it = aliases_.find(name);
    return it == aliases_.end() ? nullptr : it->second;
}

// Splits at the first dot and takes everything after it as the slot, so the caller must cut off
// further accessors first, as resolve does.
const StaticSlot& Names::staticSlot(std::string_view text) const {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) fail("expected C.SLOT (a class and one of its class-wide slots), got " + quoteWord(text));
    std::string_view cls = text.substr(0, dot), slot = text.substr(dot + 1);
    const ClassInfo* ci = findClass(cls);
    if (!ci) fail("no class named " + quoteWord(cls));
    const StaticSlot* s = ci->staticSlot(slot);
    if (!s) {
        // The message lists the slots the class does have, so that a misspelt one can be corrected
        // from the error alone.
        std::string known;
        for (const auto& x : ci->statics) known += (known.empty() ? "" : ", ") + x.name;
        fail("class " + ci->name + " has no class-wide slot " + quoteWord(slot) +
             (known.empty() ? " (it has none)" : " (it has " + known + ")"));
    }
    return *s;
}

// Needs a Field target, since component and field are dereferenced without a test. An index of -1
// returns the whole field, otherwise the whole list is read and one entry is picked from it.
Value Names::read(const Target& t) const {
    Value v = readField(*t.component, *t.field);
    if (t.index < 0) return v;
    if (v.kind != Value::Kind::List) fail(t.name + " is not a list");
    // Negative indexes have returned above, so the cast to an unsigned size cannot wrap. For a
    // list of 3 entries, [2] is the last that passes and [3] throws.
    if (std::size_t(t.index) >= v.list.size())
        fail(t.name + ": the list has " + std::to_string(v.list.size()) + " entries, no [" + std::to_string(t.index) + "]");
    return v.list[std::size_t(t.index)];
}

// Targets that are not fields pass through unchanged. On failure error is set and t keeps its old
// value. A field that holds null counts as success and gives a Null target, so each caller words
// its own complaint.
bool Names::deref(Target& t, std::string& error) const {
    if (t.kind != Target::Kind::Field) return true;
    Value v;
    try {
        v = read(t);
    } catch (const ScriptError& e) {
        error = e.what();
        return false;
    }
    // Built afresh rather than by editing t, so the old field pointer and index do not linger in
    // the result. The name is kept so that messages still quote what the script said.
    Target out;
    out.name = t.name;
    switch (v.kind) {
        case Value::Kind::Object:
            out.kind = Target::Kind::Object;
            out.object = v.object;
            break;
        case Value::Kind::Component:
            out.kind = Target::Kind::Component;
            out.component = v.component;
            break;
        case Value::Kind::Material:
            out.kind = Target::Kind::Material;
            out.material = v.material;
            break;
        case Value::Kind::Null: out.kind = Target::Kind::Null; break;
        // Numbers, text and unindexed lists end here, because none of them can be followed
        // further.
        default:
            error = t.name + " holds a " + fieldTypeName(t.field->type) + (t.index >= 0 ? " entry" : "") +
                    ", not an object, component or material";
            return false;
    }
    t = out;
    return true;
}

// A class name with exactly one component in the world comes first, then an object of that name.
// Failure is signalled only by a non-empty error; the target returned with it is a Null one that
// carries just the name.
Target Names::head(std::string_view h, std::string& error) const {
    Target t;
    t.name = std::string(h);
    if (const ClassInfo* cls = world_.registry().find(h)) {
        auto comps = world_.componentsOf(*cls);
        if (comps.size() == 1) {
            t.kind = Target::Kind::Component;
            t.component = comps.front();
            return t;
        }
        // With no component of the class, or several, the word may still be an object's name. Only
        // when that fails too is the component count reported.
        if (Object* o = findObject(h)) {
            t.kind = Target::Kind::Object;
            t.object = o;
            return t;
        }
        error = comps.empty() ? "no " + cls->name + " component in the scene"
                              : std::to_string(comps.size()) + " " + cls->name +
                                    " components in the scene (name one by its object: OBJ:" + cls->name + ")";
        return t;
    }
    if (Object* o = findObject(h)) {
        t.kind = Target::Kind::Object;
        t.object = o;
        return t;
    }
    // findObject gives null both for no match and for an ambiguous one, so the objects are counted
    // here to choose the right message.
    auto same = world_.findAllNamed(h);
    if (same.size() > 1)
        error = std::to_string(same.size()) + " objects are named " + quoteWord(h) + " (use its path, e.g. " +
                same.front()->path() + ")";
    else error = "no object or class named " + quoteWord(h);
    return t;
}

// Each pass consumes one accessor from rest, which must be the tail of full. t is a private copy
// and out is written only on success, so a failed attempt leaves the caller's target untouched.
bool Names::chain(Target t, std::string_view rest, std::string_view full, Target& out, std::string& error) const {
    std::size_t done = full.size() - rest.size();
    while (!rest.empty()) {
        char c = rest[0];
        if (c == '[') {
            std::size_t close = rest.find(']');
            if (close == std::string_view::npos) {
                error = "missing ] in " + quoteWord(full);
                return false;
            }
            // For "[7].x" close is 2, so one character is taken from position 1, giving "7".
            std::string_view num = rest.substr(1, close - 1);
            long long idx = -1;
            if (!parseInteger(num, idx) || idx < 0) {
                error = "list index [" + std::string(num) + "] in " + quoteWord(full) + " is not a whole number of at least 0";
                return false;
            }
            // The index applies to the field itself, so there is no deref before it. The test on
            // t.index refuses a second index such as [1][2].
            if (t.kind != Target::Kind::Field || t.index >= 0 || !isList(t.field->type)) {
                error = t.name + " is not a list field, so it has no [" + std::string(num) + "]";
                return false;
            }
            t.index = int(idx);
            rest = rest.substr(close + 1);
        } else {
            // The search starts at 1 to step over the leading separator. For ".cons7:Foo" end is
            // 6, the word is "cons7" and rest becomes ":Foo".
            std::size_t end = nextSeparator(rest, 1);
            std::string_view word = rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
            if (word.empty()) {
                error = "a name is missing after '" + std::string(1, c) + "' in " + quoteWord(full);
                return false;
            }
            // This is what makes chains work: a field or list entry holding an object or component
            // is replaced by it before the next name is looked up on it. Afterwards t is no longer
            // a Field.
            if (!deref(t, error)) return false;
            if (t.kind == Target::Kind::Null) {
                error = t.name + " is null (nothing is bound to it)";
                return false;
            }
            if (c == '.') {
                if (t.kind != Target::Kind::Component) {
                    error = t.name + " is " + (t.kind == Target::Kind::Object ? "an object" : "a material") +
                            ", not a component, so it has no field " + quoteWord(word) +
                            (t.kind == Target::Kind::Object
                                 ? " (name its component: " + t.name + ":Class." + std::string(word) + ")"
                                 : "");
                    return false;
                }
                const ClassInfo& ci = t.component->info();
                const FieldInfo* f = ci.field(word);
                if (!f) {
                    error = ci.name + " has no field " + quoteWord(word) +
                            (ci.operation(word) ? " (" + std::string(word) + " is an operation: use call)" : "");
                    return false;
                }
                // t.component stays as it is, since a Field target needs its owner for reading.
                // The index starts again at -1, meaning the whole field.
                t.kind = Target::Kind::Field;
                t.field = f;
                t.index = -1;
            } else {  // ':'
                const ClassInfo* ci = findClass(word);
                if (!ci) {
                    error = "no class named " + quoteWord(word);
                    return false;
                }
                // A component stands for the object it sits on, so X:A:B reaches the B beside A.
                // Null and Field were dealt with above, which leaves a material as the only case
                // without an object.
                Object* o = t.kind == Target::Kind::Object      ? t.object
                            : t.kind == Target::Kind::Component ? &t.component->object()
                                                                : nullptr;
                if (!o) {
                    error = t.name + " is a material, not an object";
                    return false;
                }
                Component* comp = o->component(*ci);
                if (!comp) {
                    error = "object " + o->path() + " has no " + ci->name;
                    return false;
                }
                t.kind = Target::Kind::Component;
                t.component = comp;
            }
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        }
        done = full.size() - rest.size();
        // The name grows with the part consumed so far, so an error further along quotes the exact
        // prefix that was reached.
        t.name = std::string(full.substr(0, done));
    }
    out = t;
    return true;
}

Target Names::resolve(std::string_view text, bool isStatic) const {
    std::string error;
    if (isStatic) {
        std::size_t dot = text.find('.');
        // The slot name ends at the second separator, because its own dot is the first. Without
        // any dot end stays npos, the whole text goes to staticSlot, and that throws.
        std::size_t end = dot == std::string_view::npos ? dot : nextSeparator(text, dot + 1);
        std::string_view slotName = text.substr(0, end);
        const StaticSlot& s = staticSlot(slotName);
        Target t;
        t.name = "static " + std::string(slotName);
        // An empty slot leaves a Null target. It is returned as such when nothing follows, and is
        // an error only when an accessor needs a component.
        if (Component* held = world_.slot(s.key)) {
            t.kind = Target::Kind::Component;
            t.component = held;
        }
        if (end == std::string_view::npos) return t;
        if (!t.component) fail(t.name + " is empty (no component is in the slot)");
        Target out;
        std::string full = "static " + std::string(text);
        // The 7 is the length of "static ". For C.SLOT.f end is 6, so the tail starts at 13 and is
        // ".f". The temporary string behind the view lives until this condition has been
        // evaluated, and chain copies the names it keeps.
        if (!chain(t, full.substr(7 + end), full, out, error)) fail(error);
        return out;
    }
    // Everything after the prefix is the material's name, so names with dots or brackets work, and
    // no accessor can follow a material here.
    if (text.rfind("mat:", 0) == 0) {
        std::string_view name = text.substr(4);
        Material* m = world_.material(name);
        if (!m) fail("no material named " + quoteWord(name));
        Target t;
        t.kind = Target::Kind::Material;
        t.material = m;
        t.name = std::string(text);
        return t;
    }
    // The head ends at the first separator; object names that hold '.', ':'
    // or '[' themselves are tried after that, longest last.
    std::size_t first = nextSeparator(text, 0);
    Target out;
    Target h = head(text.substr(0, first), error);
    if (error.empty() && chain(h, first == std::string_view::npos ? std::string_view() : text.substr(first), text, out, error))
        return out;
    // The error of the plain reading is the one reported if every longer reading fails too; errors
    // from those attempts are dropped.
    std::string natural = error;
    // For "Lamp.01:Light" first is 4, so "Lamp" was tried above. The first pass moves p to 7 and
    // tries the object "Lamp.01" with ":Light" as its tail. The last pass has p at npos and tries
    // the whole text as a name.
    for (std::size_t p = first; p != std::string_view::npos;) {
        p = nextSeparator(text, p + 1);
        std::string_view longer = text.substr(0, p);
        if (Object* o = findObject(longer)) {
            Target t;
            t.kind = Target::Kind::Object;
            t.object = o;
            t.name = std::string(longer);
            std::string e2;
            if (chain(t, p == std::string_view::npos ? std::string_view() : text.substr(p), text, out, e2)) return out;
        }
    }
    fail(natural);
}

// Works on a copy, so the caller's field target stays usable, and turns deref's error string into
// an exception.
Target Names::dereferenced(const Target& in) const {
    Target t = in;
    std::string error;
    if (!deref(t, error)) fail(error);
    return t;
}

Object& Names::asObject(const Target& in) const {
    const Target t = dereferenced(in);
    switch (t.kind) {
        case Target::Kind::Object: return *t.object;
        case Target::Kind::Component: return t.component->object();
        case Target::Kind::Material: fail(t.name + " is a material, not an object");
        case Target::Kind::Null: fail(t.name + " is null (nothing is bound to it)");
        // deref does not leave a Field behind, so this case only completes the switch.
        case Target::Kind::Field: break;
    }
    fail(t.name + " is not an object");
}

Component& Names::asComponent(const Target& in) const {
    const Target t = dereferenced(in);
    switch (t.kind) {
        case Target::Kind::Component: return *t.component;
        // An object is not narrowed to a component even if it has only one; the script must say
        // which class it means.
        case Target::Kind::Object:
            fail(t.name + " is an object, not a component (name one of its components: " + t.name + ":Class)");
        case Target::Kind::Material: fail(t.name + " is a material, not a component");
        case Target::Kind::Null: fail(t.name + " is null (nothing is bound to it)");
        case Target::Kind::Field: break;
    }
    fail(t.name + " is not a component");
}

Material& Names::asMaterial(const Target& in) const {
    const Target t = dereferenced(in);
    if (t.kind == Target::Kind::Material) return *t.material;
    if (t.kind == Target::Kind::Null) fail(t.name + " is null (no material is bound to it)");
    fail(t.name + " is not a material (name one as mat:NAME or by a material field)");
}

// isA also accepts a component of a derived class. A component of some other class is not an error
// by itself: the search goes on from the object it sits on. Callers that downcast the result rely
// on this lookup by cls.
Component& Names::componentOf(const Target& in, const ClassInfo& cls) const {
    const Target t = dereferenced(in);
    if (t.kind == Target::Kind::Component && t.component->info().isA(cls)) return *t.component;
    Object& o = asObject(t);
    Component* c = o.component(cls);
    if (!c) fail("object " + o.path() + " has no " + cls.name);
    return *c;
}

Object& Names::object(std::string_view text, bool isStatic) const { return asObject(resolve(text, isStatic)); }
Component& Names::component(std::string_view text, bool isStatic) const { return asComponent(resolve(text, isStatic)); }
Material& Names::material(std::string_view text, bool isStatic) const { return asMaterial(resolve(text, isStatic)); }

// Unlike its neighbours this does not deref, so the caller gets the field with its owner and
// index, even when the field holds an object.
Target Names::field(std::string_view text, bool isStatic) const {
    Target t = resolve(text, isStatic);
    if (t.kind != Target::Kind::Field) fail(std::string(text) + " is not a field (name one as C.field)");
    return t;
}

// For the two list types handled here the word is taken as a single entry.
std::optional<Value> scalarFor(FieldType type, const Arg& w, const std::string& field) {
    double d = 0;
    long long i = 0;
    switch (type) {
        case FieldType::Bool:
            // Quoted "true" is refused, because quoting marks a word as text.
            if (!w.quoted && (w.text == "true" || w.text == "false")) return Value::boolean(w.text == "true");
            fail(field + " is a bool: expected true or false, got " + quoteWord(w.text));
        case FieldType::Int:
            if (parseInteger(w.text, i)) return Value::integer(i);
            fail(field + " is an int: expected a whole number, got " + quoteWord(w.text));
        case FieldType::Float:
        case FieldType::Double:
        case FieldType::FloatList:
            if (parseNumber(w.text, d)) return Value::real64(d);
            fail(field + " holds numbers: expected a number, got " + quoteWord(w.text));
        case FieldType::String:
        case FieldType::StringList:
        // Enum names pass through as text and are not checked here.
        case FieldType::Enum: return Value::text(w.text);
        default: return std::nullopt;
    }
}

std::string controlText(Names& n, const std::string& name, bool isStatic) {
    Target t = n.resolve(name, isStatic);
    if (t.kind == Target::Kind::Field || t.kind == Target::Kind::Component) {
        // A text control named directly (or held by a field) speaks for
        // itself, whatever else its object carries.
        Component* c = nullptr;
        try {
            c = &n.asComponent(t);
        } catch (const ScriptError&) {
            // a field holding an object: its object's controls below
        }
        if (c && c->info().isA(InputField::staticInfo())) return static_cast<InputField*>(c)->text;
        if (c && c->info().isA(Label::staticInfo())) return static_cast<Label*>(c)->text;
    }
    Object& o = n.asObject(t);
    // An object carrying both controls answers with its InputField.
    if (auto* f = o.get<InputField>()) return f->text;
    if (auto* l = o.get<Label>()) return l->text;
    fail("object " + o.path() + " has no InputField or Label");
}

}  // namespace asterism::skysim
