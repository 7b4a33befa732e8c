#include "engine/draw_list.hpp"

#include <algorithm>
#include <cmath>

#include "astro/astro.hpp"

namespace asterism {

const char* drawKindName(DrawKind k) {
    switch (k) {
        case DrawKind::Stars: return "stars";
        case DrawKind::MilkyWay: return "milkyway";
        case DrawKind::Lines: return "lines";
        case DrawKind::Points: return "points";
        case DrawKind::Sprite: return "sprite";
    }
    return "?";
}

DrawMotion drawMotionOf(std::string_view clip) {
    if (clip == clips::kSpin) return DrawMotion::Spin;
    if (clip == clips::kPulse) return DrawMotion::Pulse;
    if (clip == clips::kFloat) return DrawMotion::Float;
    return DrawMotion::None;
}

Mat4 drawMotionMatrix(DrawMotion m, double t) {
    switch (m) {
        case DrawMotion::None: break;
        case DrawMotion::Spin: return Mat4::trs({}, angleAxis(float(std::fmod(t * 20.0, 360.0)), {0, 1, 0}), {1, 1, 1});
        case DrawMotion::Pulse: {
            float s = 1.0f + 0.03f * float(1.0 - std::cos(t * 6.283185307179586));
            return Mat4::trs({}, Quat::identity(), {s, s, s});
        }
        case DrawMotion::Float:
            return Mat4::trs({0, 0.1f * float(std::sin(t * 1.5707963267948966)), 0}, Quat::identity(), {1, 1, 1});
    }
    return Mat4{};
}

namespace {
// Geometry generations are unique across every list of the process, so a
// backend shown first one engine's list and then another's never takes the
// second's geometry for the first's.
std::uint64_t nextGeneration() {
    static std::uint64_t last = 0;
    return ++last;
}
}  // namespace

bool DrawList::drawsWithin(const DrawItem& item, const Object& o) {
    for (const Object* p = &item.source->object(); p; p = p->parent())
        if (p == &o) return true;
    return false;
}

bool DrawList::drawsWithin(const DrawCamera& c, const Object& o) const {
    for (const DrawItem& item : itemsOf(c))
        if (drawsWithin(item, o)) return true;
    return false;
}

namespace {
bool holds(const DrawCamera& c, float x, float y) {
    return x >= float(c.viewport[0]) && x < float(c.viewport[0] + c.viewport[2]) && y >= float(c.viewport[1]) &&
           y < float(c.viewport[1] + c.viewport[3]);
}
}  // namespace

bool DrawList::shows(const DrawCamera& camera, Vec2 pixel) const {
    if (!holds(camera, pixel.x, pixel.y)) return false;
    std::size_t k = std::size_t(&camera - cameras_.data());
    if (k >= cameras_.size()) return false;  // not one of this list's cameras
    while (++k < cameras_.size())
        if (cameras_[k].background != DrawBackground::Keep && holds(cameras_[k], pixel.x, pixel.y)) return false;
    return true;
}

std::optional<DrawList::ScreenPoint> DrawList::screenPoint(Vec3 p, const Object* drawn) const {
    // The last camera drawn is on top: try from there down.
    for (std::size_t i = cameras_.size(); i-- > 0;) {
        const DrawCamera& c = cameras_[i];
        const float* m = c.viewProjection.m;
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        if (!(w > 0)) continue;  // behind the camera
        const float nx = (m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12]) / w;
        const float ny = (m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13]) / w;
        const float nz = (m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) / w;
        if (!std::isfinite(nx) || !std::isfinite(ny) || nz < -1 || nz > 1) continue;
        const float x = float(c.viewport[0]) + (nx + 1) * 0.5f * float(c.viewport[2]);
        const float y = float(c.viewport[1]) + (ny + 1) * 0.5f * float(c.viewport[3]);
        if (!shows(c, {x, y})) continue;
        if (drawn && !drawsWithin(c, *drawn)) continue;
        return ScreenPoint{{x, y}, &c};
    }
    return std::nullopt;
}

