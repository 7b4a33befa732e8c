#include "app/scene_builder.hpp"

namespace asterism {

void buildLoginScene(SceneBuilder& b) { (void)b; }

}  // namespace asterism
