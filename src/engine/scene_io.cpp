/*
 * Turns scene JSON into a World and back. Reading first bounds the nesting, parses the text into a
 * document, then builds materials and the object tree while queuing component field values. The
 * queue is written once the whole tree stands, so a reference may name an object that comes later
 * in the file, and buttons are tied to their operations last. Saving walks the world from its
 * parentless objects down and leaves out most values that a new object or component would have
 * anyway. Bad input and ambiguous names surface as SceneError.
 */
#include "engine/scene_io.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace asterism {

using nlohmann::json;

namespace {

// One field value waiting for the object tree to be complete. The pointers are borrowed: value
// points into the parsed document, component to one owned by its object, so both must outlive the
// queue. The text in where is built early because the path is no longer at hand when the value is
// written.
struct PendingField {
    Component* component;
    const FieldInfo* field;
    const json* value;
    std::string where;  // "object path, component Class, field name"
};

// State of a single load. object() fills pending while it recurses, and loadScene() drains it
// through value() and writeField().
struct Loader {
    World& world;
    std::string file;
    std::vector<PendingField> pending;

    // Ends the load by exception; what was built up to then stays in the world. Being noreturn, it
    // lets callers use a checked value straight after the test, and lets value() end without a
    // return.
    [[noreturn]] void fail(const std::string& where, const std::string& what) {
        throw SceneError(file + ": " + where + ": " + what);
    }

    static Vec3 vec3(const json& j, const std::string& what, Loader& l, const std::string& where) {
        // Size and element types are tested before the conversions, so a wrong entry is reported
        // with its place in the scene instead of as a type error from the JSON library.
        if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
            l.fail(where, "\"" + what + "\" must be 3 numbers");
        return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    }

