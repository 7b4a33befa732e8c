/*
 * Runs a parsed sky script against a Host, one command after another, and gathers the result in an
 * Outcome. A handler table maps each verb to a Session method, which resolves its names through
 * names() and then changes the world, the input feed, the cloud or the host's settings. Handlers
 * report trouble by throwing through fail(); run() catches it, adds the command's line and ends
 * the script, whereas an unmet `expect` is only counted. Frames pass only through runFrame, so
 * input fed between two frame commands is there for the next frame. Aliases, held fingers and a
 * world counter live in the Session and are reset or advanced whenever the engine reports a new
 * world.
 */
#include "runner.hpp"

#include <cmath>

#include "engine/fields.hpp"
#include "platform/known_settings.hpp"
#include "wire/encoding.hpp"
#include "sky_commands.hpp"

namespace asterism::skysim {

namespace {

// Step in seconds when a script gives no DT, and the step `keys` takes for each character.
constexpr double kDefaultFrame = 1.0 / 60.0;

[[noreturn]] void fail(const std::string& why) { throw ScriptError(0, why); }

float num(const Arg& a) { return float(a.number); }

// The types whose words are names, looked up by referenceValue, and not literals read by
// scalarFor. Both `bind` and valueFor choose their path by this, so a new reference type must be
// added here, and a list one to isListType as well.
bool isReference(FieldType t) {
    switch (t) {
        case FieldType::ObjectRef:
        case FieldType::ComponentRef:
        case FieldType::MaterialRef:
        case FieldType::ObjectList:
        case FieldType::ComponentList:
        case FieldType::MaterialList: return true;
        default: return false;
    }
}

// Tells only the field's declared type. Whether a command means the whole list or one entry
// depends on Target::index too, which is negative for the whole field.
bool isListType(FieldType t) {
    return t == FieldType::FloatList || t == FieldType::StringList || t == FieldType::ObjectList ||
           t == FieldType::ComponentList || t == FieldType::MaterialList;
}


// For a list, valueFor hands over the list type itself with each entry, so scalarFor has to take
// FloatList and StringList as the type of one entry.
Value scalarOf(FieldType t, const Arg& w, const std::string& field) {
    if (auto v = scalarFor(t, w, field)) return *v;
    fail(field + " cannot be set from one word");
}

}  // namespace

Session::Session(Host& host, std::string fileName, Output& output)
    : host_(host), file_(std::move(fileName)), output_(output), hooked_(host.engine()) {
    // The callback set before is kept, called first on each change, and put back by the
    // destructor. The engine is held in hooked_ so that both steps touch the same one. The lambda
    // captures `this`, so the Session must stay at its address while hooked.
    hostWorldChanged_ = hooked_.onWorldChanged;
    hooked_.onWorldChanged = [this](World& w) {
        if (hostWorldChanged_) hostWorldChanged_(w);
        // Aliases are raw pointers to objects of the world that was left, so they must go with it.
        // Fingers are forgotten too: after a change `touch move 0` fails until finger 0 begins
        // again.
        aliases_.clear();
        touches_.clear();
        // Lets `keys` notice that the world changed under a reference it still holds.
        ++worldGeneration_;
    };
}

// Without this the engine would go on calling a lambda whose Session is gone. Sessions nested on
// one engine must end in reverse order, as each puts back the callback it found.
Session::~Session() { hooked_.onWorldChanged = hostWorldChanged_; }

// Built on first use and shared by all sessions, which works because it holds member pointers and
// no session state. Verbs that share a handler (show/hide, enable/disable, place/turn) are told
// apart there by c.verb.
const std::map<std::string, Session::Handler, std::less<>>& Session::handlers() {
    static const std::map<std::string, Handler, std::less<>> h = {
        {"screen", &Session::screen},
        {"load", &Session::load},
        {"object", &Session::object},
        {"add", &Session::add},
        {"bind", &Session::bind},
        {"set", &Session::set},
        {"show", &Session::showHide},
        {"hide", &Session::showHide},
        {"enable", &Session::enableDisable},
        {"disable", &Session::enableDisable},
        {"name", &Session::rename},
        {"tag", &Session::tag},
        {"collider", &Session::collider},
        {"camera", &Session::camera},
        {"material", &Session::material},
        {"place", &Session::placeTurn},
        {"turn", &Session::placeTurn},
        {"setting", &Session::setting},
        {"account", &Session::account},
        {"appcheck", &Session::appcheck},
        {"look", &Session::look},
        {"frame", &Session::frameCmd},
        {"frames", &Session::frames},
        {"wait", &Session::wait},
        {"touch", &Session::touch},
        {"pointer", &Session::pointer},
        {"button", &Session::button},
        {"axis", &Session::axis},
        {"gyro", &Session::gyro},
        {"clock", &Session::clock},
        {"type", &Session::type},
        {"keys", &Session::keys},
        {"call", &Session::call},
        {"db", &Session::db},
        {"push", &Session::push},
        {"clearlog", &Session::clearlog},
        {"expect", &Session::expect},
        {"print", &Session::print},
    };
    return h;
}

void Session::execute(const Command& c) {
    // `where` is handled ahead of the table and has no entry in it. The place is stored as a
    // setting in any case, but applied at once only if a world is loaded.
    if (c.verb == "where") {
        std::string place = whereSetting(c.args);
        host_.setSetting(std::string(settings::kPlace.name), place);
        if (engine().loaded()) applyPlace(world(), place);
        return;
    }
    auto it = handlers().find(c.verb);
    if (it == handlers().end()) throw ScriptError(c.line, "unknown command " + quoteWord(c.verb));
    (this->*(it->second))(c);
}

// ---- helpers ----

Camera& Session::mainCamera() const {
    // Looked up anew at each use, since a script may disable, retag or replace the camera between
    // commands. The reference should not be kept across a frame.
    Camera* cam = engine().world().mainCamera();
    if (!cam) fail("there is no main camera (a live, enabled Camera on an object tagged MainCamera)");
    return *cam;
}

// Starts from the world's seenPosition, not from position(), and drops the depth.
Vec2 Session::screenPosition(Object& o) const {
    Vec3 s = mainCamera().worldToScreenPoint(engine().world().seenPosition(o));
    return {s.x, s.y};
}

Vec2 Session::point(const Arg& a) const {
    if (a.atRef) {
        // Names of the sky come first, so an object with the same name as a sky point is not
        // reached through this form.
        if (std::optional<Vec3> p = skyPoint(engine().world(), a.text)) {
            Vec3 s = mainCamera().worldToScreenPoint(*p);
            return {s.x, s.y};
        }
        return screenPosition(names().object(a.text));
    }
    return {float(a.number), float(a.y)};
}

InputField& Session::inputField(const Arg& a) const {
    Names n = names();
    // The static cast relies on componentOf returning a component of exactly the class asked for
    // or one derived from it; the two helpers below rest on the same rule.
    return static_cast<InputField&>(n.componentOf(n.resolve(a.text, a.isStatic), InputField::staticInfo()));
}

Camera& Session::cameraOn(const Arg& a) const {
    Names n = names();
    return static_cast<Camera&>(n.componentOf(n.resolve(a.text, a.isStatic), Camera::staticInfo()));
}

AudioSource& Session::audioOn(const Arg& a) const {
    Names n = names();
    return static_cast<AudioSource&>(n.componentOf(n.resolve(a.text, a.isStatic), AudioSource::staticInfo()));
}

// A frame the host could not run becomes a script error, so loops of frames stop at the first one
// that fails.
void Session::runFrame(double dt) {
    std::string why;
    if (!host_.frame(dt, why)) fail(why);
}

Value Session::referenceValue(const Arg& a) {
    // Only the bare word is the null reference; a quoted "null" is looked up as a name.
    if (!a.quoted && !a.isStatic && a.text == "null") return Value::null();
    Names n = names();
    Target t = n.resolve(a.text, a.isStatic);
    switch (t.kind) {
        case Target::Kind::Object: return Value::ofObject(t.object);
        case Target::Kind::Component: return Value::ofComponent(t.component);
        case Target::Kind::Material: return Value::ofMaterial(t.material);
        case Target::Kind::Null: return Value::null();
        // Naming a field means what it holds now: the reference is read once, and later changes of
        // that field do not follow. A field holding null passes null on, while one holding a
        // number, say, is refused.
        case Target::Kind::Field: {
            Value v = n.read(t);
            if (v.kind == Value::Kind::Object || v.kind == Value::Kind::Component || v.kind == Value::Kind::Material ||
                v.kind == Value::Kind::Null)
                return v;
            fail(a.text + " holds a " + std::string(fieldTypeName(t.field->type)) + ", not an object, component or material");
        }
    }
    fail(a.text + " names nothing that can be bound");
}

// Turns the words from `first` on into one value for the field f. For `set` the field's name is
// word 0 and first is 1, so a Vec3 with three numbers has 4 words and n = 3. `first` must not
// exceed words.size(), as the difference is unsigned.
Value Session::valueFor(const Target& f, const std::vector<Arg>& words, std::size_t first) {
    FieldType type = f.field->type;
    std::size_t n = words.size() - first;
    const std::string& name = f.name;
    if (type == FieldType::Touch) fail(name + " is a touch record; it cannot be set");
    bool entry = f.index >= 0;
    if (isReference(type)) {
        // An entry of a list takes one name, just like a plain reference field; only a list named
        // without an index takes any number of names.
        if (entry || !isListType(type)) {
            if (n != 1) fail(name + " holds one reference: expected one name, got " + std::to_string(n) + " words");
            return referenceValue(words[first]);
        }
        // No words at all give an empty list, which is how a whole list is emptied.
        std::vector<Value> list;
        for (std::size_t i = first; i < words.size(); ++i) list.push_back(referenceValue(words[i]));
        return Value::ofList(std::move(list));
    }
    int wants = 0;
    switch (type) {
        case FieldType::Vec2: wants = 2; break;
        case FieldType::Vec3: wants = 3; break;
        case FieldType::Quat:
        case FieldType::Color: wants = 4; break;
        default: break;
    }
    // Vectors, quaternions and colours travel as a list of numbers in the order written, and the
    // count must match exactly: nothing is filled in or dropped.
    if (wants) {
        if (int(n) != wants)
            fail(name + " is a " + fieldTypeName(type) + ": expected " + std::to_string(wants) + " numbers, got " +
                 std::to_string(n) + " words");
        std::vector<Value> list;
        for (std::size_t i = first; i < words.size(); ++i) {
            double d = 0;
            if (!parseNumber(words[i].text, d))
                fail(name + " is a " + std::string(fieldTypeName(type)) + ": " + quoteWord(words[i].text) + " is not a number");
            list.push_back(Value::real64(d));
        }
        return Value::ofList(std::move(list));
    }
    // The whole list is replaced, not added to. With an index the code falls through to the single
    // value below.
    if (isListType(type) && !entry) {
        std::vector<Value> list;
        for (std::size_t i = first; i < words.size(); ++i) list.push_back(scalarOf(type, words[i], name));
        return Value::ofList(std::move(list));
    }
    if (n != 1)
        fail(name + " is a " + std::string(fieldTypeName(type)) + ": expected one value, got " + std::to_string(n) +
             " words (quote a text that holds blanks)");
    return scalarOf(type, words[first], name);
}

// ---- set-up ----

void Session::screen(const Command& c) {
    // The fraction is cut off before the test, so a width of 0.5 becomes 0 and is refused.
    int w = int(c.args[0].number), h = int(c.args[1].number);
    if (w <= 0 || h <= 0) fail("screen: W and H must be at least 1 pixel, got " + c.args[0].text + " " + c.args[1].text);
    engine().setScreen(w, h);
}

void Session::load(const Command& c) {
    std::string error;
    if (!engine().load(c.args[0].text, error)) fail("load: " + error);
}

void Session::object(const Command& c) {
    const std::string& full = c.args[0].text;
    Object* parent = nullptr;
    std::string name = full;
    // Only the last slash splits: `A/B/C` makes C under the object found as `A/B`. The parent is
    // looked up, not created, and so has to be there already. A path ending in a slash leaves an
    // empty name, refused below.
    if (auto slash = full.rfind('/'); slash != std::string::npos) {
        parent = &names().object(full.substr(0, slash));
        name = full.substr(slash + 1);
    }
    if (name.empty()) fail("object: the name is empty");
    World& w = world();
    Object& o = w.createObject(name, parent);
    // The position is set only when all three coordinates follow the name; otherwise the object
    // stays where createObject put it.
    if (c.args.size() == 4) o.setPosition({num(c.args[1]), num(c.args[2]), num(c.args[3])});
}

void Session::add(const Command& c) {
    Names n = names();
    Object& o = n.object(c.args[0].text, c.args[0].isStatic);
    const std::string& kind = c.args[1].text;
    const ClassInfo* cls = n.findClass(kind);
    if (!cls)
        fail("add: no class named " + quoteWord(kind) +
             " (engine kinds: Camera, Audio, Animation, Animator, Label, InputField, Button, Collider, Skybox, ...)");
    // A class can be known by name and still have no maker; the test must come before addComponent
    // is given the class.
    if (!cls->make) fail("add: class " + cls->name + " cannot be put on an object");
    world().addComponent(o, *cls);
}

void Session::bind(const Command& c) {
    Names n = names();
    Target f = n.field(c.args[0].text, c.args[0].isStatic);
    if (!isReference(f.field->type))
        fail("bind: " + f.name + " is a " + fieldTypeName(f.field->type) + " field, not a reference (use set)");
    // An index makes the target a single entry, which is allowed; the whole list is left to `set`,
    // because `bind` takes just one name.
    if (isListType(f.field->type) && f.index < 0)
        fail("bind: " + f.name + " is a list; bind one entry (" + f.name + "[0]) or set the whole list");
    Value v = referenceValue(c.args[1]);
    std::string error;
    // Whether the object or component fits the field's class is left to writeField, whose reason
    // ends up in the message.
    if (!writeField(*f.component, *f.field, v, error, f.index)) fail("bind: " + f.name + ": " + error);
}

void Session::set(const Command& c) {
    Names n = names();
    Target f = n.field(c.args[0].text, c.args[0].isStatic);
    // Counts and number formats are checked here, before writeField, so a command with a wrong
    // word leaves the field as it was.
    Value v = valueFor(f, c.args, 1);
    std::string error;
    if (!writeField(*f.component, *f.field, v, error, f.index)) fail("set: " + f.name + ": " + error);
}

void Session::showHide(const Command& c) { names().object(c.args[0].text, c.args[0].isStatic).setActive(c.verb == "show"); }

void Session::enableDisable(const Command& c) {
    names().component(c.args[0].text, c.args[0].isStatic).setEnabled(c.verb == "enable");
}

void Session::rename(const Command& c) {
    Object& o = names().object(c.args[0].text, c.args[0].isStatic);
    const std::string& to = c.args[1].text;
    // The slash separates the steps of a scene path, so a name holding one could not be told from
    // a path.
    if (to.empty() || to.find('/') != std::string::npos) fail("name: object names must be non-empty and hold no '/'");
    // Has to run before setName, while name() still gives the old name. Renaming A to B records A;
    // renaming back to A records B, and the erase below drops A again. A rename to the same name
    // records nothing.
    if (o.name() != to) aliases_[o.name()] = &o;
    // The new name is the object's own again, not an alias of it.
    aliases_.erase(to);
    o.setName(to);
}

void Session::tag(const Command& c) { names().object(c.args[0].text, c.args[0].isStatic).setTag(c.args[1].text); }

void Session::collider(const Command& c) {
    Object& o = names().object(c.args[0].text, c.args[0].isStatic);
    // An existing collider is reshaped, so repeating the command does not pile up several on one
    // object. A size of 0 is accepted.
    Collider* col = o.get<Collider>();
    if (!col) col = &world().add<Collider>(o);
    if (c.args[1].text == "sphere") {
        if (c.args[2].number < 0) fail("collider: the radius must be at least 0, got " + c.args[2].text);
        col->shape = Collider::Shape::Sphere;
        col->radius = num(c.args[2]);
    } else {
        // Words 2 to 4 are the box sizes. All are checked before the shape or size is written, so
        // a refused box does not leave half of the new values.
        for (int i = 2; i < 5; ++i)
            if (c.args[std::size_t(i)].number < 0)
                fail("collider: box sizes must be at least 0, got " + c.args[std::size_t(i)].text);
        col->shape = Collider::Shape::Box;
        col->size = {num(c.args[2]), num(c.args[3]), num(c.args[4])};
    }
}

void Session::camera(const Command& c) {
    Camera& cam = cameraOn(c.args[0]);
    const std::string& what = c.args[1].text;
    // Sets the angle only: a camera that is orthographic stays so until the last branch turns it
    // back. Both ends are excluded, so 0 and 180 are refused.
    if (what == "fov") {
        if (c.args[2].number <= 0 || c.args[2].number >= 180)
            fail("camera: fov must lie between 0 and 180 degrees, got " + c.args[2].text);
        cam.fieldOfView = num(c.args[2]);
    } else if (what == "ortho") {
        if (c.args[2].number <= 0) fail("camera: ortho SIZE must be more than 0, got " + c.args[2].text);
        cam.orthographic = true;
        cam.orthographicSize = num(c.args[2]);
    } else {
        // Any other word means perspective; the orthographic size is kept for a later switch.
        cam.orthographic = false;
    }
}

void Session::material(const Command& c) {
    Material& m = world().createMaterial(c.args[0].text);
    // White unless all four components were given with the name.
    Color col{1, 1, 1, 1};
    if (c.args.size() == 5) col = {num(c.args[1]), num(c.args[2]), num(c.args[3]), num(c.args[4])};
    m.setColor(col);
}

void Session::placeTurn(const Command& c) {
    Object& o = names().object(c.args[0].text, c.args[0].isStatic);
    Vec3 v{num(c.args[1]), num(c.args[2]), num(c.args[3])};
    // The two are not symmetrical: `place` goes through setPosition, `turn` through setLocalEuler,
    // which is relative to the parent.
    if (c.verb == "place") o.setPosition(v);
    else o.setLocalEuler(v);
}

void Session::setting(const Command& c) {
    const std::string& name = c.args[0].text;
    const std::string& value = c.args[1].text;
    const settings::Known* known = nullptr;
    std::string names;
    // One pass both finds the setting and collects the names for the message, hence no early exit.
    for (const settings::Known& s : settings::kScriptSettings) {
        if (name == s.name) known = &s;
        names += (names.empty() ? "" : ", ") + std::string(s.name);
    }
    if (!known) fail("setting: unknown setting " + quoteWord(name) + " (known: " + names + ")");
    double d = 0;
    // parseNumber comes first, so d is compared only once it holds a parsed value. The setting is
    // then stored as the text given, not as the number.
    if (known->positiveNumber && (!parseNumber(value, d) || d <= 0))
        fail("setting: " + name + " (" + std::string(known->meaning) + ") must be a number above 0, got " + quoteWord(value));
    host_.setSetting(name, value);
}

// ---- the in-process cloud (the same backend state for the whole script) ----

void Session::account(const Command& c) {
    // Kept as the real setting keeps it: name, salt and hash, never the password.
    host_.cloud().setAccount(c.args[0].text, c.args[1].text);
}

void Session::appcheck(const Command& c) {
    host_.cloud().setAppCheck(c.args[0].text == "ok" ? cloud::DependencyStatus::Available : cloud::DependencyStatus::Missing);
}

void Session::db(const Command& c) {
    const std::string& path = c.args[1].text;
    // The cloud reports what it refuses as invalid_argument; it is turned into a script error that
    // names the operation.
    try {
        if (c.args[0].text == "set") host_.cloud().set(path, c.args[2].text);
        else host_.cloud().remove(path);
    } catch (const std::invalid_argument& e) {
        fail("db " + c.args[0].text + ": " + e.what());
    }
}

void Session::push(const Command& c) {
    if (c.args[0].text == "token") host_.cloud().deliverToken(c.args[1].text);
    else host_.cloud().deliverMessage(c.args[1].text);
}

Result Session::analyticsQuery() { return Result::boolean(host_.cloud().analyticsCollectionEnabled()); }

Result Session::drawnQuery(const Query& q) {
    // What the last frame drew (the engine keeps its list until the next
    // frame); nothing before the first frame of a world.
    const DrawList& list = host_.engine().drawList();
    // After a scene change the list may still belong to the world before, with items that point
    // into it. Such a list is treated as nothing drawn, and its items are not read.
    bool current = list.world() == &world();
    if (!q.args.empty() && q.args[0].kind == Arg::Kind::Keyword && q.args[0].text == "count")
        return Result::number(current ? double(list.items().size()) : 0.0, Value::Kind::Int);
    if (!q.args.empty() && q.args[0].kind == Arg::Kind::Keyword && q.args[0].text == "highlighted") {
        // The objects whose line sets were drawn picked out, in drawing order.
        Result r;
        if (current)
            for (const DrawItem& it : list.items()) {
                // The kind must be tested first: the cast to LineSet is valid only for items of
                // kind Lines.
                if (it.kind != DrawKind::Lines || !static_cast<const LineSet*>(it.source)->highlight) continue;
                const Object& owner = it.source->object();
                // One object may own several drawn items, so a path already in the result is
                // skipped. The order stays that of the first appearance.
                bool seen = false;
                for (const Item& x : r.items) seen = seen || x.path == owner.path();
                if (seen) continue;
                Item item;
                item.kind = Item::Kind::Object;
                item.text = owner.name();
                item.path = owner.path();
                r.items.push_back(std::move(item));
            }
        // No match is the word `false` and not an empty list, so a script can expect it like any
        // other word. The object form below does the same.
        return r.items.empty() ? Result::boolean(false) : r;
    }
    // The remaining form lists the cameras that drew the object. The name is resolved even when
    // nothing is drawn, so a misspelt name is an error and not `false`.
    Object& o = names().object(q.args[0].text, q.args[0].isStatic);
    Result r;
    if (current)
        for (const DrawCamera& c : list.cameras())
            for (const DrawItem& it : list.itemsOf(c))
                if (DrawList::drawsWithin(it, o)) {
                    Item cam;
                    cam.kind = Item::Kind::Object;
                    cam.text = c.camera->object().name();
                    cam.path = c.camera->object().path();
                    r.items.push_back(std::move(cam));
                    // One item is enough; going on would list the same camera again for each
                    // further part of the object.
                    break;
                }
    return r.items.empty() ? Result::boolean(false) : r;
}

Result Session::dbQuery(const std::string& path) {
    nlohmann::json v;
    try {
        v = host_.cloud().get(path);
    } catch (const std::invalid_argument& e) {
        fail(std::string("db: ") + e.what());
    }
    // A path with no value gives the null item, distinct from an empty text.
    if (v.is_null()) return resultOf(Value::null());
    // A leaf is its string; an inner node its compact JSON.
    return Result::text(v.is_string() ? v.get<std::string>() : v.dump());
}

void Session::look(const Command& c) {
    // A name marked static is never tried as a sky point. The others are, and fall back to an
    // object when the sky has no such name.
    std::optional<Vec3> at = c.args[0].isStatic ? std::nullopt : skyPoint(world(), c.args[0].text);
    if (!at) at = names().object(c.args[0].text, c.args[0].isStatic).position();
    Object& cam = mainCamera().object();
    // The view direction runs from the camera to the target, with +Y as up; only the rotation
    // changes.
    cam.setRotation(lookRotation(*at - cam.position(), {0, 1, 0}));
}

// ---- time and input ----

namespace {

// Times past this (a day) are refused: the clock and the frame time would
// overflow or lose their precision long before such a frame was useful.
constexpr double kMaxSeconds = 86400;

void checkSeconds(const char* verb, const char* what, const Arg& a) {
    // Written as a negated `<=` so that a NaN, for which each comparison is false, is refused too.
    if (!(a.number <= kMaxSeconds))
        fail(std::string(verb) + ": " + what + " must be at most " + std::to_string(int(kMaxSeconds)) + " seconds (a day), got " +
             a.text);
}

}  // namespace

void Session::frameCmd(const Command& c) {
    // The default is positive, so the messages that read args[0] are reached only when DT was
    // given. A DT of 0 is allowed and runs a frame in which no time passes.
    double dt = c.args.empty() ? kDefaultFrame : c.args[0].number;
    if (dt < 0) fail("frame: DT must be at least 0 seconds, got " + c.args[0].text);
    if (!c.args.empty()) checkSeconds("frame", "DT", c.args[0]);
    runFrame(dt);
}

void Session::frames(const Command& c) {
    double dt = c.args.size() > 1 ? c.args[1].number : kDefaultFrame;
    if (c.args[0].number < 0) fail("frames: N must be at least 0, got " + c.args[0].text);
    if (dt < 0) fail("frames: DT must be at least 0 seconds, got " + c.args[1].text);
    if (c.args.size() > 1) checkSeconds("frames", "DT", c.args[1]);
    // N is cut to a whole number: 2.9 runs two frames, 0.5 none.
    for (long long i = 0; i < (long long)c.args[0].number; ++i) runFrame(dt);
}

void Session::wait(const Command& c) {
    double s = c.args[0].number;
    double dt = c.args.size() > 1 ? c.args[1].number : kDefaultFrame;
    if (s < 0) fail("wait: S must be at least 0 seconds, got " + c.args[0].text);
    // Zero is refused here, unlike in `frame`, because S is divided by DT below.
    if (dt <= 0) fail("wait: DT must be more than 0 seconds, got " + c.args[1].text);
    checkSeconds("wait", "S", c.args[0]);
    if (c.args.size() > 1) checkSeconds("wait", "DT", c.args[1]);
    // Counted in whole frames so that the time summed from dt does not drift.
    auto n = (long long)std::ceil(s / dt - 1e-9);
    for (long long i = 0; i < n; ++i) runFrame(dt);
}

// touches_ holds the ids of the fingers that are down: `begin` needs the id absent and adds it,
// the other words need it present, and `end` and `cancel` remove it. A script error thus appears
// here before the input feed sees an impossible sequence.
void Session::touch(const Command& c) {
    const std::string& what = c.args[0].text;
    // Range-checked as long long before it is narrowed to int.
    long long idLong = (long long)c.args[1].number;
    if (idLong < 0 || idLong > 1000000) fail("touch: ID must be a whole number from 0 to 1000000, got " + c.args[1].text);
    int id = int(idLong);
    bool down = touches_.count(id) != 0;
    InputFeed& in = engine().input();
    if (what == "begin") {
        if (down) fail("touch begin: finger " + std::to_string(id) + " is down already (end or cancel it first)");
        if (int(touches_.size()) >= Input::kMaxTouches)
            fail("touch begin: " + std::to_string(Input::kMaxTouches) +
                 " fingers are down already, the most the platform tracks");
        // 0 is passed on when the script gives no tap count; a count that is given must be at
        // least 1.
        int taps = 0;
        if (c.args.size() > 3) {
            if (c.args[3].number < 1) fail("touch begin: taps= must be at least 1, got " + c.args[3].text);
            taps = int(c.args[3].number);
        }
        // point() can fail, for instance on an unknown name or a missing camera. As the id is
        // recorded only afterwards, the finger then still counts as up.
        in.touchBegin(id, point(c.args[2]), taps);
        touches_.insert(id);
        return;
    }
    if (!down) fail("touch " + what + ": finger " + std::to_string(id) + " is not down (touch begin it first)");
    if (what == "move") in.touchMove(id, point(c.args[2]));
    else if (what == "stay") in.touchStay(id);
    else if (what == "end") {
        if (c.args.size() > 2) in.touchEnd(id, point(c.args[2]));
        else in.touchEnd(id);
        touches_.erase(id);
    } else {
        in.touchCancel(id);
        touches_.erase(id);
    }
}

void Session::pointer(const Command& c) { engine().input().pointer(point(c.args[0])); }

void Session::button(const Command& c) { engine().input().button(std::stoi(c.args[0].text), c.args[1].text == "down"); }

void Session::axis(const Command& c) {
    Axis a = axisByName(c.args[0].text);
    // axisByName answers Axis::Count for an unknown name. The loop that lists the names needs the
    // enumerators to run from 0 without gaps, with Count last.
    if (a == Axis::Count) {
        std::string known;
        for (int i = 0; i < int(Axis::Count); ++i)
            known += (known.empty() ? "\"" : ", \"") + std::string(axisName(Axis(i))) + "\"";
        fail("axis: unknown axis " + quoteWord(c.args[0].text) + " (known: " + known + ")");
    }
    engine().input().setAxis(a, num(c.args[1]));
}

void Session::gyro(const Command& c) {
    if (c.args[0].text == "none") {
        engine().input().gyroNone();
        return;
    }
    Quat q{num(c.args[1]), num(c.args[2]), num(c.args[3]), num(c.args[4])};
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The tolerance admits rounded input but does not normalise it: 0.7071 0 0 0.7071 has length
    // 0.99999 and passes, 0.7 0 0 0.7 has 0.98995 and is refused.
    if (std::fabs(len - 1) > 1e-3f) fail("gyro: the attitude must be a unit quaternion, its length is " + std::to_string(len));
    engine().input().gyroAttitude(q);
}

void Session::clock(const Command& c) { host_.clock().set(clockFromText(c.args[0].text)); }

// Replaces the whole text at once and runs no frame, whereas `keys` appends to it and runs one per
// character.
void Session::type(const Command& c) { inputField(c.args[0]).text = c.args[1].text; }

void Session::keys(const Command& c) {
    InputField& field = inputField(c.args[0]);
    // Each frame may change which world is current (a scene load); the field
    // is looked up once, as typing goes to one field.
    const std::string& text = c.args[1].text;
    const std::uint64_t generation = worldGeneration_;
    for (std::size_t i = 0; i < text.size();) {
        // Takes a whole UTF-8 character, so a frame never sees half of one: "aé" is three bytes
        // but two frames. The min keeps a sequence cut short within the text, and the loop
        // advances only if the length is at least 1.
        std::size_t n = std::min(wire::utf8LeadLength(static_cast<unsigned char>(text[i])), text.size() - i);
        // Must come before the append, as the field belongs to the world at the start and may be
        // gone. A change caused by the last character is no error, since nothing is left to type.
        if (worldGeneration_ != generation) fail("keys: the scene changed while typing; the rest of the text has no field");
        field.text.append(text, i, n);
        i += n;
        runFrame(kDefaultFrame);
    }
}

void Session::call(const Command& c) { invoke(c.args); }

// Finds what to run in one of two places, a static function of a class or an operation of a live
// component, then converts the words by its parameter types and runs it. `call` drops the returned
// value.
Value Session::invoke(const std::vector<Arg>& args) {
    std::size_t first = 0;
    bool isStatic = false;
    // The bare word is a marker only if something follows it; alone or quoted it is taken as the
    // name itself.
    if (!args[0].quoted && args[0].text == "static" && args.size() > 1) {
        isStatic = true;
        first = 1;
    }
    const std::string& full = args[first].text;
    // The last dot splits, so `A.B.Run` is the operation Run of `A.B`. Names such as `.Run` and
    // `A.` are refused below.
    std::size_t dot = full.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == full.size())
        fail("call: expected C.OPERATION (a component and one of its operations), got " + quoteWord(full));
    std::string owner = full.substr(0, dot), opName = full.substr(dot + 1);
    Names n = names();
    std::vector<FieldType> params;
    std::function<Value(std::span<const Value>)> run;
    std::string label;
    // Static functions win over components. If the owner is no class, or its class lacks the
    // function, it is looked up as a component; the `static` marker goes straight to that.
    const ClassInfo* cls = isStatic ? nullptr : n.findClass(owner);
    if (const StaticFunction* fn = cls ? cls->function(opName) : nullptr) {
        params = fn->params;
        run = fn->call;
        label = cls->name + "." + opName;
    } else {
        Component& comp = n.component(owner, isStatic);
        const OperationInfo* op = comp.info().operation(opName);
        if (!op) {
            std::string kinds = comp.info().field(opName) ? " (" + opName + " is a field: use set or value)" : "";
            fail("call: " + comp.info().name + " has no operation " + quoteWord(opName) + kinds);
        }
        params = op->params;
        // Holds references into the component, which is sound only because run is used before this
        // function returns.
        run = [op, &comp](std::span<const Value> a) { return op->call(comp, a); };
        label = comp.info().name + "." + opName;
    }
    std::vector<Word> words;
    for (std::size_t i = first + 1; i < args.size(); ++i) words.push_back({args[i].text, args[i].quoted});
    std::vector<Value> values;
    std::string why;
    // A reason that begins with "takes " continues the label as a sentence; any other is set off
    // by a colon.
    if (!argumentsFromWords(params, words, values, why))
        fail("call: " + label + (why.rfind("takes ", 0) == 0 ? " " : ": ") + why);
    return run(values);
}

