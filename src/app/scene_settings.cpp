#include "app/scene_builder.hpp"

namespace asterism {

void buildSettings(SceneBuilder& b) { (void)b; }

}  // namespace asterism