    // Builds one object, then its components, then its children by recursion. parentPath is empty
    // for a root; a child "Menu" under "UI" gets the path "UI/Menu", which serves for messages and
    // matches what findPath() accepts.
    void object(const json& j, Object* parent, const std::string& parentPath) {
        if (!j.is_object()) fail(parentPath.empty() ? "objects" : parentPath, "an object entry must be a JSON object");
        // Indexing a const JSON object with a key it lacks is undefined in this library, so
        // contains() has to come first here and in the similar tests below.
        if (!j.contains("name") || !j["name"].is_string())
            fail(parentPath.empty() ? "objects" : parentPath, "object without a \"name\"");
        std::string name = j["name"].get<std::string>();
        std::string path = parentPath.empty() ? name : parentPath + "/" + name;
        // findPath() splits at '/', so a name holding one could not be reached by its path. Equal
        // sibling names are accepted on load; a path then leads to the first match.
        if (name.empty() || name.find('/') != std::string::npos) fail(path, "object names must be non-empty and hold no '/'");
        Object& o = world.createObject(name, parent);
        std::string where = "object " + path;
        // The library keeps object keys sorted, not in file order. If an entry has both "euler"
        // and "rotation", the rotation is therefore applied second, whichever the file lists
        // first.
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& k = it.key();
            const json& v = it.value();
            if (k == "name" || k == "children" || k == "components") continue;
            if (k == "tag") {
                if (!v.is_string()) fail(where, "\"tag\" must be a text");
                o.setTag(v.get<std::string>());
            } else if (k == "layer") {
                if (!v.is_number_integer()) fail(where, "\"layer\" must be a whole number");
                o.setLayer(v.get<int>());
            } else if (k == "active") {
                // The type check here is what lets the get<bool>() at the end of this method run
                // without a test of its own.
                if (!v.is_boolean()) fail(where, "\"active\" must be true or false");
                // Applied after the whole tree exists so that liveness follows the parents.
            } else if (k == "position") {
                o.setLocalPosition(vec3(v, k, *this, where));
            } else if (k == "euler") {
                o.setLocalEuler(vec3(v, k, *this, where));
            } else if (k == "rotation") {
                if (!v.is_array() || v.size() != 4) fail(where, "\"rotation\" must be 4 numbers (x y z w)");
                for (auto& x : v)
                    if (!x.is_number()) fail(where, "\"rotation\" must be 4 numbers (x y z w)");
                o.setLocalRotation({v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()});
            } else if (k == "scale") {
                o.setLocalScale(vec3(v, k, *this, where));
            } else {
                // Refusing unknown keys turns a misspelt "postion" into an error instead of an
                // object silently left at its default place.
                fail(where, "unknown key \"" + k + "\"");
            }
        }
        if (j.contains("components")) {
            const json& comps = j["components"];
            if (!comps.is_array()) fail(where, "\"components\" must be a list");
            for (const json& c : comps) {
                if (!c.is_object() || !c.contains("class") || !c["class"].is_string())
                    fail(where, "component without a \"class\"");
                std::string cls = c["class"].get<std::string>();
                const ClassInfo* info = world.registry().find(cls);
                if (!info) fail(where, "unknown component class \"" + cls + "\"");
                // addComponent() would throw std::logic_error for such a class; testing first
                // keeps the failure a SceneError that names the object.
                if (!info->make) fail(where, "class \"" + cls + "\" cannot be put on an object");
                Component& comp = world.addComponent(o, *info);
                std::string cwhere = where + ", component " + cls;
                for (auto it = c.begin(); it != c.end(); ++it) {
                    if (it.key() == "class") continue;
                    if (it.key() == "enabled") {
                        if (!it.value().is_boolean()) fail(cwhere, "\"enabled\" must be true or false");
                        comp.setEnabled(it.value().get<bool>());
                    } else if (it.key() == "fields") {
                        if (!it.value().is_object()) fail(cwhere, "\"fields\" must be a JSON object");
                        for (auto f = it.value().begin(); f != it.value().end(); ++f) {
                            const FieldInfo* fi = info->field(f.key());
                            if (!fi) fail(cwhere, "no field \"" + f.key() + "\" in " + cls);
                            // Nothing is converted yet, since the value may refer to an object not
                            // created so far. The address stays good because the document is const
                            // and outlives the loader.
                            pending.push_back({&comp, fi, &f.value(), cwhere + ", field " + f.key()});
                        }
                    } else {
                        fail(cwhere, "unknown key \"" + it.key() + "\"");
                    }
                }
            }
        }
        if (j.contains("children")) {
            const json& ch = j["children"];
            if (!ch.is_array()) fail(where, "\"children\" must be a list");
            // The reference o survives the recursion although the world's object list grows: that
            // list holds pointers, and the objects themselves do not move.
            for (const json& c : ch) object(c, &o, path);
        }
        if (j.contains("active") && !j["active"].get<bool>()) o.setActive(false);
    }

    // Resolves one name to a live pointer, which works only after the whole tree and the materials
    // exist. Null gives an empty reference; a name that leads nowhere ends the load.
    Value reference(const json& j, const FieldInfo& f, const std::string& where) {
        if (j.is_null()) return Value::null();
        if (!j.is_string()) fail(where, std::string("expected a reference (text) for a ") + fieldTypeName(f.type));
        std::string s = j.get<std::string>();
        // Elements of a list arrive here with the list's own field, so both the single and the
        // list type have to be tested.
        if (f.type == FieldType::MaterialRef || f.type == FieldType::MaterialList) {
            Material* m = world.material(s);
            if (!m) fail(where, "no material named \"" + s + "\"");
            return Value::ofMaterial(m);
        }
        std::string path = s, cls;
        // Splits at the last colon: "UI/Menu/Close:Button" becomes the path "UI/Menu/Close" and
        // the class "Button". Without a colon the whole text is the path and cls stays empty.
        if (auto colon = s.rfind(':'); colon != std::string::npos) {
            path = s.substr(0, colon);
            cls = s.substr(colon + 1);
        }
        Object* o = world.findPath(path);
        if (!o) fail(where, "no object at path \"" + path + "\"");
        // Returned even when the field wants a component. Fitting the object to the field's class
        // is then up to writeField().
        if (cls.empty()) return Value::ofObject(o);
        const ClassInfo* ci = world.registry().find(cls);
        if (!ci) fail(where, "unknown class \"" + cls + "\"");
        Component* c = o->component(*ci);
        if (!c) fail(where, "object " + path + " has no " + cls);
        return Value::ofComponent(c);
    }

