#include "web/driven.hpp"

#include <cmath>

#include "engine/fields.hpp"
#include "names.hpp"
#include "script.hpp"
#include "web/web_host.hpp"

namespace asterism::web {

using skysim::Arg;
using skysim::Command;
using skysim::CompareOp;
using skysim::Expectation;
using skysim::Names;
using skysim::parseInteger;
using skysim::parseNumber;
using skysim::Query;
using skysim::quoteWord;
using skysim::ScriptError;
using skysim::Target;
using skysim::Token;

namespace {

constexpr double kDefaultFrame = 1.0 / 60.0;

[[noreturn]] void fail(const std::string& why) { throw ScriptError(0, why); }

// A query's value as a list of items, compared and printed as skysim does:
// numbers as 32-bit floats, texts quoted when they need it, objects matching
// their name or path.
struct Item {
    enum class Kind { Number, Text, Word, Null, Object } kind = Kind::Null;
    double number = 0;
    bool integer = false;
    std::string text, path;
};

}  // namespace

struct DrivenSession::Result {
    std::vector<Item> items;
    bool quaternion = false, angles = false, list = false;

    static Result number(double x, bool integer = false) {
        Result r;
        r.items.push_back({Item::Kind::Number, x, integer, {}, {}});
        return r;
    }
    static Result text(std::string t) {
        Result r;
        r.items.push_back({Item::Kind::Text, 0, false, std::move(t), {}});
        return r;
    }
    static Result word(std::string w) {
        Result r;
        r.items.push_back({Item::Kind::Word, 0, false, std::move(w), {}});
        return r;
    }
    static Result boolean(bool b) { return word(b ? "true" : "false"); }
    static Result texts(const std::vector<std::string>& lines) {
        Result r;
        r.list = true;
        for (const auto& l : lines) r.items.push_back({Item::Kind::Text, 0, false, l, {}});
        return r;
    }
    static Result vec3(Vec3 v) {
        Result r;
        for (float x : {v.x, v.y, v.z}) r.items.push_back({Item::Kind::Number, x, false, {}, {}});
        return r;
    }
    static Result quat(Quat q) {
        Result r;
        for (float x : {q.x, q.y, q.z, q.w}) r.items.push_back({Item::Kind::Number, x, false, {}, {}});
        r.quaternion = true;
        return r;
    }

    void add(const Value& v) {
        auto num = [&](double x, bool integer) { items.push_back({Item::Kind::Number, x, integer, {}, {}}); };
        switch (v.kind) {
            case Value::Kind::Null: items.push_back({Item::Kind::Null, 0, false, "null", {}}); return;
            case Value::Kind::Bool: items.push_back({Item::Kind::Word, 0, false, v.b ? "true" : "false", {}}); return;
            case Value::Kind::Int: num(double(v.i), true); return;
            case Value::Kind::Float:
            case Value::Kind::Double: num(v.d, false); return;
            case Value::Kind::String: items.push_back({Item::Kind::Text, 0, false, v.s, {}}); return;
            case Value::Kind::Vec2: for (int i = 0; i < 2; ++i) num(v.v[i], false); return;
            case Value::Kind::Vec3: for (int i = 0; i < 3; ++i) num(v.v[i], false); return;
            case Value::Kind::Quat: quaternion = true; [[fallthrough]];
            case Value::Kind::Color: for (int i = 0; i < 4; ++i) num(v.v[i], false); return;
            case Value::Kind::List:
                list = true;
                for (const auto& x : v.list) add(x);
                return;
            case Value::Kind::Object:
            case Value::Kind::Component: {
                Object& o = v.kind == Value::Kind::Object ? *v.object : v.component->object();
                items.push_back({Item::Kind::Object, 0, false, o.name(), o.path()});
                return;
            }
            case Value::Kind::Material: items.push_back({Item::Kind::Word, 0, false, v.material->name(), {}}); return;
        }
    }
    static Result of(const Value& v) {
        Result r;
        r.add(v);
        return r;
    }

