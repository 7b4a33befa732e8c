#include "web/render/renderer.hpp"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>

#include "web/render/gl_program.hpp"

// Loads a picture for a sprite into an existing GL texture; reports its size
// through the exported asterism_picture_loaded when it has arrived. A picture
// that fails to load leaves the sprite undrawn (and says so on the console).
EM_JS(void, asterism_js_load_picture, (GLuint texture, const char* url), {
    const address = window.asterismPage.asset(UTF8ToString(url));
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => {
        const t = GL.textures[texture];
        if (!t) return;
        GLctx.bindTexture(GLctx.TEXTURE_2D, t);
        GLctx.pixelStorei(GLctx.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
        GLctx.texImage2D(GLctx.TEXTURE_2D, 0, GLctx.RGBA, GLctx.RGBA, GLctx.UNSIGNED_BYTE, img);
        GLctx.pixelStorei(GLctx.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
        GLctx.generateMipmap(GLctx.TEXTURE_2D);
        Module['_asterism_picture_loaded'](texture, img.naturalWidth, img.naturalHeight);
    };
    img.onerror = () => console.warn('Renderer: the picture ' + address + ' did not load');
    img.src = address;
});

namespace asterism::web {

namespace {

// ---- shaders ----

// A full-screen triangle from gl_VertexID; the gradient runs bottom to top.
const char* kSkyVs = R"(
out float vY;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    vY = p.y * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
})";
const char* kSkyFs = R"(
uniform vec3 uTop;
uniform vec3 uBottom;
in float vY;
out vec4 o;
void main() { o = vec4(mix(uBottom, uTop, smoothstep(0.0, 1.0, vY)), 1.0); })";

// The Milky Way as a sphere around the camera whose vertices carry the
// glow's brightness (no texture: on a software GL a full-screen texture
// fetch costs more than the rest of the frame). With a sky material it also
// paints the background gradient, so the sky takes one opaque pass.
const char* kMilkyVs = R"(
uniform mat4 uMvp;
layout(location = 0) in vec3 aPos;
layout(location = 1) in float aGlow;
out float vGlow;
void main() { vGlow = aGlow; gl_Position = uMvp * vec4(aPos, 1.0); })";
const char* kMilkyFs = R"(
uniform vec3 uColor;
uniform vec3 uTop;
uniform vec3 uBottom;
uniform vec2 uRows;  // first row and height of the viewport, in pixels
in float vGlow;
out vec4 o;
void main() {
    float y = clamp((gl_FragCoord.y - uRows.x) / uRows.y, 0.0, 1.0);
    o = vec4(mix(uBottom, uTop, smoothstep(0.0, 1.0, y)) + uColor * vGlow, 1.0);
})";

// Stars and model points: a round sprite with a Gaussian core; the size
// attribute is in CSS pixels, uPixelScale turns it into device pixels.
const char* kStarVs = R"(
uniform mat4 uMvp;
uniform float uPixelScale;
uniform float uBrightness;
layout(location = 0) in vec3 aPos;
layout(location = 1) in float aSize;
layout(location = 2) in vec4 aColor;
out vec3 vColor;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
    float size = aSize * uPixelScale;
    // Below two device pixels a sprite loses its shape; it keeps the size and
    // gives up brightness instead, so faint stars stay crisp points.
    float dim = min(1.0, size / 2.0);
    gl_PointSize = max(size, 2.0);
    vColor = aColor.rgb * aColor.a * uBrightness * dim * 1.8;
})";
const char* kStarFs = R"(
in vec3 vColor;
out vec4 o;
void main() {
    vec2 c = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(c, c);
    if (r2 > 1.0) discard;
    // A sharp core and a faint halo, 1 at the centre.
    float light = (exp(-r2 * 5.0) + 0.15 * exp(-r2 * 1.5)) / 1.15;
    o = vec4(vColor * light, 1.0);
})";