// There are two logs, the host's and the world's; clearing one alone would leave old lines in the
// other.
void Session::clearlog(const Command&) {
    host_.log().clear();
    world().clearLog();
}

// A failed check is counted and printed, and the script goes on. A query that cannot be evaluated
// throws instead and ends the script.
void Session::expect(const Command& c) {
    const Expectation& e = *c.expect;
    Result r = evaluate(e.query);
    if (check(r, e)) {
        ++outcome.passed;
        return;
    }
    ++outcome.failed;
    std::string got = formatResult(r);
    // For a count the bare list would not show the number compared, so it is counted again: A, B,
    // A against A prints "2 in" and then the list.
    if (e.op == CompareOp::Count) {
        long long k = 0;
        for (const auto& it : r.items) k += it.text == e.values[0].text;
        got = std::to_string(k) + " in " + got;
    }
    if (output_.out) output_.out(file_ + ":" + std::to_string(c.line) + ": expected " + e.source + ", got " + got);
}

void Session::print(const Command& c) {
    Result r = evaluate(*c.query);
    if (output_.out) output_.out(file_ + ":" + std::to_string(c.line) + ": " + c.query->source + " = " + formatResult(r));
}

// ---- the whole script ----

namespace {

// What the commands and queries a host may lack need; the rest need only the
// engine.
struct Requirement {
    const char* word;
    // Commands and queries are separate name spaces: `db` is both, so the word alone does not pick
    // a row.
    bool query;
    Need need;
};
constexpr Requirement kRequirements[] = {
    {"screen", false, Need::Screen},  {"clock", false, Need::Clock},    {"account", false, Need::Cloud},
    {"appcheck", false, Need::Cloud}, {"db", false, Need::Cloud},       {"push", false, Need::Cloud},
    {"db", true, Need::Cloud},        {"analytics", true, Need::Cloud},
};

Need needOf(std::string_view word, bool query) {
    for (const auto& r : kRequirements)
        if (r.query == query && word == r.word) return r.need;
    // A word without a row needs nothing special, so refusal() lets it through on any host.
    return Need::None;
}

}  // namespace

