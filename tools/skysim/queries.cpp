/*
 * Answers the queries a script can ask about a running session and checks the answers against what
 * the script expects. Session::evaluate looks the query up by name, gets at the world through
 * Names, and packs the answer into a Result, a flat row of items. check then compares that row
 * with the expected words one by one, and formatResult prints it. The list, angles and quaternion
 * flags on a Result are set when it is built and change how it is compared or printed, so a new
 * query must set those that fit.
 */
#include "queries.hpp"

#include <cmath>

#include "engine/fields.hpp"
#include "platform/object.hpp"
#include "platform/kinds.hpp"

namespace asterism::skysim {

namespace {

// Appends to r rather than replacing it, so a list is handled by recursion and its entries land in
// one flat row. A list of two Vec3 values gives six numbers, and the script has to write all six.
void addItems(const Value& v, Result& r) {
    auto num = [&](double x, Value::Kind k) { r.items.push_back(Item::ofNumber(x, k)); };
    switch (v.kind) {
        case Value::Kind::Null: r.items.push_back(Item::of(Item::Kind::Null, "null")); return;
        case Value::Kind::Bool: r.items.push_back(Item::of(Item::Kind::Word, v.b ? "true" : "false")); return;
        // Integers travel as doubles, which hold them exactly up to 2^53 in size. The kind is kept
        // beside the number so that it still prints as an integer.
        case Value::Kind::Int: num(double(v.i), Value::Kind::Int); return;
        case Value::Kind::Float: num(v.d, Value::Kind::Float); return;
        case Value::Kind::Double: num(v.d, Value::Kind::Double); return;
        case Value::Kind::String: r.items.push_back(Item::of(Item::Kind::Text, v.s)); return;
        case Value::Kind::Vec2:
            for (int i = 0; i < 2; ++i) num(v.v[i], Value::Kind::Float);
            return;
        case Value::Kind::Vec3:
            for (int i = 0; i < 3; ++i) num(v.v[i], Value::Kind::Float);
            return;
        // Sets the flag, then shares the four-number loop with Color. The flag is what lets a near
        // comparison accept the negated quaternion.
        case Value::Kind::Quat: r.quaternion = true; [[fallthrough]];
        case Value::Kind::Color:
            for (int i = 0; i < 4; ++i) num(v.v[i], Value::Kind::Float);
            return;
        case Value::Kind::List:
            // Set even when there are no entries, so an empty list can be told from a result with
            // nothing in it.
            r.list = true;
            for (const auto& x : v.list) addItems(x, r);
            return;
        case Value::Kind::Object:
        case Value::Kind::Component: {
            // The pointers are used without a test, so an absent object must arrive as Kind::Null.
            Object& o = v.kind == Value::Kind::Object ? *v.object : v.component->object();
            Item it = Item::of(Item::Kind::Object, o.name());
            it.path = o.path();
            // cls stays empty for a plain object; formatItem and sameItem use that to tell an
            // object from a component.
            if (v.kind == Value::Kind::Component) it.cls = v.component->info().name;
            r.items.push_back(std::move(it));
            return;
        }
        case Value::Kind::Material: r.items.push_back(Item::of(Item::Kind::Word, v.material->name())); return;
    }
}

std::string formatItem(const Item& it) {
    switch (it.kind) {
        case Item::Kind::Number: {
            Value v;
            v.kind = it.numberKind;
            // Both members are filled because numberKind decides which of them holds the value.
            v.i = std::int64_t(it.number);
            v.d = it.number;
            return formatValue(v);
        }
        case Item::Kind::Text:
        case Item::Kind::Word: return quoteWord(it.text);
        // A component prints as NAME:Class, quoted as one word, which is a form sameItem accepts
        // back.
        case Item::Kind::Object: return quoteWord(it.cls.empty() ? it.text : it.text + ":" + it.cls);
        case Item::Kind::Null: return "null";
    }
    return "";
}

// Compares one item with one expected word. negate flips the sign of numbers only, and near, tol
// and angle have no effect on the other kinds.
bool sameItem(const Item& a, const Token& t, bool near, double tol, bool angle, bool negate) {
    switch (a.kind) {
        case Item::Kind::Number: {
            double e = 0;
            if (!parseNumber(t.text, e)) return false;
            double x = negate ? -a.number : a.number;
            // Both sides are rounded to float first. A float field set to 0.1 is about
            // 0.1000000015 as a double and would differ from the script's 0.1 without this.
            if (!near) return float(x) == float(e);
            double d = std::fabs(double(float(x)) - e);
            // Measures the short way round the circle. For 359.5 against 0.5 the plain difference
            // is 359, and the smaller of 359 and 1 is 1. The fmod first removes whole turns, so
            // 720 matches 0.
            if (angle) d = std::fmod(d, 360.0), d = std::min(d, 360.0 - d);
            // The tolerance is inclusive, and a NaN difference fails the test.
            return d <= tol;
        }
        case Item::Kind::Text: return a.text == t.text;
        case Item::Kind::Word: return a.text == t.text;
        // A quoted "null" means the text, so it does not match a null item.
        case Item::Kind::Null: return !t.quoted && t.text == "null";
        case Item::Kind::Object:
            // An object matches by name or by full path. A component also matches by its object
            // alone, or by either form followed by its class.
            if (a.text == t.text || a.path == t.text) return true;
            return !a.cls.empty() && (t.text == a.text + ":" + a.cls || t.text == a.path + ":" + a.cls);
    }
    return false;
}

// Order and count must both agree; a vector compared with too few words is a mismatch, not an
// error. An empty row equals an empty expectation.
bool sameItems(const Result& r, const std::vector<Token>& want, bool near, double tol, bool negate) {
    if (r.items.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!sameItem(r.items[i], want[i], near, tol, r.angles, negate)) return false;
    return true;
}

bool equalValues(const Result& r, const std::vector<Token>& want, bool near, double tol) {
    // One text compared with several unquoted words: the words joined by
    // single blanks (`expect name Cam == Main Camera`).
    if (!r.list && r.items.size() == 1 && r.items[0].kind == Item::Kind::Text && want.size() > 1) {
        // Lists are kept out of this by the condition above, so a log holding one line is not
        // matched against several words. A text with double blanks inside has to be quoted in the
        // script.
        std::string joined;
        for (const auto& w : want) joined += (joined.empty() ? "" : " ") + w.text;
        return r.items[0].text == joined;
    }
    if (sameItems(r, want, near, tol, false)) return true;
    // A quaternion and its negation describe the same rotation, so a near check tries again with
    // all four signs flipped. An answer of 0 0 0 -1 thus matches 0 0 0 1. Exact comparison does
    // not do this.
    return near && r.quaternion && sameItems(r, want, near, tol, true);
}

// Counts items whose whole text equals line; a part of a line does not count. Numbers, nulls and
// objects are passed over.
long long countOf(const Result& r, const std::string& line) {
    long long n = 0;
    for (const auto& it : r.items)
        if ((it.kind == Item::Kind::Text || it.kind == Item::Kind::Word) && it.text == line) ++n;
    return n;
}

}  // namespace

Result resultOf(const Value& v) {
    Result r;
    addItems(v, r);
    return r;
}

std::string formatResult(const Result& r) {
    if (r.items.empty()) return r.list ? "(empty list)" : "(nothing)";
    std::string s;
    for (const auto& it : r.items) s += (s.empty() ? "" : " ") + formatItem(it);
    return s;
}

// The has, lacks and count forms read values[0] without a test, so the expectation must carry at
// least one word for them.
bool check(const Result& r, const Expectation& e) {
    switch (e.op) {
        case CompareOp::Equal: return equalValues(r, e.values, false, 0);
        case CompareOp::Near: return equalValues(r, e.values, true, e.tolerance);
        // The plain negation of Equal, so a different number of items, or a word that is not a
        // number where one is due, also counts as not equal.
        case CompareOp::NotEqual: return !equalValues(r, e.values, false, 0);
        case CompareOp::Has: return countOf(r, e.values[0].text) > 0;
        case CompareOp::Lacks: return countOf(r, e.values[0].text) == 0;
        case CompareOp::Count: return countOf(r, e.values[0].text) == e.count;
    }
    return false;
}

}  // namespace asterism::skysim