    // Converts JSON to a Value. References go by the field's type, because a path is just text in
    // JSON; for the rest the JSON type alone picks the kind, and writeField() accepts or refuses
    // it for the field.
    Value value(const json& j, const FieldInfo& f, const std::string& where) {
        switch (f.type) {
            case FieldType::ObjectRef:
            case FieldType::ComponentRef:
            case FieldType::MaterialRef: return reference(j, f, where);
            case FieldType::ObjectList:
            case FieldType::ComponentList:
            case FieldType::MaterialList: {
                if (!j.is_array()) fail(where, std::string("expected a ") + fieldTypeName(f.type));
                std::vector<Value> l;
                for (auto& x : j) l.push_back(reference(x, f, where));
                return Value::ofList(std::move(l));
            }
            default: break;
        }
        if (j.is_boolean()) return Value::boolean(j.get<bool>());
        // Must come before is_number(), which is true for whole numbers as well: 60 becomes an
        // integer, 60.5 a double.
        if (j.is_number_integer()) return Value::integer(j.get<std::int64_t>());
        if (j.is_number()) return Value::real64(j.get<double>());
        if (j.is_string()) return Value::text(j.get<std::string>());
        if (j.is_array()) {
            std::vector<Value> l;
            // The stand-alone Float field keeps the elements out of the reference cases above, so
            // [0, 0.5] becomes a list of an integer and a double. Inner lists recurse, within the
            // depth parseScene() allows.
            for (auto& x : j) l.push_back(value(x, FieldInfo{"", FieldType::Float, nullptr, nullptr, {}, true}, where));
            return Value::ofList(std::move(l));
        }
        // Reached by a JSON object, and by null for a field that is not a reference.
        fail(where, "unsupported value");
    }

    // Creates the named materials. A key that is absent leaves the new material's own value in
    // place.
    void materials(const json& j) {
        if (!j.is_array()) fail("materials", "must be a list");
        for (const json& m : j) {
            if (!m.is_object() || !m.contains("name") || !m["name"].is_string()) fail("materials", "material without a \"name\"");
            std::string name = m["name"].get<std::string>();
            // createMaterial() hands back an existing material of the same name, so without this
            // test a second entry would quietly overwrite parts of the first.
            if (world.material(name)) fail("material " + name, "defined twice");
            Material& mat = world.createMaterial(name);
            std::string where = "material " + name;
            for (auto it = m.begin(); it != m.end(); ++it) {
                const std::string& k = it.key();
                const json& v = it.value();
                if (k == "name") continue;
                if (k == "color") {
                    if (!v.is_array() || v.size() != 4) fail(where, "\"color\" must be 4 numbers (r g b a)");
                    for (auto& x : v)
                        if (!x.is_number()) fail(where, "\"color\" must be 4 numbers (r g b a)");
                    mat.setColor({v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()});
                } else if (k == "shader" || k == "texture") {
                    if (!v.is_string()) fail(where, "\"" + k + "\" must be a text");
                    (k == "shader" ? mat.shader : mat.texture) = v.get<std::string>();
                } else if (k == "floats") {
                    if (!v.is_object()) fail(where, "\"floats\" must be a JSON object");
                    // The keys are free property names, so they are not checked against a list;
                    // only the values must be numbers.
                    for (auto f = v.begin(); f != v.end(); ++f) {
                        if (!f.value().is_number()) fail(where, "float \"" + f.key() + "\" must be a number");
                        mat.setFloat(f.key(), f.value().get<float>());
                    }
                } else {
                    fail(where, "unknown key \"" + k + "\"");
                }
            }
        }
    }
};

