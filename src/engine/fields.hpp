// Reading and writing reflected fields through Values, with checks. Used by
// the scene loader, skysim and the DOM bridge; never on a per-frame path.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/world.hpp"

namespace asterism {

Value readField(Component& c, const FieldInfo& f);
// Writes `v` into the field; false with a reason when the value does not fit
// the field's type (a wrong kind, a component of the wrong class, ...).
// For list fields, `index` >= 0 writes one entry, growing the list as needed.
bool writeField(Component& c, const FieldInfo& f, const Value& v, std::string& error, int index = -1);

// Finds the component of class `cls` on an object (any class when null).
Component* componentOn(Object& o, const ClassInfo* cls);

std::string formatValue(const Value& v);

// A word as a script would write it: quoted when it holds blanks, quotes,
// backslashes or `#`, or is empty.
std::string quoteWord(std::string_view word);

// Decimal float ("-1.5", "2", "3e-2"); no "inf", "nan" or hex.
bool parseNumber(std::string_view text, double& out);
// Whole decimal number with an optional minus sign.
bool parseInteger(std::string_view text, long long& out);

// One word of a script or of a button's argument; a quoted word is never a
// bool.
struct Word {
    std::string_view text;
    bool quoted = false;
};

// How many words an argument of this type takes: 2, 3 or 4 numbers for
// vectors, quaternions and colours, one word otherwise.
std::size_t wordsFor(FieldType type);

// The arguments of an operation or function taking `params`, from words: the
// one place where words become argument values (a button's argument, a
// script's `call`). Numbers arrive as 32-bit floats, whole numbers as ints,
// bools as true/false; other types take the word as text. False with `error`
// naming the argument when the count or a word does not fit.
bool argumentsFromWords(std::span<const FieldType> params, std::span<const Word> words, std::vector<Value>& out,
                        std::string& error);

}  // namespace asterism