void DrawList::clear() {
    cameras_.clear();
    items_.clear();
    geometry_.clear();
    geometryGeneration_ = nextGeneration();
    air_ = 0;
    world_ = nullptr;
}

void DrawList::assign(const DrawList& other) {
    cameras_.assign(other.cameras_.begin(), other.cameras_.end());
    items_.assign(other.items_.begin(), other.items_.end());
    if (geometryGeneration_ != other.geometryGeneration_ || geometry_.size() != other.geometry_.size())
        geometry_.assign(other.geometry_.begin(), other.geometry_.end());
    else std::copy(other.geometry_.begin(), other.geometry_.end(), geometry_.begin());
    geometryGeneration_ = other.geometryGeneration_;
    frame_ = other.frame_;
    time_ = other.time_;
    width_ = other.width_;
    height_ = other.height_;
    air_ = other.air_;
    world_ = other.world_;
}

namespace {

bool shown(const Component& c) { return c.enabled() && c.object().live(); }

DrawLayer layerOf(DrawKind k) {
    switch (k) {
        case DrawKind::MilkyWay: return DrawLayer::Glow;
        case DrawKind::Lines: return DrawLayer::Lines;
        case DrawKind::Stars: return DrawLayer::Stars;
        case DrawKind::Points: return DrawLayer::Points;
        case DrawKind::Sprite: return DrawLayer::Sprites;
    }
    return DrawLayer::Lines;
}

// A point through a column-major matrix.
Vec3 apply(const Mat4& m, Vec3 p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

// The largest length a unit vector can take through the matrix's linear part
// (bounded by the largest column length, which is exact for rotation times
// scale, the only kind the scenes make).
float largestScale(const Mat4& m) {
    float best = 0;
    for (int c = 0; c < 3; ++c)
        best = std::max(best,
                        std::sqrt(m.m[c * 4] * m.m[c * 4] + m.m[c * 4 + 1] * m.m[c * 4 + 1] + m.m[c * 4 + 2] * m.m[c * 4 + 2]));
    return best;
}

// Whether a world sphere lies at least partly inside the frustum of the
// clip-space matrix (planes after Gribb and Hartmann, z in [-w, w]).
bool inFrustum(const Mat4& vp, Vec3 c, float r) {
    const float* m = vp.m;
    auto row = [&](int i, float out[4]) {
        for (int k = 0; k < 4; ++k) out[k] = m[k * 4 + i];
    };
    float r0[4], r1[4], r2[4], r3[4];
    row(0, r0);
    row(1, r1);
    row(2, r2);
    row(3, r3);
    for (int p = 0; p < 6; ++p) {
        float pl[4];
        const float* a = p < 2 ? r0 : (p < 4 ? r1 : r2);
        float sign = (p % 2 == 0) ? 1.0f : -1.0f;
        for (int k = 0; k < 4; ++k) pl[k] = r3[k] + sign * a[k];
        float len = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
        if (len <= 0) continue;
        float d = (pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3]) / len;
        if (d < -r) return false;
    }
    return true;
}

// Bounds of a list of points, `stride` floats apart, the first three the position.
void boundsOf(const std::vector<float>& v, std::size_t stride, Vec3& centre, float& radius) {
    if (v.size() < 3) {
        centre = {};
        radius = 0;
        return;
    }
    Vec3 lo{v[0], v[1], v[2]}, hi = lo;
    for (std::size_t i = 0; i + 3 <= v.size(); i += stride) {
        lo = {std::min(lo.x, v[i]), std::min(lo.y, v[i + 1]), std::min(lo.z, v[i + 2])};
        hi = {std::max(hi.x, v[i]), std::max(hi.y, v[i + 1]), std::max(hi.z, v[i + 2])};
    }
    centre = (lo + hi) * 0.5f;
    float r2 = 0;
    for (std::size_t i = 0; i + 3 <= v.size(); i += stride) {
        Vec3 d{v[i] - centre.x, v[i + 1] - centre.y, v[i + 2] - centre.z};
        r2 = std::max(r2, d.lengthSquared());
    }
    radius = std::sqrt(r2);
}

float opacityOf(const Material* m, Color own) { return std::clamp(own.a * materialOpacity(m), 0.0f, 1.0f); }

}  // namespace

