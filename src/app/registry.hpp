// The one list of every class the scenes may hold: the engine's kinds and the
// controllers of all subsystems.
#pragma once

#include "platform/reflect.hpp"

namespace asterism {

const Registry& appRegistry();

}  // namespace asterism
