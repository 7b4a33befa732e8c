#include "app/scene_builder.hpp"

namespace asterism {

void buildGallery(SceneBuilder& b) { (void)b; }

}  // namespace asterism