float materialOpacity(const Material* m) {
    if (!m) return 1.0f;
    static const int overlayId = Material::propertyId("_transparancy");
    static const int waterId = Material::propertyId("_Shader_Transperancy");
    float a = m->color().a;
    if (m->hasFloat(overlayId)) a *= std::clamp(m->getFloat(overlayId) / kOverlayFullTransparancy, 0.0f, 1.0f);
    if (m->hasFloat(waterId)) a *= std::clamp(m->getFloat(waterId), 0.0f, 1.0f);
    return std::clamp(a, 0.0f, 1.0f);
}

std::size_t DrawListBuilder::componentCount(const World& world) const {
    std::size_t n = 0;
    for (const auto& o : world.objects()) n += o->components().size();
    return n;
}

DrawMotion DrawListBuilder::motionOf(const Animation& a) const {
    for (const Motion& m : motions_)
        if (m.animation == &a) return m.motion;
    return DrawMotion::None;
}

void DrawListBuilder::forget(DrawList& list) {
    world_ = nullptr;
    components_ = 0;
    cameras_.clear();
    drawables_.clear();
    motions_.clear();
    list.clear();
}

void DrawListBuilder::measure(Drawable& d, DrawList& list) {
    DrawGeometry& g = list.geometry_[d.geometry];
    const void* data = nullptr;
    std::size_t size = 0;
    switch (d.kind) {
        case DrawKind::Lines: {
            auto& s = static_cast<const LineSet&>(*d.component);
            data = s.segments.data();
            size = s.segments.size();
            break;
        }
        case DrawKind::Points: {
            auto& s = static_cast<const PointSet&>(*d.component);
            data = s.points.data();
            size = s.points.size();
            break;
        }
        case DrawKind::Sprite: {
            auto& s = static_cast<const Sprite&>(*d.component);
            // The picture's aspect is known only to the backend: a sphere
            // that holds a quad up to four times as wide as it is tall.
            g.centre = {};
            g.radius = s.size * 2.1f;
            return;
        }
        default: return;
    }
    if (data == d.data && size == d.size && g.version != 0) return;
    d.data = data;
    d.size = size;
    ++g.version;
    if (d.kind == DrawKind::Lines) boundsOf(static_cast<const LineSet&>(*d.component).segments, 3, g.centre, g.radius);
    else boundsOf(static_cast<const PointSet&>(*d.component).points, 5, g.centre, g.radius);
}

void DrawListBuilder::collect(World& world, DrawList& list) {
    world_ = &world;
    components_ = componentCount(world);
    cameras_.clear();
    drawables_.clear();
    motions_.clear();
    list.geometry_.clear();
    list.geometryGeneration_ = nextGeneration();
    auto addDrawable = [&](Component* c, DrawKind kind) {
        Drawable d;
        d.component = c;
        d.kind = kind;
        d.geometry = std::uint32_t(list.geometry_.size());
        d.layer = layerOf(kind);
        for (const Object* p = &c->object(); p && !d.animated; p = p->parent()) d.animated = p->get<Animation>() != nullptr;
        DrawGeometry g;
        g.source = c;
        g.kind = kind;
        list.geometry_.push_back(g);
        drawables_.push_back(d);
    };
    for (const auto& o : world.objects()) {
        for (const auto& cp : o->components()) {
            Component* c = cp.get();
            const ClassInfo& cls = c->info();
            if (cls.isA(Camera::staticInfo())) cameras_.push_back(static_cast<const Camera*>(c));
            else if (cls.isA(StarField::staticInfo())) {
                addDrawable(c, DrawKind::Stars);
                addDrawable(c, DrawKind::MilkyWay);
            } else if (cls.isA(LineSet::staticInfo())) addDrawable(c, DrawKind::Lines);
            else if (cls.isA(PointSet::staticInfo())) addDrawable(c, DrawKind::Points);
            else if (cls.isA(Sprite::staticInfo())) addDrawable(c, DrawKind::Sprite);
            else if (cls.isA(Animation::staticInfo())) {
                auto* a = static_cast<const Animation*>(c);
                motions_.push_back({a, drawMotionOf(a->clip)});
            }
        }
    }
    // Drawables in layer order, scene order within a layer, so that a
    // frame's items come out in drawing order. An insertion sort keeps that
    // order without the scratch buffer std::stable_sort allocates; the list
    // is short and mostly in order already.
    for (std::size_t i = 1; i < drawables_.size(); ++i) {
        Drawable d = drawables_[i];
        std::size_t j = i;
        for (; j > 0 && d.layer < drawables_[j - 1].layer; --j) drawables_[j] = drawables_[j - 1];
        drawables_[j] = d;
    }
}

