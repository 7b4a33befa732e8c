#include "controls/extension_methods.hpp"

#include <stdexcept>

#include "platform/object.hpp"

namespace asterism {

float ExtensionMethods::Remap(float value, float from1, float to1, float from2, float to2) {
    return (value - from1) / (to1 - from1) * (to2 - from2) + from2;
}

const ClassInfo& ExtensionMethods::staticInfo() {
    static const ClassInfo info =
        ClassBuilder<ExtensionMethods>("ExtensionMethods", /*script=*/false)
            .function("Remap", {FieldType::Float, FieldType::Float, FieldType::Float, FieldType::Float, FieldType::Float},
                      [](std::span<const Value> a) {
                          const float from1 = float(a[1].number()), to1 = float(a[2].number());
                          // Dividing by an empty range would hand back an infinity or NaN as if it were a value.
                          if (from1 == to1)
                              throw std::invalid_argument("ExtensionMethods::Remap(): from1 and to1 are equal (" +
                                                          std::to_string(from1) + "), so the range to map from is empty");
                          return Value::real(ExtensionMethods::Remap(float(a[0].number()), from1, to1, float(a[3].number()),
                                                                     float(a[4].number())));
                      })
            .build();
    return info;
}

}  // namespace asterism