    std::string format() const {
        if (items.empty()) return list ? "(empty list)" : "(nothing)";
        std::string s;
        for (const Item& it : items) {
            if (!s.empty()) s += ' ';
            switch (it.kind) {
                case Item::Kind::Number: {
                    Value v = it.integer ? Value::integer(std::int64_t(it.number)) : Value::real(float(it.number));
                    s += formatValue(v);
                    break;
                }
                case Item::Kind::Text:
                case Item::Kind::Word:
                case Item::Kind::Object: s += quoteWord(it.text); break;
                case Item::Kind::Null: s += "null"; break;
            }
        }
        return s;
    }

    bool same(const Item& a, const Token& t, bool near, double tol, bool negate) const {
        switch (a.kind) {
            case Item::Kind::Number: {
                double e = 0;
                if (!parseNumber(t.text, e)) return false;
                double x = negate ? -a.number : a.number;
                if (!near) return float(x) == float(e);
                double d = std::fabs(double(float(x)) - e);
                if (angles) d = std::fmod(d, 360.0), d = std::min(d, 360.0 - d);
                return d <= tol;
            }
            case Item::Kind::Text:
            case Item::Kind::Word: return a.text == t.text;
            case Item::Kind::Null: return !t.quoted && t.text == "null";
            case Item::Kind::Object: return a.text == t.text || a.path == t.text;
        }
        return false;
    }
    bool equals(const std::vector<Token>& want, bool near, double tol) const {
        if (!list && items.size() == 1 && items[0].kind == Item::Kind::Text && want.size() > 1) {
            std::string joined;
            for (const auto& w : want) joined += (joined.empty() ? "" : " ") + w.text;
            return items[0].text == joined;
        }
        auto all = [&](bool negate) {
            if (items.size() != want.size()) return false;
            for (std::size_t i = 0; i < want.size(); ++i)
                if (!same(items[i], want[i], near, tol, negate)) return false;
            return true;
        };
        return all(false) || (near && quaternion && all(true));
    }
    long long count(const std::string& line) const {
        long long n = 0;
        for (const auto& it : items)
            if ((it.kind == Item::Kind::Text || it.kind == Item::Kind::Word) && it.text == line) ++n;
        return n;
    }
    bool check(const Expectation& e) const {
        switch (e.op) {
            case CompareOp::Equal: return equals(e.values, false, 0);
            case CompareOp::Near: return equals(e.values, true, e.tolerance);
            case CompareOp::NotEqual: return !equals(e.values, false, 0);
            case CompareOp::Has: return count(e.values[0].text) > 0;
            case CompareOp::Lacks: return count(e.values[0].text) == 0;
            case CompareOp::Count: return count(e.values[0].text) == e.count;
        }
        return false;
    }
};

World& DrivenSession::world() { return host_.engine().world(); }

void DrivenSession::frame(double dt) {
    if (!host_.runFrame(dt)) fail("the app stopped (" + host_.engine().lastError() + ")");
}

namespace {

Camera& mainCamera(World& w) {
    Camera* c = w.mainCamera();
    if (!c) fail("there is no main camera (a live, enabled Camera on an object tagged MainCamera)");
    return *c;
}

Vec2 screenPosition(World& w, Object& o) {
    Vec3 s = mainCamera(w).worldToScreenPoint(o.position());
    return {s.x, s.y};
}


Value scalarOf(FieldType t, const Arg& w, const std::string& field) {
    if (auto v = scalarFor(t, w, field)) return *v;
    fail(field + " cannot be set from words here (references are set up with skysim)");
}

}  // namespace

Value DrivenSession::invoke(const std::vector<Arg>& args) {
    Names n(world(), aliases_);
    std::size_t first = (!args[0].quoted && args[0].text == "static" && args.size() > 1) ? 1 : 0;
    const std::string& full = args[first].text;
    std::size_t dot = full.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == full.size()) fail("call: expected C.OPERATION, got " + quoteWord(full));
    std::string owner = full.substr(0, dot), opName = full.substr(dot + 1);
    const ClassInfo* cls = first ? nullptr : n.findClass(owner);
    std::vector<FieldType> params;
    std::function<Value(std::span<const Value>)> run;
    if (const StaticFunction* fn = cls ? cls->function(opName) : nullptr) {
        params = fn->params;
        run = fn->call;
    } else {
        Component& comp = n.component(owner, first == 1);
        const OperationInfo* op = comp.info().operation(opName);
        if (!op) fail("call: " + comp.info().name + " has no operation " + quoteWord(opName));
        params = op->params;
        run = [op, &comp](std::span<const Value> a) { return op->call(comp, a); };
    }
    if (args.size() - first - 1 != params.size())
        fail("call: " + full + " takes " + std::to_string(params.size()) + " arguments, got " + std::to_string(args.size() - first - 1));
    std::vector<Value> values;
    for (std::size_t k = 0; k < params.size(); ++k) {
        values.push_back(scalarOf(params[k], args[first + 1 + k], full));
        if (params[k] == FieldType::Float) values.back() = Value::real(float(values.back().d));
    }
    return run(values);
}

