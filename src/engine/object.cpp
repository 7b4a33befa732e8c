/*
 * Keeps an object tree's live state and world poses in step with its parent links and local
 * values. Changes to activity or parent run down the tree through refreshLive(), while world poses
 * are worked out upwards from an object to its root. Moving or reparenting raises the shared
 * counter behind epoch_, against which computePose() stamps its cached result.
 */
#include "platform/object.hpp"

#include "platform/world.hpp"

namespace asterism {

const ClassInfo& Component::staticInfo() {
    static const ClassInfo info = [] {
        ClassInfo c;
        c.name = "Component";
        return c;
    }();
    return info;
}

World& Component::world() const { return object_->world(); }


void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Before creation, or while the object is not live, the flag changes without a callback.
    if (created_ && object_->live()) onEnabledChanged(on);
}

RoutineId Component::startRoutine(RoutineFn fn) { return world().startRoutine(*this, std::move(fn)); }
void Component::stopRoutine(RoutineId id) { world().stopRoutine(id); }

void Object::setActive(bool shown) {
    if (activeSelf_ == shown) return;
    activeSelf_ = shown;
    bool parentLive = parent_ ? parent_->live_ : true;
    refreshLive(parentLive);
}

// An object is live when it and its ancestors are active. The world is told of a parent before its
// children, and only when an object becomes live, not when it stops.
void Object::refreshLive(bool parentLive) {
    bool nowLive = parentLive && activeSelf_;
    bool was = live_;
    live_ = nowLive;
    if (nowLive != was && nowLive) world_->objectBecameLive(*this);
    for (Object* c : children_) c->refreshLive(live_);
}

void Object::setParent(Object* parent, bool keepWorld) {
    if (parent == parent_) return;
    for (Object* p = parent; p; p = p->parent_)
        if (p == this) return;  // a cycle would detach the subtree from every root
    // Must be read before the links change, since both depend on the old parent. With keepWorld
    // false the local values stay and the object moves with its new parent; scale is not preserved
    // either way.
    Vec3 wp = position();
    Quat wr = rotation();
    if (parent_) {
        auto& sib = parent_->children_;
        std::erase(sib, this);
    }
    parent_ = parent;
    ++*epoch_;
    if (parent_) parent_->children_.push_back(this);
    if (keepWorld) {
        setPosition(wp);
        setRotation(wr);
    }
    refreshLive(parent_ ? parent_->live_ : true);
}

std::string Object::path() const {
    if (!parent_) return name_;
    return parent_->path() + "/" + name_;
}

void Object::computePose() const {
    Vec3 p = localPosition_, s = localScale_;
    Quat r = localRotation_;
    for (const Object* a = parent_; a; a = a->parent_) {
        // Applies one ancestor per step: local x = 1 under an unrotated parent of scale 2 at x = 5
        // gives 5 + 2 * 1 = 7.
        p = a->localPosition_ + rotate(a->localRotation_, scale(a->localScale_, p));
        r = a->localRotation_ * r;
        s = scale(a->localScale_, s);
    }
    poseEpoch_ = *epoch_;
    poseP_ = p;
    poseR_ = r;
    poseS_ = s;
}

Vec3 Object::position() const {
    if (!parent_) return localPosition_;
    Vec3 p, s;
    Quat r;
    worldPose(p, r, s);
    return p;
}

void Object::setPosition(Vec3 p) {
    ++*epoch_;
    if (!parent_) {
        localPosition_ = p;
        return;
    }
    // Inverse of the parent's transform: undo translation, rotation, then scale.
    Vec3 rel = rotate(inverse(parent_->rotation()), p - parent_->position());
    Vec3 s = parent_->lossyScale();
    // On an axis with parent scale 0 no local value can reach the target, so 0 is used instead of
    // dividing.
    localPosition_ = {s.x != 0 ? rel.x / s.x : 0, s.y != 0 ? rel.y / s.y : 0, s.z != 0 ? rel.z / s.z : 0};
}

Quat Object::rotation() const {
    if (!parent_) return localRotation_;
    return parent_->rotation() * localRotation_;
}

void Object::setRotation(Quat q) {
    ++*epoch_;
    if (!parent_) {
        localRotation_ = q;
        return;
    }
    localRotation_ = inverse(parent_->rotation()) * q;
}

Vec3 Object::lossyScale() const {
    if (!parent_) return localScale_;
    return scale(parent_->lossyScale(), localScale_);
}

// The first match in component order wins, derived classes included; null when there is none.
Component* Object::component(const ClassInfo& cls) const {
    for (const auto& c : components_)
        if (c->info().isA(cls)) return c.get();
    return nullptr;
}

}  // namespace asterism
