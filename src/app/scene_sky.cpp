#include "app/scene_builder.hpp"

namespace asterism {

void buildSkyView(SceneBuilder& b) { (void)b; }

}  // namespace asterism