// Line segments as instanced quads: each instance is one segment (a -> b),
// the four corners are (along 0/1, side -1/1). The segment is clipped to the
// near side (w > 0) before it is widened in screen space.
const char* kLineVs = R"(
uniform mat4 uMvp;
uniform vec2 uViewport;
uniform float uWidth;
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec3 aA;
layout(location = 2) in vec3 aB;
out float vSide;
void main() {
    vec4 a = uMvp * vec4(aA, 1.0);
    vec4 b = uMvp * vec4(aB, 1.0);
    const float nearW = 1e-3;
    if (a.w < nearW && b.w < nearW) { gl_Position = vec4(0.0, 0.0, 2.0, 1.0); vSide = 0.0; return; }
    if (a.w < nearW) a = mix(a, b, (nearW - a.w) / (b.w - a.w));
    else if (b.w < nearW) b = mix(b, a, (nearW - b.w) / (a.w - b.w));
    vec2 halfView = uViewport * 0.5;
    vec2 sa = a.xy / a.w * halfView, sb = b.xy / b.w * halfView;
    vec2 d = sb - sa;
    float len = length(d);
    vec2 dir = len > 1e-4 ? d / len : vec2(1.0, 0.0);
    vec2 n = vec2(-dir.y, dir.x);
    float hw = uWidth * 0.5 + 0.5;
    vec4 p = aCorner.x < 0.5 ? a : b;
    vec2 off = n * aCorner.y * hw + dir * (aCorner.x * 2.0 - 1.0) * hw * 0.5;
    p.xy += off / halfView * p.w;
    gl_Position = p;
    vSide = aCorner.y * hw;
})";
const char* kLineFs = R"(
uniform vec4 uColor;
uniform float uWidth;
in float vSide;
out vec4 o;
void main() {
    float a = clamp(uWidth * 0.5 + 0.5 - abs(vSide), 0.0, 1.0) * uColor.a;
    o = vec4(uColor.rgb * a, a);
})";

const char* kSpriteVs = R"(
uniform mat4 uMvp;
layout(location = 0) in vec2 aCorner;
out vec2 vUv;
void main() {
    vUv = vec2(aCorner.x, 1.0 - (aCorner.y * 0.5 + 0.5));
    gl_Position = uMvp * vec4(aCorner.x - 0.5, aCorner.y * 0.5, 0.0, 1.0);
})";
const char* kSpriteFs = R"(
uniform sampler2D uPicture;
uniform vec4 uColor;
in vec2 vUv;
out vec4 o;
void main() { o = texture(uPicture, vUv) * uColor; })";

// Corners of the unit quad as a triangle strip: (along, side).
constexpr float kQuad[] = {0, -1, 0, 1, 1, -1, 1, 1};

// The glow's map at half a degree per texel, blurred by a degree, read at
// the vertices of a sphere one and a half degrees apart.
constexpr int kMilkyWidth = 720, kMilkyHeight = 360;
constexpr float kMilkyBlurDegrees = 1.5f;
constexpr float kMilkyStepDegrees = 3.0f;

Mat4 animationMatrix(const Animation& a, double time) {
    double t = time * double(a.speed);
    if (a.clip == "spin") return Mat4::trs({}, angleAxis(float(std::fmod(t * 20.0, 360.0)), {0, 1, 0}), {1, 1, 1});
    if (a.clip == "pulse") {
        float s = 1.0f + 0.03f * float(1.0 - std::cos(t * 6.283185307179586));
        return Mat4::trs({}, Quat::identity(), {s, s, s});
    }
    if (a.clip == "float") return Mat4::trs({0, 0.1f * float(std::sin(t * 1.5707963267948966)), 0}, Quat::identity(), {1, 1, 1});
    return Mat4{};
}

// The object's world matrix as drawn: its placement with the visual
// animations of it and its ancestors applied.
Mat4 drawnMatrix(const Object& o, double time) {
    Mat4 local = Mat4::trs(o.localPosition(), o.localRotation(), o.localScale());
    if (const Animation* a = o.get<Animation>(); a && a->enabled()) local = local * animationMatrix(*a, time);
    return o.parent() ? drawnMatrix(*o.parent(), time) * local : local;
}

// The object's world rotation as drawn (with "spin" animations applied).
Quat drawnRotation(const Object& o, double time) {
    Quat local = o.localRotation();
    if (const Animation* a = o.get<Animation>(); a && a->enabled() && a->clip == "spin")
        local = local * angleAxis(float(std::fmod(time * double(a->speed) * 20.0, 360.0)), {0, 1, 0});
    return o.parent() ? drawnRotation(*o.parent(), time) * local : local;
}

bool shown(const Component& c) { return c.enabled() && c.object().live(); }

