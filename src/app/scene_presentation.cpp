#include "app/scene_builder.hpp"

namespace asterism {

void buildPresentation(SceneBuilder& b) { (void)b; }

}  // namespace asterism
