#include "app/scene_builder.hpp"

namespace asterism {

void buildSkyClock(SceneBuilder& b) { (void)b; }

}  // namespace asterism