// Where the nesting of `{` and `[` outside strings first goes deeper than
// `limit`, or npos. One pass over the text: the loader recurses along the
// nesting, so a file nested thousands deep must not get that far.
std::size_t tooDeep(std::string_view text, int limit) {
    // Counts open brackets without matching their kinds. With a limit of 2, the text [[[1]]] gives
    // 2, the index of the third bracket. Unbalanced text is let through here and left for the
    // parser to refuse.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it are not counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return i;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// Defined here and only declared in the header, which keeps the JSON library out of the files that
// include it.
struct ParsedScene::Document {
    json doc;
};

// The constructor, moves and destructor stand here because unique_ptr needs the complete Document
// to destroy it; defaulted in the header they would not compile for its users.
ParsedScene::ParsedScene(std::string file, std::unique_ptr<Document> doc) : file_(std::move(file)), doc_(std::move(doc)) {}
ParsedScene::ParsedScene(ParsedScene&&) noexcept = default;
ParsedScene& ParsedScene::operator=(ParsedScene&&) noexcept = default;
ParsedScene::~ParsedScene() = default;

ParsedScene parseScene(std::string_view text, std::string_view fileName) {
    const std::string file(fileName);
    // Has to run before the document is walked: object() and value() recurse once per nested entry
    // and would otherwise use stack in step with the input.
    if (std::size_t at = tooDeep(text, kMaxSceneDepth); at != std::string_view::npos)
        throw SceneError(file + ": objects and lists nested more than " + std::to_string(kMaxSceneDepth) +
                         " levels deep (at byte " + std::to_string(at) + "); a scene may nest at most " +
                         std::to_string(kMaxSceneDepth));
    auto parsed = std::make_unique<ParsedScene::Document>();
    try {
        // Empty or cut-off text throws parse_error too, which is rethrown so that callers have a
        // single exception type to handle.
        parsed->doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw SceneError(file + ": not valid JSON: " + e.what());
    }
    // Valid JSON such as a bare list or number stops here; loadScene() relies on this when it
    // looks up keys.
    if (!parsed->doc.is_object()) throw SceneError(file + ": the scene must be a JSON object");
    return ParsedScene(file, std::move(parsed));
}

// The temporary ParsedScene lives until the inner call returns, long enough for the queued
// pointers into its document.
void loadScene(World& world, std::string_view text, std::string_view fileName) { loadScene(world, parseScene(text, fileName)); }

// The order matters: materials and objects first, then the queued fields, then the buttons, whose
// target and operation are themselves such fields.
void loadScene(World& world, const ParsedScene& scene) {
    Loader l{world, scene.fileName(), {}};
    const json& doc = scene.doc_->doc;
    if (doc.contains("build")) {
        if (!doc["build"].is_number_integer()) l.fail("build", "must be a whole number");
        world.setBuildNumber(doc["build"].get<int>());
    }
    if (doc.contains("materials")) l.materials(doc["materials"]);
    // The list is required but may be empty; "build" and "materials" may be missing altogether.
    if (!doc.contains("objects") || !doc["objects"].is_array()) throw SceneError(l.file + ": no \"objects\" list");
    for (const json& o : doc["objects"]) l.object(o, nullptr, "");
    std::string err;
    // Values are written in the order they were queued: a parent's fields before its children's,
    // and within a component by sorted field name.
    for (const PendingField& p : l.pending) {
        Value v = l.value(*p.value, *p.field, p.where);
        if (!writeField(*p.component, *p.field, v, err)) l.fail(p.where, err);
    }
    // Controls must name operations that exist, with at most one argument.
    for (Component* c : world.componentsOf(Button::staticInfo())) {
        auto* b = static_cast<Button*>(c);
        // A button without a target is allowed and stays unresolved.
        if (!b->target) continue;
        const OperationInfo* op = b->target->info().operation(b->operation);
        if (!op)
            l.fail("object " + b->object().path() + ", component Button",
                   "target " + b->target->info().name + " has no operation \"" + b->operation + "\"");
        if (op->params.size() > 1)
            l.fail("object " + b->object().path() + ", component Button",
                   "operation \"" + b->operation + "\" takes more than one value");
        b->resolve(op);
    }
}

namespace {

// Reverse of Loader::reference(): objects and components become paths, materials their names, and
// an empty reference null.
json refJson(const Value& v, const FieldInfo& f) {
    switch (v.kind) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Object: return v.object->path();
        case Value::Kind::Component: {
            std::string p = v.component->object().path();
            // The class is left off only if it is exactly the one the field asks for, compared by
            // address. A Button in a field of class Button is written "UI/Menu/Close"; in a field
            // of class Component it becomes "UI/Menu/Close:Button".
            if (!f.refClass || f.refClass->name == "Component" || &v.component->info() != f.refClass)
                p += ":" + v.component->info().name;
            return p;
        }
        case Value::Kind::Material: return v.material->name();
        default: return nullptr;
    }
}

// A float as the shortest decimal that reads back as the same float: files
// hold 0.05 rather than 0.05000000074505806, the double nearest to 0.05f,
// which makes the main sky's file less than half the size to fetch and parse.
json floatJson(float x) {
    // A NaN never equals itself, so the search below could not find a match for it.
    if (!std::isfinite(x)) return x;
    char text[32];
    // Nine significant digits are enough to tell any two floats apart, so the loop ends with a
    // text that reads back exactly. 0.05f stops at one digit, 1.0f/3 at eight with 0.33333334.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(x));
        if (std::strtof(text, nullptr) == x) break;
    }
    // Read as a double on purpose: converting the float itself would bring back the long tail of
    // digits when the JSON is written.
    return std::strtod(text, nullptr);
}