// The gradient a sky material's colour gives: darker overhead, a touch
// lighter and bluer toward the bottom of the view.
void skyGradient(Color c, Color& top, Color& bottom) {
    top = {c.r * 0.75f, c.g * 0.75f, c.b * 0.75f, 1};
    bottom = {std::min(1.0f, c.r * 1.5f + 0.012f), std::min(1.0f, c.g * 1.5f + 0.016f), std::min(1.0f, c.b * 1.5f + 0.03f), 1};
}

// The sky's own light (a star field's daylight) over a background gradient:
// toward its colour by its amount, a little paler toward the horizon.
void addDaylight(const StarField* field, Color& top, Color& bottom) {
    if (!field || field->daylight.a <= 0) return;
    const Color d = field->daylight;
    const float a = std::min(1.0f, d.a);
    auto mix = [a](Color& c, float r, float g, float b) {
        c = {c.r + (r - c.r) * a, c.g + (g - c.g) * a, c.b + (b - c.b) * a, 1};
    };
    mix(top, d.r, d.g, d.b);
    mix(bottom, std::min(1.0f, d.r * 1.35f + 0.05f), std::min(1.0f, d.g * 1.25f + 0.05f), std::min(1.0f, d.b * 1.1f + 0.04f));
}

void uniform(GLint loc, const Mat4& m) { glUniformMatrix4fv(loc, 1, GL_FALSE, m.m); }

}  // namespace

Renderer::~Renderer() {
    releaseWorld();
    // The context goes away with the page; nothing else to give back.
}

bool Renderer::init(std::string& error) {
    skyProgram_ = buildProgram("sky", kSkyVs, kSkyFs, error);
    milkyProgram_ = skyProgram_ ? buildProgram("milky way", kMilkyVs, kMilkyFs, error) : 0;
    starProgram_ = milkyProgram_ ? buildProgram("stars", kStarVs, kStarFs, error) : 0;
    lineProgram_ = starProgram_ ? buildProgram("lines", kLineVs, kLineFs, error) : 0;
    spriteProgram_ = lineProgram_ ? buildProgram("sprites", kSpriteVs, kSpriteFs, error) : 0;
    if (!spriteProgram_) return false;

    skyU_ = {glGetUniformLocation(skyProgram_, "uTop"), glGetUniformLocation(skyProgram_, "uBottom")};
    milkyU_ = {glGetUniformLocation(milkyProgram_, "uMvp"), glGetUniformLocation(milkyProgram_, "uColor"),
               glGetUniformLocation(milkyProgram_, "uTop"), glGetUniformLocation(milkyProgram_, "uBottom"),
               glGetUniformLocation(milkyProgram_, "uRows")};
    starU_ = {glGetUniformLocation(starProgram_, "uMvp"), glGetUniformLocation(starProgram_, "uPixelScale"),
              glGetUniformLocation(starProgram_, "uBrightness")};
    lineU_ = {glGetUniformLocation(lineProgram_, "uMvp"), glGetUniformLocation(lineProgram_, "uViewport"),
              glGetUniformLocation(lineProgram_, "uWidth"), glGetUniformLocation(lineProgram_, "uColor")};
    spriteU_ = {glGetUniformLocation(spriteProgram_, "uMvp"), glGetUniformLocation(spriteProgram_, "uColor"),
                glGetUniformLocation(spriteProgram_, "uPicture")};

    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &quadVbo_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glGenVertexArrays(1, &spriteVao_);
    glBindVertexArray(spriteVao_);
    floatAttribute(0, 2, 2 * sizeof(float), 0);
    glBindVertexArray(0);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    ready_ = true;
    return true;
}

void Renderer::setCatalogue(std::shared_ptr<const Catalogue> catalogue) {
    catalogue_ = std::move(catalogue);
    starsBuilt_ = false;
    milkyBuilt_ = false;
}

void Renderer::buildStars() {
    starsBuilt_ = true;
    if (!catalogue_) return;
    // Every star the catalogue holds; a field with a lower limit draws the
    // brightest part (the vertices are in the catalogue's order, brightest first).
    auto vertices = buildStarVertices(*catalogue_, 99.0f);
    starMags_.clear();
    for (const CatalogueStar& s : catalogue_->stars) starMags_.push_back(s.mag);
    if (!starVao_) {
        glGenVertexArrays(1, &starVao_);
        glGenBuffers(1, &starVbo_);
    }
    glBindVertexArray(starVao_);
    glBindBuffer(GL_ARRAY_BUFFER, starVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(StarVertex)), vertices.data(), GL_STATIC_DRAW);
    floatAttribute(0, 3, sizeof(StarVertex), 0);
    floatAttribute(1, 1, sizeof(StarVertex), 3 * sizeof(float));
    floatAttribute(2, 4, sizeof(StarVertex), 4 * sizeof(float));
    glBindVertexArray(0);
}

