#include "app/scene_builder.hpp"

namespace asterism {

void buildCloud(SceneBuilder& b) { (void)b; }

}  // namespace asterism
