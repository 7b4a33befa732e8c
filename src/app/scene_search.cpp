#include "app/scene_builder.hpp"

namespace asterism {

void buildSearch(SceneBuilder& b) { (void)b; }

}  // namespace asterism