// Gives the reason why the host cannot run the command, or an empty string if it can. `expect` and
// `print` are judged by the query they carry and not by their verb: an `expect` on `db` needs the
// cloud.
std::string Session::refusal(const Command& c) const {
    const Query* q = c.expect ? &c.expect->query : c.query ? &*c.query : nullptr;
    std::string word = q ? q->name : c.verb;
    Need need = q ? needOf(q->name, true) : needOf(c.verb, false);
    if (need == Need::None || host_.has(need)) return {};
    return word + ": not available in " + std::string(host_.name()) + ", because it " + std::string(host_.lacks(need));
}

// Only prints; callers must set outcome.error themselves.
void Session::error(int line, const std::string& what) {
    if (output_.err) output_.err(file_ + ":" + std::to_string(line) + ": " + output_.errorMark + what);
}

// Works in two passes. Parsing and host needs are checked for the whole script first, so an error
// in its last line means no command has run. Only then are the commands executed, up to the first
// error.
void Session::run(std::string_view text) {
    std::vector<ScriptError> errors;
    Script script = parseScript(text, errors);
    for (const auto& e : errors) error(e.line(), e.what());
    for (const Command& c : script.commands)
        if (std::string why = refusal(c); !why.empty()) errors.emplace_back(c.line, why), error(c.line, why);
    if (!errors.empty()) {
        outcome.error = true;
        return;
    }
    for (const Command& c : script.commands) {
        try {
            execute(c);
        } catch (const ScriptError& e) {
            // The verb must be followed by a colon or a blank to count as a prefix: for the verb
            // `frame`, a message starting "frames:" does not.
            std::string what = e.what();
            // Messages from name lookups do not carry the command yet.
            bool prefixed = what.size() > c.verb.size() && what.compare(0, c.verb.size(), c.verb) == 0 &&
                            (what[c.verb.size()] == ':' || what[c.verb.size()] == ' ');
            if (!prefixed) what = c.verb + ": " + what;
            // A line of 0, as fail() sets it, gives way to the line of the command.
            error(e.line() ? e.line() : c.line, what);
            outcome.error = true;
            break;
        } catch (const std::exception& e) {
            error(c.line, c.verb + ": " + e.what());
            outcome.error = true;
            break;
        }
    }
    // Reached after a command failed as well, but not when the script was turned down before its
    // first command.
    host_.settle();
}

// The Session lasts for this one script, while changes to the host outlive it. The outcome is
// copied out before the destructor restores the world callback.
Outcome runScript(Host& host, std::string_view fileName, std::string_view text, Output& output) {
    Session s(host, std::string(fileName), output);
    s.run(text);
    return s.outcome;
}

namespace {

// Keeps a reference to the Output, which must outlive it, and calls output.log without testing it,
// so it may be used only when log is set.
struct LogEcho : LogSink {
    explicit LogEcho(Output& o) : output(o) {}
    Output& output;
    void line(std::string_view text) override { output.log(text); }
};

}  // namespace

Outcome runScript(const Registry& registry, SceneLibrary& scenes, std::string_view fileName, std::string_view text,
                  Output& output) {
    // Declared before the host so that it is destroyed after it, as the host holds a pointer to
    // it. Without a log callback the host gets no sink at all.
    LogEcho echo(output);
    LocalHost host(registry, scenes, output.log ? &echo : nullptr);
    return runScript(host, fileName, text, output);
}

}  // namespace asterism::skysim