// Gives the form in which a value is stored. objectJson() also uses it to compare values, so two
// that would be written alike count as equal.
json valueJson(const Value& v, const FieldInfo& f) {
    switch (v.kind) {
        case Value::Kind::Null:
        case Value::Kind::Object:
        case Value::Kind::Component:
        case Value::Kind::Material: return refJson(v, f);
        case Value::Kind::Bool: return v.b;
        case Value::Kind::Int: return v.i;
        case Value::Kind::Float: return floatJson(float(v.d));
        case Value::Kind::Double: return v.d;
        case Value::Kind::String: return v.s;
        case Value::Kind::Vec2: return json::array({floatJson(v.v[0]), floatJson(v.v[1])});
        case Value::Kind::Vec3: return json::array({floatJson(v.v[0]), floatJson(v.v[1]), floatJson(v.v[2])});
        case Value::Kind::Quat:
        case Value::Kind::Color: return json::array({floatJson(v.v[0]), floatJson(v.v[1]), floatJson(v.v[2]), floatJson(v.v[3])});
        case Value::Kind::List: {
            json a = json::array();
            // Elements share the list's field, so its class decides for each of them whether a
            // path needs ":Class".
            for (auto& x : v.list) a.push_back(valueJson(x, f));
            return a;
        }
    }
    return nullptr;
}