void Renderer::buildMilkyWay() {
    milkyBuilt_ = true;
    if (!catalogue_ || catalogue_->milkyWay.empty()) return;
    BrightnessMap map = rasterizeMilkyWay(catalogue_->milkyWay, kMilkyWidth, kMilkyHeight, kMilkyBlurDegrees);
    // Bilinear reading of the map at (ra, dec); ra wraps, dec clamps.
    auto glow = [&](float ra, float dec) {
        float fx = ra / 360.0f * float(map.width) - 0.5f, fy = (dec + 90.0f) / 180.0f * float(map.height) - 0.5f;
        int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        float tx = fx - float(x0), ty = fy - float(y0);
        auto at = [&](int x, int y) {
            x = ((x % map.width) + map.width) % map.width;
            y = std::clamp(y, 0, map.height - 1);
            return float(map.texels[std::size_t(y) * std::size_t(map.width) + std::size_t(x)]) / 255.0f;
        };
        float v = (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) + (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
        // The power below 1 lifts the faint outer levels into a visible haze.
        return std::pow(v, 0.7f);
    };
    const int cols = int(std::lround(360.0f / kMilkyStepDegrees)), rows = int(std::lround(180.0f / kMilkyStepDegrees));
    std::vector<float> v;
    v.reserve(std::size_t((cols + 1) * (rows + 1) * 4));
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            float ra = float(i) * kMilkyStepDegrees, dec = -90.0f + float(j) * kMilkyStepDegrees;
            auto d = skyDirection(ra, dec);
            v.insert(v.end(), {d[0], d[1], d[2], glow(ra, dec)});
        }
    std::vector<unsigned short> idx;
    idx.reserve(std::size_t(cols * rows * 6));
    static_assert((360 / kMilkyStepDegrees + 1) * (180 / kMilkyStepDegrees + 1) < 65536, "the sphere's vertices fit 16-bit indices");
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            auto at = [&](int a, int b) { return static_cast<unsigned short>(b * (cols + 1) + a); };
            idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    milkyIndexCount_ = int(idx.size());
    glGenVertexArrays(1, &milkyVao_);
    glBindVertexArray(milkyVao_);
    glGenBuffers(1, &milkyVbo_);
    glBindBuffer(GL_ARRAY_BUFFER, milkyVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    floatAttribute(0, 3, 4 * sizeof(float), 0);
    floatAttribute(1, 1, 4 * sizeof(float), 3 * sizeof(float));
    glGenBuffers(1, &milkyIbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, milkyIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(unsigned short)), idx.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
}

void Renderer::releaseWorld() {
    for (auto& d : lines_) {
        glDeleteBuffers(1, &d.vbo);
        glDeleteVertexArrays(1, &d.vao);
    }
    for (auto& d : points_) {
        glDeleteBuffers(1, &d.vbo);
        glDeleteVertexArrays(1, &d.vao);
    }
    lines_.clear();
    points_.clear();
    sprites_.clear();
    cameras_.clear();
    starFields_.clear();
    world_ = nullptr;
    objectCount_ = 0;
}

void Renderer::worldChanged(World& world) {
    releaseWorld();
    collect(world);
}

void Renderer::collect(World& world) {
    // Keeps the GPU buffers of drawables that are still there.
    std::vector<LineDraw> oldLines = std::move(lines_);
    std::vector<PointDraw> oldPoints = std::move(points_);
    lines_.clear();
    points_.clear();
    sprites_.clear();
    cameras_.clear();
    starFields_.clear();
    world_ = &world;
    objectCount_ = world.objects().size();
    for (const auto& o : world.objects()) {
        for (const auto& c : o->components()) {
            const ClassInfo& cls = c->info();
            if (cls.isA(Camera::staticInfo())) {
                cameras_.push_back(static_cast<Camera*>(c.get()));
            } else if (cls.isA(StarField::staticInfo())) {
                starFields_.push_back(static_cast<StarField*>(c.get()));
            } else if (cls.isA(LineSet::staticInfo())) {
                LineDraw d;
                d.set = static_cast<LineSet*>(c.get());
                for (auto& old : oldLines)
                    if (old.set == d.set) std::swap(d, old), d.set = static_cast<LineSet*>(c.get());
                lines_.push_back(d);
            } else if (cls.isA(PointSet::staticInfo())) {
                PointDraw d;
                d.set = static_cast<PointSet*>(c.get());
                for (auto& old : oldPoints)
                    if (old.set == d.set) std::swap(d, old), d.set = static_cast<PointSet*>(c.get());
                points_.push_back(d);
            } else if (cls.isA(Sprite::staticInfo())) {
                sprites_.push_back({static_cast<Sprite*>(c.get()), -1, {}});
            }
        }
    }
    for (auto& old : oldLines)
        if (old.vao) glDeleteBuffers(1, &old.vbo), glDeleteVertexArrays(1, &old.vao);
    for (auto& old : oldPoints)
        if (old.vao) glDeleteBuffers(1, &old.vbo), glDeleteVertexArrays(1, &old.vao);
    order_.reserve(cameras_.size());
}

int Renderer::pictureFor(const std::string& source) {
    for (std::size_t i = 0; i < pictures_.size(); ++i)
        if (pictures_[i].source == source) return int(i);
    Picture p;
    p.source = source;
    glGenTextures(1, &p.texture);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    pictures_.push_back(p);
    asterism_js_load_picture(p.texture, source.c_str());
    return int(pictures_.size() - 1);
}

void Renderer::textureLoaded(GLuint texture, int width, int height) {
    for (auto& p : pictures_)
        if (p.texture == texture) {
            p.ready = true;
            p.aspect = height > 0 ? float(width) / float(height) : 1.0f;
        }
}

void Renderer::draw(World& world, int width, int height, float dpr) {
    stats_ = {};
    if (!ready_) return;
    if (&world != world_ || world.objects().size() != objectCount_) collect(world);
    if (!starsBuilt_) buildStars();
    if (!milkyBuilt_ && !starFields_.empty()) {
        for (StarField* f : starFields_)
            if (f->milkyWay) {
                buildMilkyWay();
                break;
            }
    }

    // Live cameras by depth; a stable insertion sort keeps scene order for ties.
    order_.clear();
    for (Camera* c : cameras_) {
        if (!shown(*c)) continue;
        order_.push_back(c);
        for (std::size_t k = order_.size() - 1; k > 0 && order_[k - 1]->depth > order_[k]->depth; --k)
            std::swap(order_[k - 1], order_[k]);
    }
    glViewport(0, 0, width, height);
    // Red only: the green and blue of the whole buffer are cleared to black
    // once and then never written, so every pass keeps just its red, at no
    // cost per fragment.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (redOnly_) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
    }
    if (order_.empty()) {
        glClearColor(0.02f, 0.027f, 0.05f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    bool first = true;
    for (Camera* c : order_) {
        drawCamera(world, *c, first, width, height, dpr);
        first = false;
        ++stats_.cameras;
    }
    glDisable(GL_SCISSOR_TEST);
}

void Renderer::drawCamera(World& world, Camera& camera, bool first, int width, int height, float dpr) {
    int vx = int(std::lround(camera.viewport[0] * float(width)));
    int vy = int(std::lround(camera.viewport[1] * float(height)));
    int vw = int(std::lround(camera.viewport[2] * float(width)));
    int vh = int(std::lround(camera.viewport[3] * float(height)));
    if (vw <= 0 || vh <= 0) return;
    glViewport(vx, vy, vw, vh);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx, vy, vw, vh);
    Mat4 viewProj = camera.projection() * camera.view();
    double time = world.time().time;
    float fovGain = camera.orthographic ? 1.0f : std::clamp(std::sqrt(60.0f / std::max(1.0f, camera.fieldOfView)), 0.85f, 1.8f);
    float rows[2] = {float(vy), float(vh)};

    // The background and the glow behind everything: one opaque pass when
    // the camera has a sky material and a field shows the Milky Way.
    const StarField* glowField = nullptr;
    for (StarField* f : starFields_)
        if (shown(*f) && f->milkyWay && milkyVao_) {
            glowField = f;
            break;
        }
    const Skybox* sky = camera.object().get<Skybox>();
    bool skyMaterial = sky && sky->enabled() && sky->material;
    if (skyMaterial && glowField) {
        glDisable(GL_BLEND);
        drawGlow(*glowField, camera, viewProj, time, sky->material, rows);
    } else {
        drawBackground(camera, first, glowField);
    }
    // The figures over the background, the stars over the figures (so a line
    // never dims the star it ends at).
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    for (StarField* f : starFields_)
        if (shown(*f) && f->milkyWay && milkyVao_ && !(skyMaterial && f == glowField))
            drawGlow(*f, camera, viewProj, time, nullptr, rows);

    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (LineDraw& d : lines_)
        if (shown(*d.set)) drawLines(d, viewProj, float(vw), float(vh), dpr, time);

    glBlendFunc(GL_ONE, GL_ONE);
    for (StarField* f : starFields_)
        if (shown(*f)) drawStars(*f, camera, viewProj, dpr, time);

    glBlendFunc(GL_ONE, GL_ONE);
    for (PointDraw& d : points_)
        if (shown(*d.set)) drawPoints(d, viewProj, dpr, fovGain, time);

    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (SpriteDraw& d : sprites_)
        if (shown(*d.sprite)) drawSprite(d, viewProj, time);
    glDisable(GL_BLEND);
}

void Renderer::drawBackground(Camera& camera, bool first, const StarField* light) {
    const Skybox* sky = camera.object().get<Skybox>();
    if (sky && sky->enabled() && sky->material) {
        Color top, bottom;
        skyGradient(sky->material->color(), top, bottom);
        addDaylight(light, top, bottom);
        glDisable(GL_BLEND);
        glUseProgram(skyProgram_);
        glUniform3f(skyU_.top, top.r, top.g, top.b);
        glUniform3f(skyU_.bottom, bottom.r, bottom.g, bottom.b);
        glBindVertexArray(emptyVao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats_.drawCalls;
        return;
    }
    if (first || camera.background.a > 0) {
        Color c = camera.background, unused = c;
        addDaylight(light, c, unused);
        glClearColor(c.r, c.g, c.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

Mat4 Renderer::fieldModel(const StarField& field, const Camera& camera, double time) const {
    // At infinity: centred on the camera, at a radius between its clip planes.
    float radius = 0.5f * (camera.nearClip + camera.farClip);
    // On a camera's own object the field is that camera's sky and keeps to
    // the scene's frame; on any other object it turns with it.
    const Object& holder = field.object();
    Quat turn = holder.get<Camera>() ? field.frame : drawnRotation(holder, time);
    return Mat4::trs(camera.object().position(), turn, {radius, radius, radius});
}

void Renderer::drawGlow(const StarField& field, Camera& camera, const Mat4& viewProj, double time, const Material* sky,
                        const float rows[2]) {
    glUseProgram(milkyProgram_);
    uniform(milkyU_.mvp, viewProj * fieldModel(field, camera, time));
    float k = 0.24f * field.brightness * (1 - std::min(1.0f, field.daylight.a));
    glUniform3f(milkyU_.color, 0.62f * k, 0.68f * k, 0.86f * k);
    Color top{0, 0, 0, 1}, bottom{0, 0, 0, 1};
    if (sky) {
        skyGradient(sky->color(), top, bottom);
        addDaylight(&field, top, bottom);
    }
    glUniform3f(milkyU_.top, top.r, top.g, top.b);
    glUniform3f(milkyU_.bottom, bottom.r, bottom.g, bottom.b);
    glUniform2f(milkyU_.rows, rows[0], rows[1]);
    glBindVertexArray(milkyVao_);
    glDrawElements(GL_TRIANGLES, milkyIndexCount_, GL_UNSIGNED_SHORT, nullptr);
    ++stats_.drawCalls;
}

void Renderer::drawStars(const StarField& field, Camera& camera, const Mat4& viewProj, float dpr, double time) {
    if (!starVao_ || starMags_.empty()) return;
    int count = int(std::upper_bound(starMags_.begin(), starMags_.end(), field.magnitudeLimit) - starMags_.begin());
    if (count <= 0) return;
    float fovGain = camera.orthographic ? 1.0f : std::clamp(std::sqrt(60.0f / std::max(1.0f, camera.fieldOfView)), 0.85f, 1.8f);
    glUseProgram(starProgram_);
    uniform(starU_.mvp, viewProj * fieldModel(field, camera, time));
    glUniform1f(starU_.pixelScale, dpr * fovGain);
    glUniform1f(starU_.brightness, field.brightness);
    glBindVertexArray(starVao_);
    glDrawArrays(GL_POINTS, 0, count);
    ++stats_.drawCalls;
    stats_.stars += count;
}

void Renderer::drawLines(LineDraw& d, const Mat4& viewProj, float viewportW, float viewportH, float dpr, double time) {
    const LineSet& s = *d.set;
    if (s.segments.size() != d.size || s.segments.data() != d.data) {
        if (!d.vao) {
            glGenVertexArrays(1, &d.vao);
            glGenBuffers(1, &d.vbo);
            glBindVertexArray(d.vao);
            glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
            floatAttribute(0, 2, 2 * sizeof(float), 0);
            glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
            floatAttribute(1, 3, 6 * sizeof(float), 0, 1);
            floatAttribute(2, 3, 6 * sizeof(float), 3 * sizeof(float), 1);
            glBindVertexArray(0);
        }
        glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.segments.size() * sizeof(float)), s.segments.data(), GL_STATIC_DRAW);
        d.size = s.segments.size();
        d.data = s.segments.data();
    }
    int count = int(d.size / 6);
    if (count == 0) return;
    float alpha = s.color.a * materialOpacity(s.material);
    if (alpha <= 0.001f) return;
    glUseProgram(lineProgram_);
    uniform(lineU_.mvp, viewProj * drawnMatrix(s.object(), time));
    glUniform2f(lineU_.viewport, viewportW, viewportH);
    glUniform1f(lineU_.width, std::max(1.0f, s.width * dpr));
    glUniform4f(lineU_.color, s.color.r, s.color.g, s.color.b, alpha);
    glBindVertexArray(d.vao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, count);
    ++stats_.drawCalls;
}

void Renderer::drawPoints(PointDraw& d, const Mat4& viewProj, float dpr, float fovGain, double time) {
    const PointSet& s = *d.set;
    if (s.points.size() != d.size || s.points.data() != d.data) {
        auto vertices = buildPointVertices(s.points);
        if (!d.vao) {
            glGenVertexArrays(1, &d.vao);
            glGenBuffers(1, &d.vbo);
            glBindVertexArray(d.vao);
            glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
            floatAttribute(0, 3, sizeof(StarVertex), 0);
            floatAttribute(1, 1, sizeof(StarVertex), 3 * sizeof(float));
            floatAttribute(2, 4, sizeof(StarVertex), 4 * sizeof(float));
            glBindVertexArray(0);
        }
        glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(StarVertex)), vertices.data(), GL_STATIC_DRAW);
        d.size = s.points.size();
        d.data = s.points.data();
        d.count = int(vertices.size());
    }
    if (d.count == 0) return;
    float opacity = materialOpacity(s.material);
    if (opacity <= 0.001f) return;
    glUseProgram(starProgram_);
    uniform(starU_.mvp, viewProj * drawnMatrix(s.object(), time));
    glUniform1f(starU_.pixelScale, dpr * fovGain * s.sizeScale);
    glUniform1f(starU_.brightness, opacity);
    glBindVertexArray(d.vao);
    glDrawArrays(GL_POINTS, 0, d.count);
    ++stats_.drawCalls;
}

void Renderer::drawSprite(SpriteDraw& d, const Mat4& viewProj, double time) {
    const Sprite& s = *d.sprite;
    if (s.source.empty()) return;
    if (d.picture < 0 || d.source != s.source) {
        d.picture = pictureFor(s.source);
        d.source = s.source;
    }
    const Picture& p = pictures_[std::size_t(d.picture)];
    if (!p.ready) return;
    float alpha = s.color.a * materialOpacity(s.material);
    if (alpha <= 0.001f) return;
    Mat4 model = drawnMatrix(s.object(), time) * Mat4::trs({}, Quat::identity(), {s.size * p.aspect, s.size, 1});
    glUseProgram(spriteProgram_);
    uniform(spriteU_.mvp, viewProj * model);
    glUniform4f(spriteU_.color, s.color.r * alpha, s.color.g * alpha, s.color.b * alpha, alpha);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glUniform1i(spriteU_.picture, 0);
    glBindVertexArray(spriteVao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++stats_.drawCalls;
}

}  // namespace asterism::web
