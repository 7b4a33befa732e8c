#include "controls/move_camera1.hpp"

namespace asterism {

const ClassInfo& MoveCamera1::staticInfo() {
    static const ClassInfo info = ClassBuilder<MoveCamera1>("MoveCamera1")
                                      .field("moreThenOneTouch", &MoveCamera1::moreThenOneTouch)
                                      .field("worldStartPoint", &MoveCamera1::worldStartPoint)
                                      .build();
    return info;
}

namespace {
Vec3 worldPointUnder(const Camera& cam, const Touch& t) { return cam.screenToWorldPoint({t.position.x, t.position.y, 0}); }
}  // namespace

void MoveCamera1::update() {
    Camera* cam = world().mainCamera();
    if (!cam) return;  // no main camera shown: nothing to pan
    const Input& in = world().input();
    const int n = in.touchCount();
    if (n == 1 && !moreThenOneTouch) {
        const Touch& t = in.touch(0);
        if (t.phase == TouchPhase::Began) worldStartPoint = worldPointUnder(*cam, t);
        if (t.phase == TouchPhase::Moved) {
            const Vec3 d = worldPointUnder(*cam, t) - worldStartPoint;
            Object& o = cam->object();
            // Along the camera's own axes.
            o.setPosition(o.position() + rotate(o.rotation(), Vec3{-d.x, -d.y, 0}));
        }
    }
    if (n >= 2) {
        moreThenOneTouch = true;
    } else {
        moreThenOneTouch = false;
        if (n == 1) worldStartPoint = worldPointUnder(*cam, in.touch(0));
    }
}

}  // namespace asterism
