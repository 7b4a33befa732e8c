// Reading and writing reflected fields through Values, with checks. Used by
// the scene loader, skysim and the DOM bridge; never on a per-frame path.
#pragma once

#include <string>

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

}  // namespace asterism
