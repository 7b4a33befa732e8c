// Numeric helpers reachable by name as class-wide functions
// (`call ExtensionMethods.Remap ...`). Not a component: it cannot be added to
// an object.
#pragma once

#include "platform/reflect.hpp"

namespace asterism {

class ExtensionMethods {
public:
    ExtensionMethods() = delete;

    // The linear map of from1..to1 onto from2..to2, without clamping:
    // (value - from1) / (to1 - from1) * (to2 - from2) + from2, in 32-bit floats.
    // An empty source range (from1 == to1) has no such map; the caller checks.
    static float Remap(float value, float from1, float to1, float from2, float to2);

    static const ClassInfo& staticInfo();
};

}  // namespace asterism