// Writes an object and, by recursion, everything below it. A value equal to a new object's is left
// out, as the loader touches nothing for a missing key.
json objectJson(Object& o) {
    json j;
    j["name"] = o.name();
    if (o.tag() != "Untagged") j["tag"] = o.tag();
    if (o.layer() != 0) j["layer"] = o.layer();
    if (!o.activeSelf()) j["active"] = false;
    Vec3 p = o.localPosition();
    if (!(p == Vec3{})) j["position"] = json::array({floatJson(p.x), floatJson(p.y), floatJson(p.z)});
    Quat q = o.localRotation();
    // Orientation is saved as a quaternion; "euler" is accepted on load but not written.
    if (!(q == Quat::identity())) j["rotation"] = json::array({floatJson(q.x), floatJson(q.y), floatJson(q.z), floatJson(q.w)});
    Vec3 s = o.localScale();
    if (!(s == Vec3{1, 1, 1})) j["scale"] = json::array({floatJson(s.x), floatJson(s.y), floatJson(s.z)});
    if (!o.components().empty()) {
        json comps = json::array();
        for (auto& c : o.components()) {
            json cj;
            cj["class"] = c->info().name;
            if (!c->enabled()) cj["enabled"] = false;
            json fields = json::object();
            // Only values that differ from a new component's are written.
            std::unique_ptr<Component> fresh = c->info().make ? c->info().make() : nullptr;
            // Gathers the fields of the class and of each base by following the base pointers up
            // to the end of the chain.
            std::vector<const FieldInfo*> all;
            for (const ClassInfo* ci = &c->info(); ci; ci = ci->base)
                for (auto& f : ci->fields) all.push_back(&f);
            for (const FieldInfo* f : all) {
                if (!f->sceneSettable || f->type == FieldType::Touch) continue;
                Value v = readField(*c, *f);
                if (fresh) {
                    Value d = readField(*fresh, *f);
                    // Without a fresh component, as for a class that has no make, there is nothing
                    // to compare with and every settable field is written.
                    if (valueJson(v, *f) == valueJson(d, *f)) continue;
                }
                fields[f->name] = valueJson(v, *f);
            }
            // A component whose fields are all at their defaults is still listed with its class,
            // or it would be missing after a load.
            if (!fields.empty()) cj["fields"] = std::move(fields);
            comps.push_back(std::move(cj));
        }
        j["components"] = std::move(comps);
    }
    if (!o.children().empty()) {
        // References are written as paths, so sibling names must be unique.
        for (std::size_t a = 0; a < o.children().size(); ++a)
            for (std::size_t b = a + 1; b < o.children().size(); ++b)
                if (o.children()[a]->name() == o.children()[b]->name())
                    throw SceneError("saveScene(): two children of " + o.path() + " are named \"" + o.children()[a]->name() +
                                     "\"");
        json ch = json::array();
        for (Object* c : o.children()) ch.push_back(objectJson(*c));
        j["children"] = std::move(ch);
    }
    return j;
}

}  // namespace

// Gives the world as JSON text that loadScene() can read. It throws SceneError if equal names
// among roots or siblings would make a path ambiguous.
std::string saveScene(const World& world, std::string_view sceneName, int buildNumber) {
    json doc;
    // For the file's reader: loadScene() takes in "build" but does not look at "scene".
    doc["scene"] = std::string(sceneName);
    doc["build"] = buildNumber;
    json mats = json::array();
    for (auto& m : world.materials()) {
        json mj;
        mj["name"] = m->name();
        Color c = m->color();
        mj["color"] = json::array({floatJson(c.r), floatJson(c.g), floatJson(c.b), floatJson(c.a)});
        if (!m->shader.empty()) mj["shader"] = m->shader;
        if (!m->texture.empty()) mj["texture"] = m->texture;
        if (!m->properties().empty()) {
            json fl = json::object();
            // Properties are held by id in memory and saved by name, the form setFloat() is given
            // on load.
            for (auto& p : m->properties()) fl[Material::propertyName(p.id)] = floatJson(p.value);
            mj["floats"] = std::move(fl);
        }
        mats.push_back(std::move(mj));
    }
    doc["materials"] = std::move(mats);
    json objs = json::array();
    std::vector<std::string> roots;
    // The world lists objects of every depth in one row. Only those without a parent are taken
    // here, since objectJson() brings their descendants along.
    for (auto& o : world.objects())
        if (!o->parent()) {
            for (auto& r : roots)
                if (r == o->name()) throw SceneError("saveScene(): two root objects are named \"" + r + "\"");
            roots.push_back(o->name());
            objs.push_back(objectJson(*o));
        }
    doc["objects"] = std::move(objs);
    // One line: the file is for the app to read (and the smaller to fetch).
    return doc.dump();
}

}  // namespace asterism
