#include "app/scene_builder.hpp"

namespace asterism {

void buildControls(SceneBuilder& b) { (void)b; }

}  // namespace asterism