// ---------------------------------------------------------------------------
// The queries themselves, evaluated against a session's world and services.

#include "runner.hpp"
#include "sky_commands.hpp"

namespace asterism::skysim {

namespace {

[[noreturn]] void fail(const std::string& why) { throw ScriptError(0, why); }

Result vec3(Vec3 v) {
    Result r;
    // Result::number builds a whole Result, so its single item is taken out and appended here.
    for (float x : {v.x, v.y, v.z}) r.items.push_back(Result::number(x).items[0]);
    return r;
}

Result quat(Quat q) {
    Result r = resultOf(Value::quat(q));
    r.quaternion = true;
    return r;
}

// The flag makes near comparisons wrap at 360 degrees, so 359.9 is within 0.2 of 0. Exact
// comparison ignores it.
Result angles(Vec3 v) {
    Result r = vec3(v);
    r.angles = true;
    return r;
}

Result texts(const std::vector<std::string>& lines) {
    Result r;
    // Marks the lines as a list, so an empty set prints as "(empty list)" and a single line is not
    // compared as joined words.
    r.list = true;
    for (const auto& l : lines) r.items.push_back(Result::text(l).items[0]);
    return r;
}

}  // namespace

// The table is built once and searched in order. Its lambdas capture nothing, which lets them
// convert to plain function pointers, and being defined inside a member function they have a
// member's access to Session. They index q.args directly, so the query must already carry the
// arguments its name calls for.
Result Session::evaluate(const Query& q) {
    using Fn = Result (*)(Session&, const Query&);
    static const std::pair<const char*, Fn> table[] = {
        {"active", [](Session& s, const Query& q) { return Result::boolean(s.names().object(q.args[0].text, q.args[0].isStatic).activeSelf()); }},
        {"enabled", [](Session& s, const Query& q) { return Result::boolean(s.names().component(q.args[0].text, q.args[0].isStatic).enabled()); }},
        {"value", [](Session& s, const Query& q) {
             Names n = s.names();
             // Asks for the field itself, so a name that ends at an object or component is refused
             // here instead of being read.
             Target f = n.field(q.args[0].text, q.args[0].isStatic);
             Result r = resultOf(n.read(f));
             // The declared type decides as well, so the sign rule for rotations applies to the
             // field whatever kind of Value the read gave.
             if (f.field->type == FieldType::Quat) r.quaternion = true;
             return r;
         }},
        {"fov", [](Session& s, const Query& q) { return Result::number(s.cameraOn(q.args[0]).fieldOfView); }},
        {"ortho", [](Session& s, const Query& q) { return Result::number(s.cameraOn(q.args[0]).orthographicSize); }},
        {"position", [](Session& s, const Query& q) { return vec3(s.names().object(q.args[0].text, q.args[0].isStatic).position()); }},
        {"localposition", [](Session& s, const Query& q) { return vec3(s.names().object(q.args[0].text, q.args[0].isStatic).localPosition()); }},
        {"rotation", [](Session& s, const Query& q) { return quat(s.names().object(q.args[0].text, q.args[0].isStatic).rotation()); }},
        {"localrotation", [](Session& s, const Query& q) { return quat(s.names().object(q.args[0].text, q.args[0].isStatic).localRotation()); }},
        {"euler", [](Session& s, const Query& q) { return angles(s.names().object(q.args[0].text, q.args[0].isStatic).euler()); }},
        {"localeuler", [](Session& s, const Query& q) { return angles(s.names().object(q.args[0].text, q.args[0].isStatic).localEuler()); }},
        {"float", [](Session& s, const Query& q) {
             Material& m = s.names().material(q.args[0].text, q.args[0].isStatic);
             const std::string& prop = q.args[1].text;
             int id = Material::propertyId(prop);
             // Tested before getFloat so that a misspelt property raises an error naming the known
             // ones instead of yielding a number.
             if (!m.hasFloat(id)) {
                 std::string known;
                 for (const auto& p : m.properties()) known += (known.empty() ? "" : ", ") + Material::propertyName(p.id);
                 fail("material " + m.name() + " has no float property " + quoteWord(prop) +
                      (known.empty() ? " (it has none)" : " (it has " + known + ")"));
             }
             return Result::number(m.getFloat(id));
         }},
        {"color", [](Session& s, const Query& q) {
             return resultOf(Value::color(s.names().material(q.args[0].text, q.args[0].isStatic).color()));
         }},
        {"alpha", [](Session& s, const Query& q) { return Result::number(s.names().material(q.args[0].text, q.args[0].isStatic).color().a); }},
        {"writes", [](Session& s, const Query& q) {
             Material& m = s.names().material(q.args[0].text, q.args[0].isStatic);
             // Unlike the float query, this does not first ask whether the material has the
             // property.
             return Result::number(m.writes(Material::propertyId(q.args[1].text)), Value::Kind::Int);
         }},
        {"text", [](Session& s, const Query& q) {
             Names n = s.names();
             return Result::text(controlText(n, q.args[0].text, q.args[0].isStatic));
         }},
        {"playing", [](Session& s, const Query& q) { return Result::boolean(s.audioOn(q.args[0]).isPlaying()); }},
        {"plays", [](Session& s, const Query& q) { return Result::number(s.audioOn(q.args[0]).plays(), Value::Kind::Int); }},
        {"trigger", [](Session& s, const Query& q) {
             Names n = s.names();
             // The downcast rests on componentOf, which looks up by Animator's class info and
             // throws when there is no such component.
             auto& a = static_cast<Animator&>(n.componentOf(n.resolve(q.args[0].text, q.args[0].isStatic), Animator::staticInfo()));
             return Result::number(a.triggerCount(q.args[1].text), Value::Kind::Int);
         }},
        {"skymat", [](Session& s, const Query& q) {
             Names n = s.names();
             auto& sky = static_cast<Skybox&>(n.componentOf(n.resolve(q.args[0].text, q.args[0].isStatic), Skybox::staticInfo()));
             // A material becomes a Word item holding its name, so scripts compare it by name.
             return resultOf(Value::ofMaterial(sky.material));
         }},
        {"screenpos", [](Session& s, const Query& q) {
             Arg at;
             at.kind = Arg::Kind::Point;
             at.text = q.args[0].text;
             at.atRef = true;
             // The point built above carries only the text and not the static mark, so a
             // class-wide slot is resolved to its object here first.
             Vec2 p = q.args[0].isStatic ? s.screenPosition(s.names().object(q.args[0].text, true)) : s.point(at);
             Result r = Result::number(p.x);
             r.items.push_back(Result::number(p.y).items[0]);
             return r;
         }},
        {"scene", [](Session& s, const Query&) { return Result::number(s.world().buildNumber(), Value::Kind::Int); }},
        {"opened", [](Session& s, const Query&) { return texts(s.host_.opened()); }},
        {"quit", [](Session& s, const Query&) { return Result::boolean(s.world().quitRequested()); }},
        {"analytics", [](Session& s, const Query&) { return s.analyticsQuery(); }},
        {"db", [](Session& s, const Query& q) { return s.dbQuery(q.args[0].text); }},
        {"log", [](Session& s, const Query&) { return texts(s.host_.log().lines()); }},
        {"call", [](Session& s, const Query& q) { return resultOf(s.invoke(q.args)); }},
        {"name", [](Session& s, const Query& q) { return Result::text(s.names().object(q.args[0].text, q.args[0].isStatic).name()); }},
        {"tag", [](Session& s, const Query& q) { return Result::text(s.names().object(q.args[0].text, q.args[0].isStatic).tag()); }},
        {"drawn", [](Session& s, const Query& q) { return s.drawnQuery(q); }},
        {"held", [](Session& s, const Query& q) {
             Component* c = s.world().slot(s.names().staticSlot(q.args[0].text).key);
             // The name is returned as text, so several unquoted words can match it. An empty slot
             // answers null, which a script tests with an unquoted null.
             return c ? Result::text(c->object().name()) : resultOf(Value::null());
         }},
    };
    // The names in the table come first, so a sky query of the same name would not be reached.
    for (const auto& [name, fn] : table)
        if (q.name == name) return fn(*this, q);
    if (isSkyQuery(q.name)) {
        SkyValue v = skyQuery(world(), q.name, q.args[0].text);
        if (v.isTruth) return Result::boolean(v.truth);
        Result r;
        for (double x : v.numbers) r.items.push_back(Result::number(x).items[0]);
        // A pair of numbers is compared as angles that wrap at 360; any other count is compared as
        // plain numbers.
        r.angles = v.numbers.size() == 2;
        return r;
    }
    fail("unknown query " + quoteWord(q.name));
}

}  // namespace asterism::skysim
