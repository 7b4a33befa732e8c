/*
 * Moves values between component fields and the general Value type, and between Values and text. A
 * FieldInfo gives a field's type and address; readField() and writeField() switch on that type and
 * reach the member through at(), so the recorded type must match the real member. A refused write
 * returns false with a message in `error`. Lists are written whole or by one entry. On the text
 * side, argumentsFromWords() turns words into Values with the strict number parsers, and
 * formatValue() and quoteWord() produce text.
 */
#include "engine/fields.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace asterism {

// Without a class, the first component stands for the object; an object with no components gives
// null.
Component* componentOn(Object& o, const ClassInfo* cls) {
    if (!cls) return o.components().empty() ? nullptr : o.components().front().get();
    return o.component(*cls);
}

namespace {

Value componentValue(Component* c) { return Value::ofComponent(c); }

// The cast is unchecked: T has to be the C++ type that belongs to f.type, as paired in
// readField(). An Enum field is reached as an int, and a ComponentRef as a Component* whatever
// class it names.
template <class T>
T& at(Component& c, const FieldInfo& f) {
    return *static_cast<T*>(f.address(c));
}

// Accepts null, a component, or an object standing for one of its components. `out` is set only on
// success, so a refused value leaves the field behind it as it was.
bool toComponent(const Value& v, const FieldInfo& f, Component*& out, std::string& error) {
    if (v.kind == Value::Kind::Null) {
        out = nullptr;
        return true;
    }
    Component* c = nullptr;
    if (v.kind == Value::Kind::Component) c = v.component;
    else if (v.kind == Value::Kind::Object) {
        // A field that accepts the base class "Component" is searched like one with no class, so
        // the object's first component is taken.
        c = componentOn(*v.object, f.refClass && f.refClass->name != "Component" ? f.refClass : nullptr);
        if (!c) {
            error = "object " + v.object->path() + " has no " + (f.refClass ? f.refClass->name : std::string("component"));
            return false;
        }
    } else {
        error = "expected a component";
        return false;
    }
    // A component given directly has not been matched against the field's class yet, so this test
    // is what keeps a wrong class out of the field.
    if (f.refClass && !c->info().isA(*f.refClass)) {
        error = "expected a " + f.refClass->name + ", got a " + c->info().name + " on " + c->object().path();
        return false;
    }
    out = c;
    return true;
}

bool toNumber(const Value& v, double& out, std::string& error) {
    if (!v.isNumber()) {
        error = "expected a number";
        return false;
    }
    out = v.number();
    return true;
}

}  // namespace

Value readField(Component& c, const FieldInfo& f) {
    switch (f.type) {
        case FieldType::Bool: return Value::boolean(at<bool>(c, f));
        case FieldType::Int: return Value::integer(at<int>(c, f));
        case FieldType::Float: return Value::real(at<float>(c, f));
        case FieldType::Double: return Value::real64(at<double>(c, f));
        case FieldType::String: return Value::text(at<std::string>(c, f));
        case FieldType::Vec2: return Value::vec2(at<Vec2>(c, f));
        case FieldType::Vec3: return Value::vec3(at<Vec3>(c, f));
        case FieldType::Quat: return Value::quat(at<Quat>(c, f));
        case FieldType::Color: return Value::color(at<Color>(c, f));
        case FieldType::Enum: {
            int e = at<int>(c, f);
            // A number outside the name table is returned as a number instead of failing: with
            // three names, 1 gives the second name and 5 gives the integer 5. The test for
            // negatives comes before the cast to size_t, which would turn -1 into a huge index.
            if (f.enumNames && e >= 0 && std::size_t(e) < f.enumNames->size()) return Value::text((*f.enumNames)[std::size_t(e)]);
            return Value::integer(e);
        }
        case FieldType::FloatList: {
            std::vector<Value> l;
            for (float x : at<std::vector<float>>(c, f)) l.push_back(Value::real(x));
            return Value::ofList(std::move(l));
        }
        case FieldType::StringList: {
            std::vector<Value> l;
            for (auto& x : at<std::vector<std::string>>(c, f)) l.push_back(Value::text(x));
            return Value::ofList(std::move(l));
        }
        case FieldType::ObjectRef: return Value::ofObject(at<Object*>(c, f));
        case FieldType::ComponentRef: return componentValue(at<Component*>(c, f));
        case FieldType::MaterialRef: return Value::ofMaterial(at<Material*>(c, f));
        case FieldType::ObjectList: {
            std::vector<Value> l;
            for (Object* o : at<std::vector<Object*>>(c, f)) l.push_back(Value::ofObject(o));
            return Value::ofList(std::move(l));
        }
        case FieldType::ComponentList: {
            std::vector<Value> l;
            for (Component* o : at<std::vector<Component*>>(c, f)) l.push_back(componentValue(o));
            return Value::ofList(std::move(l));
        }
        case FieldType::MaterialList: {
            std::vector<Value> l;
            for (Material* o : at<std::vector<Material*>>(c, f)) l.push_back(Value::ofMaterial(o));
            return Value::ofList(std::move(l));
        }
        case FieldType::Touch: {
            // A touch is flattened to five values in a fixed order: finger, position, movement,
            // taps, phase. The phase is given as its number.
            const Touch& t = at<Touch>(c, f);
            std::vector<Value> l{Value::integer(t.fingerId), Value::vec2(t.position), Value::vec2(t.deltaPosition),
                                 Value::integer(t.tapCount), Value::integer(int(t.phase))};
            return Value::ofList(std::move(l));
        }
    }
    return {};
}