Quat DrawListBuilder::drawnRotation(const Object& o, double time) const {
    Quat local = o.localRotation();
    if (const Animation* a = o.get<Animation>(); a && a->enabled() && motionOf(*a) == DrawMotion::Spin)
        local = local * angleAxis(float(std::fmod(time * double(a->speed) * 20.0, 360.0)), {0, 1, 0});
    return o.parent() ? drawnRotation(*o.parent(), time) * local : local;
}

Mat4 DrawListBuilder::drawnMatrix(const Object& o, double time) const {
    Mat4 local = Mat4::trs(o.localPosition(), o.localRotation(), o.localScale());
    if (const Animation* a = o.get<Animation>(); a && a->enabled()) {
        DrawMotion m = motionOf(*a);
        if (m != DrawMotion::None) local = local * drawMotionMatrix(m, time * double(a->speed));
    }
    return o.parent() ? drawnMatrix(*o.parent(), time) * local : local;
}

void DrawListBuilder::build(World& world, DrawList& list) {
    // A new world, or objects or components added since: collect again.
    if (&world != world_ || list.world_ != &world || componentCount(world) != components_) collect(world, list);
    list.world_ = &world;
    list.frame_ = world.time().frame;
    list.time_ = world.time().time;
    list.width_ = world.screenWidth();
    list.height_ = world.screenHeight();
    const World::SkyAir& air = world.skyAir();
    list.air_ = air.on ? float(astro::airDensityRatio(air.heightM)) : 0.0f;
    list.cameras_.clear();
    list.items_.clear();
    for (Drawable& d : drawables_) measure(d, list);

    // Cameras by depth (it may change between frames); an insertion sort is
    // stable, keeps scene order for ties and allocates nothing.
    for (std::size_t i = 1; i < cameras_.size(); ++i)
        for (std::size_t k = i; k > 0 && cameras_[k - 1]->depth > cameras_[k]->depth; --k)
            std::swap(cameras_[k - 1], cameras_[k]);

    const double time = world.time().time;
    for (const Camera* cam : cameras_) {
        if (!shown(*cam)) continue;
        DrawCamera dc;
        dc.camera = cam;
        const float w = float(list.width_), h = float(list.height_);
        dc.viewport[0] = int(std::lround(cam->viewport[0] * w));
        dc.viewport[1] = int(std::lround(cam->viewport[1] * h));
        dc.viewport[2] = int(std::lround(cam->viewport[2] * w));
        dc.viewport[3] = int(std::lround(cam->viewport[3] * h));
        if (dc.viewport[2] <= 0 || dc.viewport[3] <= 0) continue;
        dc.view = cam->view();
        dc.projection = cam->projection();
        dc.viewProjection = dc.projection * dc.view;
        dc.eye = cam->object().position();
        const Skybox* sky = cam->object().get<Skybox>();
        if (sky && sky->enabled() && sky->material) {
            dc.background = DrawBackground::Sky;
            dc.sky = sky->material;
        } else if (list.cameras_.empty() || cam->background.a > 0) {
            dc.background = DrawBackground::Clear;
            dc.clearColor = cam->background;
        } else {
            dc.background = DrawBackground::Keep;
        }
        dc.firstItem = std::uint32_t(list.items_.size());

        // Where the camera's sky sits: at infinity, centred on the camera, at
        // a radius between its clip planes; a field on the camera's own
        // object keeps to the scene's frame, any other turns with its object.
        const float skyRadius = 0.5f * (cam->nearClip + cam->farClip);
        for (const Drawable& d : drawables_) {
            const Component& c = *d.component;
            if (!shown(c)) continue;
            DrawItem it;
            it.kind = d.kind;
            it.geometry = d.geometry;
            it.source = &c;
            it.layer = d.layer;
            switch (d.kind) {
                case DrawKind::Stars:
                case DrawKind::MilkyWay: {
                    auto& f = static_cast<const StarField&>(c);
                    if (d.kind == DrawKind::MilkyWay && !f.milkyWay) continue;
                    if (f.brightness <= 0) continue;
                    // A field on a camera's object is that camera's sky: another
                    // camera shares it from within that camera's reach (a second
                    // view from the same place), not from a world of its own
                    // beyond its far plane (a focus rig, whose model is drawn at
                    // a scale of its own and brings its own stars).
                    if (const Camera* owner = f.object().get<Camera>();
                        owner && owner != cam && (owner->object().position() - dc.eye).length() > owner->farClip)
                        continue;
                    it.opacity = std::min(1.0f, f.brightness);
                    // On a camera's own object the field is that camera's sky and
                    // keeps to the celestial sphere's orientation, its `frame`;
                    // on any other it turns with its object.
                    Quat turn = f.object().get<Camera>() ? f.frame : drawnRotation(f.object(), time);
                    it.model = Mat4::trs(dc.eye, turn, {skyRadius, skyRadius, skyRadius});
                    break;
                }
                case DrawKind::Lines: {
                    auto& s = static_cast<const LineSet&>(c);
                    if (s.segments.size() < 6) continue;
                    it.material = s.material;
                    it.opacity = opacityOf(s.material, s.color);
                    break;
                }
                case DrawKind::Points: {
                    auto& s = static_cast<const PointSet&>(c);
                    if (s.points.size() < 5) continue;
                    it.material = s.material;
                    it.opacity = opacityOf(s.material, Color{});
                    break;
                }
                case DrawKind::Sprite: {
                    auto& s = static_cast<const Sprite&>(c);
                    if (s.source.empty()) continue;
                    it.material = s.material;
                    it.opacity = opacityOf(s.material, s.color);
                    break;
                }
            }
            if (it.opacity <= 0.001f) continue;
            it.throughAir = list.air_ > 0 && world.seenThroughAir(c);
            if (d.kind != DrawKind::Stars && d.kind != DrawKind::MilkyWay) {
                const Object& o = c.object();
                if (d.animated) {
                    it.model = drawnMatrix(o, time);
                } else {
                    Vec3 p, sc;
                    Quat r;
                    o.worldPose(p, r, sc);
                    it.model = Mat4::trs(p, r, sc);
                }
                const DrawGeometry& g = list.geometry_[d.geometry];
                Vec3 centre = apply(it.model, g.centre);
                // Points and lines are a few pixels wide beyond their
                // geometry: a margin of 2 % of the distance keeps what
                // touches the edge of the view.
                float margin = 0.02f * (centre - dc.eye).length();
                if (!inFrustum(dc.viewProjection, centre, g.radius * largestScale(it.model) + margin)) continue;
            }
            list.items_.push_back(it);
        }
        dc.itemCount = std::uint32_t(list.items_.size()) - dc.firstItem;
        list.cameras_.push_back(dc);
    }
}

}  // namespace asterism
