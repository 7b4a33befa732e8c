// Query results and the checks of `expect`.
//
// A result is a list of items: numbers, texts, words (true, false, material
// names), null, or objects (which match their name or their scene path; a
// component held by a field also as NAME:Class or PATH:Class).
// `==` compares numbers exactly as 32-bit floats; `~=` within a tolerance,
// angles of `euler` modulo 360 and quaternions also as their negation (the
// same orientation).
#pragma once

#include <string>
#include <vector>

#include "platform/reflect.hpp"
#include "script.hpp"

namespace asterism::skysim {

struct Item {
    enum class Kind { Number, Text, Word, Null, Object };
    Kind kind = Kind::Null;
    double number = 0;
    Value::Kind numberKind = Value::Kind::Float;  // Int, Float or Double: how it prints
    std::string text;                             // Text, Word; Object: its name
    std::string path;                             // Object: its scene path
    std::string cls;                              // Object standing for a component: the component's class

    static Item ofNumber(double x, Value::Kind k) {
        Item it;
        it.kind = Kind::Number;
        it.number = x;
        it.numberKind = k;
        return it;
    }
    static Item of(Kind k, std::string text) {
        Item it;
        it.kind = k;
        it.text = std::move(text);
        return it;
    }
};

struct Result {
    std::vector<Item> items;
    bool quaternion = false;  // x y z w of an orientation
    bool angles = false;      // Euler angles in degrees
    bool list = false;        // a list (log, opened, list fields): texts always quoted

    static Result number(double x, Value::Kind k = Value::Kind::Float) { return {.items = {Item::ofNumber(x, k)}}; }
    static Result word(std::string w) { return {.items = {Item::of(Item::Kind::Word, std::move(w))}}; }
    static Result text(std::string t) { return {.items = {Item::of(Item::Kind::Text, std::move(t))}}; }
    static Result boolean(bool b) { return word(b ? "true" : "false"); }
};

// Items of a reflected value (vectors as numbers, lists flattened, a
// component as its object).
Result resultOf(const Value& v);

// The result as a script would write the expected words.
std::string formatResult(const Result& r);

// Whether the check holds.
bool check(const Result& r, const Expectation& e);

}  // namespace asterism::skysim