namespace {

// The entry of a list field that `index` >= 0 names, the list grown to hold
// it; null when `index` < 0 and the whole list is written.
template <class T>
T* listEntry(std::vector<T>& vec, int index) {
    if (index < 0) return nullptr;
    // Growing fills the gap with default entries: index 4 on a list of two makes five, with 2 and
    // 3 set to zero, empty text or null. The returned pointer holds only until the vector next
    // changes size.
    if (std::size_t(index) >= vec.size()) vec.resize(std::size_t(index) + 1);
    return &vec[std::size_t(index)];
}

// `n` numbers from a list of numbers, or from a vector (2, 3), quaternion or
// colour value (4).
bool numbersOf(const Value& v, int n, float* out) {
    // The length must match exactly, so a list of 2 does not fill a Vec3. `out` may be partly
    // written when a later entry is not a number; callers use it only after true.
    if (v.kind == Value::Kind::List && int(v.list.size()) == n) {
        for (int i = 0; i < n; ++i) {
            if (!v.list[std::size_t(i)].isNumber()) return false;
            out[i] = float(v.list[std::size_t(i)].number());
        }
        return true;
    }
    bool kindOk = (n == 2 && v.kind == Value::Kind::Vec2) || (n == 3 && v.kind == Value::Kind::Vec3) ||
                  (n == 4 && (v.kind == Value::Kind::Quat || v.kind == Value::Kind::Color));
    if (!kindOk) return false;
    for (int i = 0; i < n; ++i) out[i] = v.v[i];
    return true;
}

// Bool, Int, Float, Double and String fields.
bool writeScalar(Component& c, const FieldInfo& f, const Value& v, std::string& error) {
    double num = 0;
    switch (f.type) {
        case FieldType::Bool:
            if (v.kind != Value::Kind::Bool) {
                error = "expected true or false";
                return false;
            }
            at<bool>(c, f) = v.b;
            return true;
        case FieldType::Int:
            if (!toNumber(v, num, error)) return false;
            // Rejects what an int could not hold exactly: 3.0 passes, 3.5 differs from its floor,
            // and 2147483648 is past the top. NaN fails the first test because it equals nothing,
            // and infinity fails the range, so the cast below is defined for whatever gets
            // through.
            if (num != std::floor(num) || num < -2147483648.0 || num > 2147483647.0) {
                error = "expected a whole 32-bit number";
                return false;
            }
            at<int>(c, f) = int(num);
            return true;
        case FieldType::Float:
            if (!toNumber(v, num, error)) return false;
            at<float>(c, f) = float(num);
            return true;
        case FieldType::Double:
            if (!toNumber(v, num, error)) return false;
            at<double>(c, f) = num;
            return true;
        case FieldType::String:
            if (v.kind != Value::Kind::String) {
                error = "expected a text";
                return false;
            }
            at<std::string>(c, f) = v.s;
            return true;
        default: break;
    }
    error = "unsupported field type";
    return false;
}

// Vec2, Vec3, Quat and Color fields.
bool writeVector(Component& c, const FieldInfo& f, const Value& v, std::string& error) {
    float o[4];
    switch (f.type) {
        case FieldType::Vec2:
            if (!numbersOf(v, 2, o)) {
                error = "expected 2 numbers";
                return false;
            }
            at<Vec2>(c, f) = {o[0], o[1]};
            return true;
        case FieldType::Vec3:
            if (!numbersOf(v, 3, o)) {
                error = "expected 3 numbers";
                return false;
            }
            at<Vec3>(c, f) = {o[0], o[1], o[2]};
            return true;
        case FieldType::Quat:
            if (!numbersOf(v, 4, o)) {
                error = "expected 4 numbers (x y z w)";
                return false;
            }
            at<Quat>(c, f) = {o[0], o[1], o[2], o[3]};
            return true;
        case FieldType::Color:
            if (!numbersOf(v, 4, o)) {
                error = "expected 4 numbers (r g b a)";
                return false;
            }
            at<Color>(c, f) = {o[0], o[1], o[2], o[3]};
            return true;
        default: break;
    }
    error = "unsupported field type";
    return false;
}

// An enumeration by one of its names, or by its number.
bool writeEnum(int& e, const FieldInfo& f, const Value& v, std::string& error) {
    // Text is compared with the names only, case included, so "2" is not read as number 2. A field
    // without a name table takes numbers only.
    if (v.kind == Value::Kind::String && f.enumNames) {
        for (std::size_t i = 0; i < f.enumNames->size(); ++i)
            if ((*f.enumNames)[i] == v.s) {
                e = int(i);
                return true;
            }
        std::string names;
        for (auto& n : *f.enumNames) names += (names.empty() ? "" : ", ") + n;
        error = "no value \"" + v.s + "\" (expected one of " + names + ")";
        return false;
    }
    if (v.kind == Value::Kind::Int) {
        e = int(v.i);
        return true;
    }
    error = "expected an enumeration name";
    return false;
}

// A list of numbers: one entry, a list, or a single number as the whole list.
bool writeFloatList(std::vector<float>& vec, const Value& v, int index, std::string& error) {
    double num = 0;
    if (float* e = listEntry(vec, index)) {
        if (!toNumber(v, num, error)) return false;
        *e = float(num);
        return true;
    }
    // Collected aside and moved in at the end, so a bad entry halfway leaves the old list whole. A
    // lone 0.5 becomes a list of one, and an empty list clears the field.
    std::vector<float> out;
    if (v.isNumber()) out.push_back(float(v.number()));
    else if (v.kind == Value::Kind::List) {
        for (auto& x : v.list) {
            if (!x.isNumber()) {
                error = "expected a list of numbers";
                return false;
            }
            out.push_back(float(x.number()));
        }
    } else {
        error = "expected a list of numbers";
        return false;
    }
    vec = std::move(out);
    return true;
}

bool writeTextList(std::vector<std::string>& vec, const Value& v, int index, std::string& error) {
    if (std::string* e = listEntry(vec, index)) {
        if (v.kind != Value::Kind::String) {
            error = "expected a text";
            return false;
        }
        *e = v.s;
        return true;
    }
    // Unlike in a float list, a single text is not taken as a list of one.
    if (v.kind != Value::Kind::List) {
        error = "expected a list of texts";
        return false;
    }
    std::vector<std::string> out;
    for (auto& x : v.list) {
        if (x.kind != Value::Kind::String) {
            error = "expected a list of texts";
            return false;
        }
        out.push_back(x.s);
    }
    vec = std::move(out);
    return true;
}

// An object reference from an object, a component (its object) or null.
bool objectOf(const Value& x, Object*& o, std::string& error) {
    if (x.kind == Value::Kind::Object) o = x.object;
    else if (x.kind == Value::Kind::Component) o = &x.component->object();
    else if (x.kind == Value::Kind::Null) o = nullptr;
    else {
        error = "expected an object";
        return false;
    }
    return true;
}

bool materialOf(const Value& x, Material*& m, std::string& error) {
    if (x.kind == Value::Kind::Material) m = x.material;
    else if (x.kind == Value::Kind::Null) m = nullptr;
    else {
        error = "expected a material";
        return false;
    }
    return true;
}

// A list of references: one entry, or the whole list with each entry read by
// `one`; a faulty entry is named by its index.
template <class T, class One>
bool writeReferenceList(std::vector<T>& vec, const Value& v, int index, const char* expected, std::string& error, One one) {
    if (T* e = listEntry(vec, index)) return one(v, *e, error);
    if (v.kind != Value::Kind::List) {
        error = expected;
        return false;
    }
    // The new list starts as nulls and is filled by `one`, so the old list survives a bad entry.
    std::vector<T> out(v.list.size());
    for (std::size_t i = 0; i < v.list.size(); ++i)
        if (!one(v.list[i], out[i], error)) {
            // Counted from zero: a wrong third entry reads "entry 2: expected an object".
            error = "entry " + std::to_string(i) + ": " + error;
            return false;
        }
    vec = std::move(out);
    return true;
}

}  // namespace