void DrivenSession::execute(const Command& c) {
    const std::string& v = c.verb;
    Names n(world(), aliases_);
    auto point = [&](const Arg& a) -> Vec2 {
        if (a.atRef) return screenPosition(world(), n.object(a.text));
        return {float(a.number), float(a.y)};
    };
    auto number = [](const Arg& a) { return float(a.number); };

    if (v == "frame") {
        double dt = c.args.empty() ? kDefaultFrame : c.args[0].number;
        if (dt < 0) fail("frame: DT must be at least 0 seconds");
        frame(dt);
    } else if (v == "frames") {
        double dt = c.args.size() > 1 ? c.args[1].number : kDefaultFrame;
        if (c.args[0].number < 0 || dt < 0) fail("frames: N and DT must be at least 0");
        for (long long i = 0; i < (long long)c.args[0].number; ++i) frame(dt);
    } else if (v == "wait") {
        double s = c.args[0].number, dt = c.args.size() > 1 ? c.args[1].number : kDefaultFrame;
        if (s < 0 || dt <= 0) fail("wait: S must be at least 0 and DT more than 0 seconds");
        auto frames = (long long)std::ceil(s / dt - 1e-9);
        for (long long i = 0; i < frames; ++i) frame(dt);
    } else if (v == "touch") {
        const std::string& what = c.args[0].text;
        int id = int(c.args[1].number);
        bool down = touches_.count(id) != 0;
        InputFeed& in = host_.engine().input();
        if (what == "begin") {
            if (down) fail("touch begin: finger " + std::to_string(id) + " is down already (end or cancel it first)");
            int taps = c.args.size() > 3 ? int(c.args[3].number) : 0;
            in.touchBegin(id, point(c.args[2]), taps);
            touches_.insert(id);
        } else {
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
    } else if (v == "pointer") {
        host_.engine().input().pointer(point(c.args[0]));
    } else if (v == "button") {
        host_.engine().input().button(std::stoi(c.args[0].text), c.args[1].text == "down");
    } else if (v == "axis") {
        Axis a = axisByName(c.args[0].text);
        if (a == Axis::Count) fail("axis: unknown axis " + quoteWord(c.args[0].text));
        host_.engine().input().setAxis(a, number(c.args[1]));
    } else if (v == "gyro") {
        if (c.args[0].text == "none") host_.engine().input().gyroNone();
        else host_.engine().input().gyroAttitude({number(c.args[1]), number(c.args[2]), number(c.args[3]), number(c.args[4])});
    } else if (v == "type" || v == "keys") {
        auto& field = static_cast<InputField&>(n.componentOf(n.resolve(c.args[0].text, c.args[0].isStatic), InputField::staticInfo()));
        // The page's field shows what the script typed, as a user's typing would.
        if (v == "type") {
            field.text = c.args[1].text;
        } else {
            World* before = &world();
            const std::string& text = c.args[1].text;
            for (std::size_t i = 0; i < text.size();) {
                unsigned char b = static_cast<unsigned char>(text[i]);
                std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
                if (&world() != before) fail("keys: the scene changed while typing; the rest of the text has no field");
                field.text.append(text, i, std::min(len, text.size() - i));
                i += len;
                frame(kDefaultFrame);
            }
        }
    } else if (v == "call") {
        invoke(c.args);
    } else if (v == "set") {
        Target f = n.field(c.args[0].text, c.args[0].isStatic);
        FieldType type = f.field->type;
        int wants = type == FieldType::Vec2 ? 2 : type == FieldType::Vec3 ? 3 : (type == FieldType::Quat || type == FieldType::Color) ? 4 : 0;
        Value value;
        if (wants) {
            if (int(c.args.size()) - 1 != wants) fail("set: " + f.name + " takes " + std::to_string(wants) + " numbers");
            std::vector<Value> list;
            for (std::size_t i = 1; i < c.args.size(); ++i) list.push_back(scalarOf(FieldType::Double, c.args[i], f.name));
            value = Value::ofList(std::move(list));
        } else if ((type == FieldType::FloatList || type == FieldType::StringList) && f.index < 0) {
            std::vector<Value> list;
            for (std::size_t i = 1; i < c.args.size(); ++i) list.push_back(scalarOf(type, c.args[i], f.name));
            value = Value::ofList(std::move(list));
        } else {
            if (c.args.size() != 2) fail("set: " + f.name + " takes one value");
            value = scalarOf(type, c.args[1], f.name);
        }
        std::string error;
        if (!writeField(*f.component, *f.field, value, error, f.index)) fail("set: " + f.name + ": " + error);
    } else if (v == "show" || v == "hide") {
        n.object(c.args[0].text, c.args[0].isStatic).setActive(v == "show");
    } else if (v == "enable" || v == "disable") {
        n.component(c.args[0].text, c.args[0].isStatic).setEnabled(v == "enable");
    } else if (v == "place") {
        n.object(c.args[0].text, c.args[0].isStatic).setPosition({number(c.args[1]), number(c.args[2]), number(c.args[3])});
    } else if (v == "turn") {
        n.object(c.args[0].text, c.args[0].isStatic).setLocalEuler({number(c.args[1]), number(c.args[2]), number(c.args[3])});
    } else if (v == "camera") {
        auto& cam = static_cast<Camera&>(n.componentOf(n.resolve(c.args[0].text, c.args[0].isStatic), Camera::staticInfo()));
        if (c.args[1].text == "fov") cam.fieldOfView = number(c.args[2]), cam.orthographic = false;
        else if (c.args[1].text == "ortho") cam.orthographicSize = number(c.args[2]), cam.orthographic = true;
        else cam.orthographic = false;
    } else if (v == "look") {
        Object& target = n.object(c.args[0].text, c.args[0].isStatic);
        Object& cam = mainCamera(world()).object();
        cam.setRotation(lookRotation(target.position() - cam.position(), {0, 1, 0}));
    } else if (v == "load") {
        std::string error;
        touches_.clear();
        if (!host_.engine().load(c.args[0].text, error)) fail("load: " + error);
    } else if (v == "setting") {
        host_.settings().set(c.args[0].text, c.args[1].text);
        host_.engine().applySettings();
    } else if (v == "clearlog") {
        world().clearLog();
    } else if (v == "expect") {
        const Expectation& e = *c.expect;
        Result r = evaluate(e.query);
        if (r.check(e)) {
            ++passed_;
            return;
        }
        ++failed_;
        std::string got = r.format();
        if (e.op == CompareOp::Count) got = std::to_string(r.count(e.values[0].text)) + " in " + got;
        out_ += "run:" + std::to_string(c.line) + ": expected " + e.source + ", got " + got + "\n";
    } else if (v == "print") {
        out_ += "run:" + std::to_string(c.line) + ": " + c.query->source + " = " + evaluate(*c.query).format() + "\n";
    } else {
        fail(v + ": not available in the live app, which runs on its real services and scenes (use skysim)");
    }
}

DrivenSession::Result DrivenSession::evaluate(const Query& q) {
    Names n(world(), aliases_);
    const std::string& k = q.name;
    auto obj = [&]() -> Object& { return n.object(q.args[0].text, q.args[0].isStatic); };
    auto on = [&](const ClassInfo& cls) -> Component& { return n.componentOf(n.resolve(q.args[0].text, q.args[0].isStatic), cls); };
    if (k == "active") return Result::boolean(obj().activeSelf());
    if (k == "enabled") return Result::boolean(n.component(q.args[0].text, q.args[0].isStatic).enabled());
    if (k == "value") {
        Target f = n.field(q.args[0].text, q.args[0].isStatic);
        Result r = Result::of(n.read(f));
        if (f.field->type == FieldType::Quat) r.quaternion = true;
        return r;
    }
    if (k == "fov") return Result::number(static_cast<Camera&>(on(Camera::staticInfo())).fieldOfView);
    if (k == "ortho") return Result::number(static_cast<Camera&>(on(Camera::staticInfo())).orthographicSize);
    if (k == "position") return Result::vec3(obj().position());
    if (k == "localposition") return Result::vec3(obj().localPosition());
    if (k == "rotation") return Result::quat(obj().rotation());
    if (k == "localrotation") return Result::quat(obj().localRotation());
    if (k == "euler" || k == "localeuler") {
        Result r = Result::vec3(k == "euler" ? obj().euler() : obj().localEuler());
        r.angles = true;
        return r;
    }
    if (k == "float" || k == "writes") {
        Material& m = n.material(q.args[0].text, q.args[0].isStatic);
        int id = Material::propertyId(q.args[1].text);
        if (k == "writes") return Result::number(m.writes(id), true);
        if (!m.hasFloat(id)) fail("material " + m.name() + " has no float property " + quoteWord(q.args[1].text));
        return Result::number(m.getFloat(id));
    }
    if (k == "color") return Result::of(Value::color(n.material(q.args[0].text, q.args[0].isStatic).color()));
    if (k == "alpha") return Result::number(n.material(q.args[0].text, q.args[0].isStatic).color().a);
    if (k == "text") return Result::text(controlText(n, q.args[0].text, q.args[0].isStatic));
    if (k == "playing") return Result::boolean(static_cast<AudioSource&>(on(AudioSource::staticInfo())).isPlaying());
    if (k == "plays") return Result::number(static_cast<AudioSource&>(on(AudioSource::staticInfo())).plays(), true);
    if (k == "trigger") return Result::number(static_cast<Animator&>(on(Animator::staticInfo())).triggerCount(q.args[1].text), true);
    if (k == "skymat") return Result::of(Value::ofMaterial(static_cast<Skybox&>(on(Skybox::staticInfo())).material));
    if (k == "screenpos") {
        Vec2 p = screenPosition(world(), obj());
        Result r = Result::number(p.x);
        r.items.push_back({Item::Kind::Number, p.y, false, {}, {}});
        return r;
    }
    if (k == "scene") return Result::number(world().buildNumber(), true);
    if (k == "opened") return Result::texts(host_.opened());
    if (k == "quit") return Result::boolean(world().quitRequested());
    if (k == "log") return Result::texts(world().logLines());
    if (k == "name") return Result::text(obj().name());
    if (k == "tag") return Result::text(obj().tag());
    if (k == "call") return Result::of(invoke(q.args));
    if (k == "held") {
        Component* c = *n.staticSlot(q.args[0].text).slot;
        return c ? Result::text(c->object().name()) : Result::of(Value::null());
    }
    fail(k + ": not available in the live app (use skysim)");
}

int DrivenSession::elementOf(std::string_view name, std::string& error) {
    try {
        Names n(world(), aliases_);
        return host_.dom().elementOf(n.object(name));
    } catch (const std::exception& e) {
        error = e.what();
        return 0;
    }
}

std::string DrivenSession::run(std::string_view script) {
    out_.clear();
    passed_ = failed_ = 0;
    std::vector<ScriptError> errors;
    skysim::Script parsed = skysim::parseScript(script, errors);
    for (const auto& e : errors) out_ += "run:" + std::to_string(e.line()) + ": error: " + e.what() + "\n";
    if (errors.empty()) {
        for (const Command& c : parsed.commands) {
            try {
                execute(c);
            } catch (const std::exception& e) {
                int line = c.line;
                if (auto* se = dynamic_cast<const ScriptError*>(&e); se && se->line()) line = se->line();
                std::string what = e.what();
                if (what.compare(0, c.verb.size(), c.verb) != 0) what = c.verb + ": " + what;
                out_ += "run:" + std::to_string(line) + ": error: " + what + "\n";
                break;
            }
        }
    }
    host_.syncPage();
    out_ += std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed\n";
    return out_;
}

}  // namespace asterism::web