// Only the list types look at `index`; for the others it has no effect.
bool writeField(Component& c, const FieldInfo& f, const Value& v, std::string& error, int index) {
    // Binds the field so that toComponent(), which needs its class, takes the same three arguments
    // as objectOf() and materialOf() and can serve writeReferenceList().
    const auto componentOf = [&f](const Value& x, Component*& out, std::string& err) { return toComponent(x, f, out, err); };
    switch (f.type) {
        case FieldType::Bool:
        case FieldType::Int:
        case FieldType::Float:
        case FieldType::Double:
        case FieldType::String: return writeScalar(c, f, v, error);
        case FieldType::Vec2:
        case FieldType::Vec3:
        case FieldType::Quat:
        case FieldType::Color: return writeVector(c, f, v, error);
        case FieldType::Enum: return writeEnum(at<int>(c, f), f, v, error);
        case FieldType::FloatList: return writeFloatList(at<std::vector<float>>(c, f), v, index, error);
        case FieldType::StringList: return writeTextList(at<std::vector<std::string>>(c, f), v, index, error);
        case FieldType::ObjectRef: return objectOf(v, at<Object*>(c, f), error);
        case FieldType::ComponentRef: return componentOf(v, at<Component*>(c, f), error);
        case FieldType::MaterialRef: return materialOf(v, at<Material*>(c, f), error);
        case FieldType::ObjectList:
            return writeReferenceList(at<std::vector<Object*>>(c, f), v, index, "expected a list of objects", error, objectOf);
        case FieldType::ComponentList:
            return writeReferenceList(at<std::vector<Component*>>(c, f), v, index, "expected a list of components", error,
                                      componentOf);
        case FieldType::MaterialList:
            return writeReferenceList(at<std::vector<Material*>>(c, f), v, index, "expected a list of materials", error,
                                      materialOf);
        case FieldType::Touch: error = "a touch record cannot be set"; return false;
    }
    error = "unsupported field type";
    return false;
}

namespace {
// 0.1f stops at six digits as "0.1". One third as a float needs eight: 0.333333 and 0.3333333 read
// back as other floats, and 0.33333334 gives the same one. Nine digits for a float and 17 for a
// double are enough for any finite value, so the last pass settles it. NaN never compares equal,
// so the loop runs out and the last text is kept.
std::string num(double d, bool single) {
    char buf[64];
    // Shortest text that reads back as the same float (or double).
    for (int prec = single ? 6 : 15; prec <= (single ? 9 : 17); ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (single ? std::strtof(buf, nullptr) == float(d) : std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}
}  // namespace

std::string formatValue(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.b ? "true" : "false";
        case Value::Kind::Int: return std::to_string(v.i);
        // Float and Double differ only in digits: the kind decides whether num() looks for a text
        // that matches as a float or as a double.
        case Value::Kind::Float: return num(v.d, true);
        case Value::Kind::Double: return num(v.d, false);
        case Value::Kind::String: return v.s;
        case Value::Kind::Vec2: return num(v.v[0], true) + " " + num(v.v[1], true);
        case Value::Kind::Vec3: return num(v.v[0], true) + " " + num(v.v[1], true) + " " + num(v.v[2], true);
        case Value::Kind::Quat:
        case Value::Kind::Color:
            return num(v.v[0], true) + " " + num(v.v[1], true) + " " + num(v.v[2], true) + " " + num(v.v[3], true);
        // Entries are formatted recursively and joined by spaces, so a nested list reads as one
        // flat row: (1 2) and 3 give "1 2 3".
        case Value::Kind::List: {
            std::string out;
            for (auto& x : v.list) out += (out.empty() ? "" : " ") + formatValue(x);
            return out;
        }
        case Value::Kind::Object: return v.object->name();
        case Value::Kind::Component: return v.component->object().name() + ":" + v.component->info().name;
        case Value::Kind::Material: return v.material->name();
    }
    return "";
}

// Quotes a word only when it needs it: an empty one, or one with a space, tab, quote, backslash or
// #. Inside the quotes a backslash goes before each quote and backslash, so a"b becomes "a\"b".
std::string quoteWord(std::string_view w) {
    bool plain = !w.empty();
    for (char c : w)
        if (c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '#') plain = false;
    if (plain) return std::string(w);
    std::string out = "\"";
    for (char c : w) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The shape is checked by hand first, because strtod() alone would also take leading spaces,
// "inf", "nan" and hexadecimal, and would stop quietly at trailing text. So "5.", ".5" and "-2e3"
// pass, while ".", "1e" and "3x" do not. `out` is untouched on failure.
bool parseNumber(std::string_view s, double& out) {
    std::size_t i = 0, n = s.size();
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
        std::size_t exp = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    if (i != n) return false;
    // strtod() needs a terminated string, which a string_view does not promise.
    std::string copy(s);
    out = std::strtod(copy.c_str(), nullptr);
    return true;
}

bool parseInteger(std::string_view s, long long& out) {
    std::size_t i = 0;
    if (!s.empty() && s[0] == '-') i = 1;
    // Numbers of up to 18 digits stay below the long long limit of about 9.2e18, so strtoll()
    // cannot overflow. A lone "-" is caught by the first test, as i and the size are both 1. A
    // plus sign fails the digit check below, unlike in parseNumber().
    if (i >= s.size() || s.size() - i > 18) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    out = std::strtoll(std::string(s).c_str(), nullptr, 10);
    return true;
}

// How many words one parameter uses up. argumentsFromWords() both counts and steps by it, so the
// two agree.
std::size_t wordsFor(FieldType type) {
    switch (type) {
        case FieldType::Vec2: return 2;
        case FieldType::Vec3: return 3;
        case FieldType::Quat:
        case FieldType::Color: return 4;
        default: return 1;
    }
}

bool argumentsFromWords(std::span<const FieldType> params, std::span<const Word> words, std::vector<Value>& out,
                        std::string& error) {
    std::size_t want = 0;
    std::string signature;
    for (FieldType p : params) {
        want += wordsFor(p);
        signature += (signature.empty() ? "" : ", ") + std::string(fieldTypeName(p));
    }
    // The exact count is settled before any conversion, which keeps words[w] and words[w + j]
    // below in range: a Vec3 and an Int want 3 + 1 = 4 words. `out` is still untouched if this
    // fails.
    if (words.size() != want) {
        error = "takes " + (params.empty() ? std::string("no arguments") : signature) + ", got " + std::to_string(words.size()) +
                " words";
        return false;
    }
    out.clear();
    std::size_t w = 0;
    for (FieldType p : params) {
        const Word& a = words[w];
        // `out` holds one Value per finished parameter, so its size plus one is the number of the
        // current one, even after a vector that used several words.
        auto wrong = [&](const char* what) {
            error = "argument " + std::to_string(out.size() + 1) + " must be " + what + ", got " + quoteWord(a.text);
            return false;
        };
        double d = 0;
        long long i = 0;
        switch (p) {
            case FieldType::Int:
                if (!parseInteger(a.text, i)) return wrong("a whole number");
                out.push_back(Value::integer(i));
                break;
            case FieldType::Float:
            case FieldType::Double:
                if (!parseNumber(a.text, d)) return wrong("a number");
                out.push_back(Value::real(float(d)));
                break;
            case FieldType::Bool:
                // A quoted "true" counts as text and is refused; the number cases do not look at
                // quotes.
                if (a.quoted || (a.text != "true" && a.text != "false")) return wrong("true or false");
                out.push_back(Value::boolean(a.text == "true"));
                break;
            case FieldType::Vec2:
            case FieldType::Vec3:
            case FieldType::Quat:
            case FieldType::Color: {
                float v[4] = {0, 0, 0, 0};
                for (std::size_t j = 0; j < wordsFor(p); ++j) {
                    if (!parseNumber(words[w + j].text, d)) {
                        error = quoteWord(words[w + j].text) + " is not a number";
                        return false;
                    }
                    v[j] = float(d);
                }
                if (p == FieldType::Vec2) out.push_back(Value::vec2({v[0], v[1]}));
                else if (p == FieldType::Vec3) out.push_back(Value::vec3({v[0], v[1], v[2]}));
                else if (p == FieldType::Quat) out.push_back(Value::quat({v[0], v[1], v[2], v[3]}));
                else out.push_back(Value::color({v[0], v[1], v[2], v[3]}));
                break;
            }
            // Other types, such as enumerations and references, pass through as text; nothing here
            // looks up what they name.
            default: out.push_back(Value::text(std::string(a.text))); break;
        }
        // Steps past the words this parameter used: with a Vec2 and then an Int, w goes 0, 2, 3.
        w += wordsFor(p);
    }
    return true;
}

}  // namespace asterism
