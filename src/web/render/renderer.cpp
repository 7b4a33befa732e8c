#include "web/render/renderer.hpp"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "sky/sky_sphere.hpp"
#include "web/render/gl_program.hpp"

// Loads a picture for a sprite into an existing GL texture; reports its size
// through the exported asterism_picture_loaded when it has arrived. A picture
// that fails to load leaves the sprite undrawn (and says so on the console).
// clang-format off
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
        // Its texels, row by row from the top (straight alpha), for what of
        // it shows and where it is smooth; without them it is drawn whole.
        const w = img.naturalWidth, h = img.naturalHeight;
        let texels = 0;
        if (w > 0 && h > 0 && w * h <= 1048576 && typeof OffscreenCanvas === 'function') {
            const read = new OffscreenCanvas(w, h).getContext('2d', {willReadFrequently: true});
            read.drawImage(img, 0, 0);
            const rgba = read.getImageData(0, 0, w, h).data;
            texels = _malloc(w * h * 4);
            HEAPU8.set(rgba, texels);
        }
        Module['_asterism_picture_loaded'](texture, w, h, texels);
        if (texels) _free(texels);
    };
    img.onerror = () => console.warn('Renderer: the picture ' + address + ' did not load');
    img.src = address;
});

// The sky's gradient behind the canvas, as the page's CSS background (bottom
// colour, then top, 0..255): the body's --sky-gradient (app.css); the canvas
// is left clear where nothing is drawn. `on` 0: the page's own background.
// (On the body, not the canvas: Chromium does not repaint a composited
// canvas's background image when it changes.)
EM_JS(void, asterism_js_sky_background, (int on, float br, float bg, float bb, float tr, float tg, float tb), {
    const body = document.body;
    if (!on) {
        body.style.removeProperty('--sky-gradient');
        return;
    }
    // The same smoothstep from bottom to top the sky program draws.
    const stops = [];
    for (let i = 0; i <= 8; ++i) {
        const t = i / 8, k = t * t * (3 - 2 * t);
        const c = (a, b) => (a + (b - a) * k).toFixed(2);
        stops.push('rgb(' + c(br, tr) + ',' + c(bg, tg) + ',' + c(bb, tb) + ') ' + (t * 100).toFixed(1) + '%');
    }
    body.style.setProperty('--sky-gradient', 'linear-gradient(to top,' + stops.join(',') + ')');
});
// clang-format on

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

// The air's lift of what lies on the sky near the horizon: astro::refraction
// (Saemundsson's formula, brought to nothing at the zenith, held at its -1
// degree value below that and faded to nothing at the nadir) times the air's
// density at the place, `air` (0: nothing is bent). A point p of the sky,
// seen from its centre, keeps its distance and bearing and rises toward +y,
// the zenith, as refractedPoint() moves it on the engine's side.
const char* kAirVs = R"(
vec3 throughAir(vec3 p, float air) {
    float across = length(p.xz), r = length(p);
    if (air <= 0.0 || across <= 1e-6 * r) return p;
    float h = degrees(atan(p.y, across));
    float held = max(h, -1.0);
    float bend = 1.02 / tan(radians(held + 10.3 / (held + 5.11))) / 60.0
               - 1.02 / tan(radians(90.0 + 10.3 / 95.11)) / 60.0 * (held / 90.0);
    if (h < -1.0) bend *= (h + 90.0) / 89.0;
    float a = radians(h + max(bend, 0.0) * air);
    return vec3(p.xz / across * (r * cos(a)), r * sin(a)).xzy;
}
)";

// The Milky Way as the part of a sphere around the camera where it glows;
// its vertices carry the glow's brightness (no texture: on a software GL a
// texture fetch per pixel costs more than the rest of the frame), added onto
// the background. The brightest parts turn from the band's cool white
// toward a warm core.
//
// Light added onto the sky (the glow, stars, points) carries an alpha of its
// brightest channel, so that over a clear canvas it stays a valid
// premultiplied colour: the page composites it over the sky's gradient.
const char* kMilkyVs = R"(
uniform mat4 uMvp;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform float uAir;
layout(location = 0) in vec3 aPos;
layout(location = 1) in float aGlow;
out float vGlow;
void main() {
    vGlow = aGlow;
    if (uAir > 0.0) {
        vec3 eye = uModel[3].xyz;
        gl_Position = uViewProj * vec4(eye + throughAir((uModel * vec4(aPos, 1.0)).xyz - eye, uAir), 1.0);
    } else {
        gl_Position = uMvp * vec4(aPos, 1.0);
    }
})";
const char* kMilkyFs = R"(
uniform vec3 uColor;
uniform vec3 uCore;
in float vGlow;
out vec4 o;
void main() {
    vec3 c = uColor * vGlow + uCore * vGlow * vGlow;
    o = vec4(c, max(c.r, max(c.g, c.b)));
})";

// The catalogue's stars: a Gaussian point spread of `aSpread` CSS pixels
// (its sigma) and peak aColor.a; uPixelScale turns CSS into device pixels.
// Below 0.6 device pixels a sigma keeps its light and gives up size, so a
// faint star is a steady soft point at any pixel ratio, with no shimmer as it
// moves across pixels. Peaks above 1 saturate into a disc, as bright stars do
// to the eye. Near the horizon (world y, the zenith, close to 0) the real sky
// twinkles: uTwinkle is the strength, 0 when off. The field is centred on the
// eye (the model's translation), and the air lifts it about that.
const char* kStarVs = R"(
uniform mat4 uMvp;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform float uAir;
uniform float uPixelScale;
uniform float uBrightness;
uniform float uTwinkle;
uniform float uTime;
layout(location = 0) in vec3 aPos;
layout(location = 1) in float aSpread;
layout(location = 2) in vec4 aColor;
out vec3 vColor;
out float vInvTwoSigma2;
out float vHalf;
void main() {
    if (uAir > 0.0) {
        vec3 eye = uModel[3].xyz;
        gl_Position = uViewProj * vec4(eye + throughAir((uModel * vec4(aPos, 1.0)).xyz - eye, uAir), 1.0);
    } else {
        gl_Position = uMvp * vec4(aPos, 1.0);
    }
    float sigma = aSpread * uPixelScale;
    float light = aColor.a;
    if (sigma < 0.6) { light *= (sigma * sigma) / 0.36; sigma = 0.6; }
    if (uTwinkle > 0.0) {
        float altitude = normalize(mat3(uModel) * aPos).y;
        float low = 1.0 - smoothstep(0.0, 0.45, altitude);
        float seed = fract(sin(dot(aPos, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
        float wave = sin(uTime * (5.0 + 4.0 * seed) + seed * 40.0) * sin(uTime * (1.3 + seed) + seed * 17.0);
        light *= 1.0 + uTwinkle * low * wave;
    }
    light *= uBrightness;
    // The sprite reaches as far as the core or the halo is above 6/255.
    float cut = 42.0 * light;
    float rCore = cut > 1.0 ? sigma * sqrt(2.0 * log(cut)) : sigma;
    float halo = 0.08 * cut;
    float rHalo = halo > 1.0 ? sigma * sqrt(2.0 * log(halo) / 0.12) : 0.0;
    float size = min(64.0, ceil(2.0 * max(rCore, rHalo)) + 1.0);
    gl_PointSize = size;
    vHalf = size * 0.5;
    vInvTwoSigma2 = 1.0 / (2.0 * sigma * sigma);
    vColor = aColor.rgb * light;
})";
const char* kStarFs = R"(
in vec3 vColor;
in float vInvTwoSigma2;
in float vHalf;
out vec4 o;
void main() {
    vec2 p = (gl_PointCoord - 0.5) * (2.0 * vHalf);
    float r2 = dot(p, p);
    if (r2 > vHalf * vHalf) discard;
    // A Gaussian core and a faint wide halo.
    float light = exp(-r2 * vInvTwoSigma2) + 0.08 * exp(-r2 * vInvTwoSigma2 * 0.12);
    vec3 c = vColor * light;
    o = vec4(c, max(c.r, max(c.g, c.b)));
})";

// A set's placement and look, one row of a float texture per set:
//   texels 0..3 the model matrix's columns; lines: 4 colour (rgb) and
//   opacity, 5 width (CSS px), end gap (CSS px) and highlight (0 or 1), 6
//   the air it is seen through (0: none; see kAirVs), 0, 0 and the cameras
//   mask; points: 4 opacity, size scale, the air and the cameras mask.
// The mask has bit k set when the frame's camera k draws the set: a camera
// draws the whole span of the buffer from its first set to its last in one
// call, and the sets in between that it does not draw drop out here.
const char* kSlotFetch = R"(
uniform highp sampler2D uSlots;
uniform int uCameraBit;  // -1: every instance of the call is drawn
bool slotDrawn(float mask) { return uCameraBit < 0 || ((int(mask + 0.5) >> uCameraBit) & 1) == 1; }
mat4 slotModel(int s) {
    return mat4(texelFetch(uSlots, ivec2(0, s), 0), texelFetch(uSlots, ivec2(1, s), 0),
                texelFetch(uSlots, ivec2(2, s), 0), texelFetch(uSlots, ivec2(3, s), 0));
}
vec4 slotTexel(int s, int k) { return texelFetch(uSlots, ivec2(k, s), 0); }
)";

// Line segments of every set as quads: the four vertices of a quad all carry
// its segment (a -> b) and set aSlot, each its own corner (along 0/1, side
// -1/1). Not instanced: a software GL runs each instance as a draw of its
// own, which made a few hundred segments cost more than the rest of the frame.
// The segment is clipped to the near side (w > 0) before it is widened in
// screen space, and shortened by the set's gap at both ends (at most a third
// of its length each, so short segments stay).
const char* kLineVs = R"(
uniform mat4 uViewProj;
uniform vec2 uViewport;
uniform float uPixelScale;
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec3 aA;
layout(location = 2) in vec3 aB;
layout(location = 3) in float aSlot;
out float vSide;
out float vHalfWidth;
out vec4 vColor;
void main() {
    int s = int(aSlot + 0.5);
    mat4 model = slotModel(s);
    vec4 look = slotTexel(s, 4);
    vec4 shape = slotTexel(s, 5);
    vec4 more = slotTexel(s, 6);
    vec4 a, b;
    if (more.x > 0.0) {
        a = uViewProj * vec4(throughAir((model * vec4(aA, 1.0)).xyz, more.x), 1.0);
        b = uViewProj * vec4(throughAir((model * vec4(aB, 1.0)).xyz, more.x), 1.0);
    } else {
        mat4 mvp = uViewProj * model;
        a = mvp * vec4(aA, 1.0);
        b = mvp * vec4(aB, 1.0);
    }
    const float nearW = 1e-3;
    if ((a.w < nearW && b.w < nearW) || !slotDrawn(more.w)) { gl_Position = vec4(0.0, 0.0, 2.0, 1.0); vSide = 0.0; vHalfWidth = 0.0; vColor = vec4(0.0); return; }
    bool cutA = a.w < nearW, cutB = b.w < nearW;
    if (cutA) a = mix(a, b, (nearW - a.w) / (b.w - a.w));
    else if (cutB) b = mix(b, a, (nearW - b.w) / (a.w - b.w));
    vec2 halfView = uViewport * 0.5;
    vec2 sa = a.xy / a.w * halfView, sb = b.xy / b.w * halfView;
    vec2 d = sb - sa;
    float len = length(d);
    vec2 dir = len > 1e-4 ? d / len : vec2(1.0, 0.0);
    vec2 n = vec2(-dir.y, dir.x);
    float highlight = shape.z;
    float width = max(1.0, shape.x * uPixelScale * (1.0 + 0.6 * highlight));
    float hw = width * 0.5 + 0.75;
    float gap = min(shape.y * uPixelScale, len / 3.0);
    bool atA = aCorner.x < 0.5;
    float ext = (atA ? cutA : cutB) ? 0.0 : (gap > 0.0 ? -gap : hw * 0.5);
    vec4 p = atA ? a : b;
    vec2 off = n * aCorner.y * hw + dir * (aCorner.x * 2.0 - 1.0) * ext;
    p.xy += off / halfView * p.w;
    gl_Position = p;
    vSide = aCorner.y * hw;
    vHalfWidth = width * 0.5;
    vec3 rgb = mix(look.rgb, vec3(1.0), 0.45 * highlight);
    float alpha = min(1.0, look.a * (1.0 + 0.8 * highlight));
    vColor = vec4(rgb * alpha, alpha);
})";
const char* kLineFs = R"(
in float vSide;
in float vHalfWidth;
in vec4 vColor;
out vec4 o;
void main() {
    // A pixel-wide ramp at each edge: antialiased at any width.
    float a = clamp(vHalfWidth + 0.5 - abs(vSide), 0.0, 1.0);
    o = vColor * a;
})";

// The models' stars, every point set in one buffer; texel 4 of a set's row
// holds its opacity and size scale.
const char* kPointVs = R"(
uniform mat4 uViewProj;
uniform float uPixelScale;
layout(location = 0) in vec3 aPos;
layout(location = 1) in float aSize;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aSlot;
out vec3 vColor;
void main() {
    int s = int(aSlot + 0.5);
    vec4 look = slotTexel(s, 4);
    if (!slotDrawn(look.w)) { gl_Position = vec4(0.0, 0.0, 2.0, 1.0); gl_PointSize = 1.0; vColor = vec3(0.0); return; }
    if (look.z > 0.0) gl_Position = uViewProj * vec4(throughAir((slotModel(s) * vec4(aPos, 1.0)).xyz, look.z), 1.0);
    else gl_Position = uViewProj * slotModel(s) * vec4(aPos, 1.0);
    float size = aSize * uPixelScale * look.y;
    // Below two device pixels a sprite loses its shape; it keeps the size and
    // gives up brightness instead, so faint stars stay crisp points.
    float dim = min(1.0, size / 2.0);
    gl_PointSize = max(size, 2.0);
    vColor = aColor.rgb * aColor.a * look.x * dim * 1.8;
})";
const char* kPointFs = R"(
in vec3 vColor;
out vec4 o;
void main() {
    vec2 c = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(c, c);
    if (r2 > 1.0) discard;
    float light = (exp(-r2 * 5.0) + 0.15 * exp(-r2 * 1.5)) / 1.15;
    vec3 rgb = vColor * light;
    o = vec4(rgb, max(rgb.r, max(rgb.g, rgb.b)));
})";

const char* kSpriteVs = R"(
uniform mat4 uMvp;
layout(location = 0) in vec2 aCorner;
out vec2 vUv;
void main() {
    vUv = vec2(aCorner.x, 1.0 - (aCorner.y * 0.5 + 0.5));
    gl_Position = uMvp * vec4(aCorner.x - 0.5, aCorner.y * 0.5, 0.0, 1.0);
})";
// A body of the sky (uSkyLight 1) lies behind the air: where its picture
// covers without light of its own (the Moon's dark part) the sky's own light
// shows, the gradient the view's background has at that height, not what the
// canvas or the page behind it holds. So its dark part hides the stars and
// reads as the sky around it by day and by night, and as the rest of the
// ground where the ground is seen over it. The colour stays a valid
// premultiplied one (no channel above its alpha).
const char* kSpriteFs = R"(
uniform sampler2D uPicture;
uniform vec4 uColor;
uniform float uSkyLight;
uniform vec3 uSkyTop;
uniform vec3 uSkyBottom;
uniform vec2 uSkyView;  // the view's bottom and height, device pixels
in vec2 vUv;
out vec4 o;
void main() {
    vec4 t = texture(uPicture, vUv);
    if (uSkyLight > 0.0) {
        float y = clamp((gl_FragCoord.y - uSkyView.x) / uSkyView.y, 0.0, 1.0);
        vec3 sky = mix(uSkyBottom, uSkyTop, smoothstep(0.0, 1.0, y));
        t.rgb += sky * max(0.0, t.a - max(t.r, max(t.g, t.b)));
    }
    o = t * uColor;
})";
// A picture's smooth middle from its colours at the disc's vertices
// (pictureDisc), on the sprite's quad: the same look, no texture sampled.
const char* kDiscVs = R"(
uniform mat4 uMvp;
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 aColor;
out vec4 vColor;
void main() {
    vColor = vec4(aColor.rgb * aColor.a, aColor.a);
    gl_Position = uMvp * vec4(aCorner.x - 0.5, aCorner.y * 0.5, 0.0, 1.0);
})";
const char* kDiscFs = R"(
uniform vec4 uColor;
in vec4 vColor;
out vec4 o;
void main() { o = vColor * uColor; })";

// A magnified sprite's picture is drawn over the cells of this grid that
// show anything (pictureCells): two texels of a sign's 256.
constexpr int kPictureGrid = 128;

// Corners of the unit quad as a triangle strip: (along, side).
constexpr float kQuad[] = {0, -1, 0, 1, 1, -1, 1, 1};

// Floats per merged instance or vertex.
constexpr int kLineStride = 9;   // per vertex: corner (along, side), a xyz, b xyz, slot
constexpr int kPointStride = 9;  // xyz, size, rgba, slot
constexpr int kLineSlotTexels = 7, kPointSlotTexels = 5;
// How many points a masked run passes over to join the next set instead of
// ending in a call of its own: on a software GL a call costs about as much as
// a few hundred vertices, and the focus models' stars lie between the main
// sky's twinkles and halos. A camera's figures stay one call (their sets lie
// together but for the figures culled between them).
constexpr int kJoinPoints = 64, kJoinSegments = 1024;
// Cameras a mask can tell apart (a float holds 24 bits exactly); cameras
// after these draw their sets run by run.
constexpr int kMaskedCameras = 24;

// Without a prepared glow (an older data folder), the glow is made here, once.
constexpr float kFallbackGlowStep = 3.0f;
// Glow at or below this adds less than half a step of 8-bit colour at the
// band's brightness (0.3 x its colour), so such quads are left out.
constexpr float kGlowFloor = 3.0f / 255.0f;

// Milliseconds of a frame spent taking compiled programs (see prepare()).
constexpr double kPrepareMs = 6;

// The sky's cells for culling the stars: kCellDegrees square.
constexpr float kCellDegrees = 10;
constexpr int kCellCols = 36, kCellRows = 18;

// The twinkle's strength near the horizon.
constexpr float kTwinkle = 0.35f;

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

std::string withSlots(const char* vs) { return std::string(kSlotFetch) + kAirVs + vs; }
std::string withAir(const char* vs) { return std::string(kAirVs) + vs; }

}  // namespace

Renderer::~Renderer() {
    // The context goes away with the page; nothing to give back.
}

bool Renderer::prepare(std::string& error) {
    if (ready_) return true;
    // Every program is started at once and taken as it is done (with a GL
    // that says so, KHR_parallel_shader_compile) so no frame waits for a
    // compiler: on a software GL each takes a good part of a frame.
    struct Step {
        const char* name;
        GLuint* program;
        const char* vs;
        const char* fs;
    };
    static const std::string lineVs = withSlots(kLineVs), pointVs = withSlots(kPointVs), milkyVs = withAir(kMilkyVs),
                             starVs = withAir(kStarVs);
    const Step steps[kPrograms] = {{"sky", &skyProgram_, kSkyVs, kSkyFs},
                                   {"milky way", &milkyProgram_, milkyVs.c_str(), kMilkyFs},
                                   {"stars", &starProgram_, starVs.c_str(), kStarFs},
                                   {"lines", &lineProgram_, lineVs.c_str(), kLineFs},
                                   {"points", &pointProgram_, pointVs.c_str(), kPointFs},
                                   {"sprites", &spriteProgram_, kSpriteVs, kSpriteFs},
                                   {"picture discs", &discProgram_, kDiscVs, kDiscFs}};
    ++prepareCalls_;
    // Without a background compiler the GL still compiles while the page
    // goes on: programs are taken from the frame after all were started, as
    // many as a few milliseconds of a frame allow (the first of them may wait
    // for the GL to finish it).
    const double began = emscripten_performance_now();
    bool all = true;
    for (int k = 0; k < kPrograms; ++k) {
        const Step& step = steps[k];
        if (*step.program) continue;
        PendingProgram& pending = pending_[std::size_t(k)];
        if (!pending.program) pending = startProgram(step.vs, step.fs);
        const bool due = parallelCompile_ ? programDone(pending)
                                          : prepareCalls_ > 1 && emscripten_performance_now() - began < kPrepareMs;
        if (!due) {
            all = false;
            continue;
        }
        *step.program = finishProgram(step.name, pending, error);
        if (!*step.program) return false;
    }
    if (!all) return true;
    locateUniforms();
    ready_ = true;
    return true;
}

int Renderer::programsTaken() const {
    int n = 0;
    for (GLuint p : {skyProgram_, milkyProgram_, starProgram_, lineProgram_, pointProgram_, spriteProgram_, discProgram_})
        n += p != 0;
    return n;
}

void Renderer::locateUniforms() {
    skyU_ = {glGetUniformLocation(skyProgram_, "uTop"), glGetUniformLocation(skyProgram_, "uBottom")};
    milkyU_ = {glGetUniformLocation(milkyProgram_, "uMvp"),      glGetUniformLocation(milkyProgram_, "uColor"),
               glGetUniformLocation(milkyProgram_, "uCore"),     glGetUniformLocation(milkyProgram_, "uModel"),
               glGetUniformLocation(milkyProgram_, "uViewProj"), glGetUniformLocation(milkyProgram_, "uAir")};
    starU_ = {glGetUniformLocation(starProgram_, "uMvp"),        glGetUniformLocation(starProgram_, "uPixelScale"),
              glGetUniformLocation(starProgram_, "uBrightness"), glGetUniformLocation(starProgram_, "uTwinkle"),
              glGetUniformLocation(starProgram_, "uTime"),       glGetUniformLocation(starProgram_, "uModel"),
              glGetUniformLocation(starProgram_, "uViewProj"),   glGetUniformLocation(starProgram_, "uAir")};
    lineU_ = {glGetUniformLocation(lineProgram_, "uViewProj"), glGetUniformLocation(lineProgram_, "uViewport"),
              glGetUniformLocation(lineProgram_, "uPixelScale"), glGetUniformLocation(lineProgram_, "uSlots"),
              glGetUniformLocation(lineProgram_, "uCameraBit")};
    pointU_ = {glGetUniformLocation(pointProgram_, "uViewProj"), glGetUniformLocation(pointProgram_, "uPixelScale"),
               glGetUniformLocation(pointProgram_, "uSlots"), glGetUniformLocation(pointProgram_, "uCameraBit")};
    spriteU_ = {glGetUniformLocation(spriteProgram_, "uMvp"),     glGetUniformLocation(spriteProgram_, "uColor"),
                glGetUniformLocation(spriteProgram_, "uPicture"), glGetUniformLocation(spriteProgram_, "uSkyLight"),
                glGetUniformLocation(spriteProgram_, "uSkyTop"),  glGetUniformLocation(spriteProgram_, "uSkyBottom"),
                glGetUniformLocation(spriteProgram_, "uSkyView")};
    discU_ = {glGetUniformLocation(discProgram_, "uMvp"), glGetUniformLocation(discProgram_, "uColor")};
}

bool Renderer::init(bool parallelCompile, std::string& error) {
    parallelCompile_ = parallelCompile;
    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &quadVbo_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glGenVertexArrays(1, &spriteVao_);
    glBindVertexArray(spriteVao_);
    floatAttribute(0, 2, 2 * sizeof(float), 0);
    glBindVertexArray(0);

    for (Merged* m : {&lines_, &points_}) {
        glGenVertexArrays(1, &m->vao);
        glGenBuffers(1, &m->vbo);
        glGenTextures(1, &m->slots);
        glBindTexture(GL_TEXTURE_2D, m->slots);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    lines_.slotWidth = kLineSlotTexels;
    points_.slotWidth = kPointSlotTexels;
    glBindVertexArray(lines_.vao);
    glBindBuffer(GL_ARRAY_BUFFER, lines_.vbo);
    floatAttribute(0, 2, kLineStride * sizeof(float), 0);
    floatAttribute(1, 3, kLineStride * sizeof(float), 2 * sizeof(float));
    floatAttribute(2, 3, kLineStride * sizeof(float), 5 * sizeof(float));
    floatAttribute(3, 1, kLineStride * sizeof(float), 8 * sizeof(float));
    glGenBuffers(1, &lineIbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, lineIbo_);
    glBindVertexArray(points_.vao);
    glBindBuffer(GL_ARRAY_BUFFER, points_.vbo);
    floatAttribute(0, 3, kPointStride * sizeof(float), 0);
    floatAttribute(1, 1, kPointStride * sizeof(float), 3 * sizeof(float));
    floatAttribute(2, 4, kPointStride * sizeof(float), 4 * sizeof(float));
    floatAttribute(3, 1, kPointStride * sizeof(float), 8 * sizeof(float));
    glBindVertexArray(0);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The programs come over the first frames (prepare()).
    (void)error;
    return true;
}

void Renderer::setCatalogue(std::shared_ptr<const Catalogue> catalogue) {
    catalogue_ = std::move(catalogue);
    starsBuilt_ = false;
    pendingStarVertices_.clear();
    // The catalogue's Milky Way is only the fallback for a missing glow.
    if (!glow_) milkyBuilt_ = false;
}

void Renderer::setMilkyWay(std::shared_ptr<const MilkyWayGlow> glow) {
    glow_ = std::move(glow);
    milkyBuilt_ = false;
}

const char* Renderer::buildNext() {
    if (!buildsLeft()) return nullptr;
    if (!starsBuilt_ && catalogue_) {
        // The vertices in one piece, their buffer and the cull's cells in the next.
        if (pendingStarVertices_.empty() && !catalogue_->stars.empty()) {
            pendingStarVertices_ = buildSkyStarVertices(*catalogue_);
            return "the stars' vertices";
        }
        buildStars();
        return "the stars";
    }
    buildMilkyWay();
    return "the Milky Way";
}

void Renderer::setSurface(int width, int height, float dpr) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    dpr_ = dpr > 0 ? dpr : 1;
}

void Renderer::buildStars() {
    starsBuilt_ = true;
    if (!catalogue_) return;
    // Every star the catalogue holds; a field with a lower limit draws the
    // brightest part (the vertices are in the catalogue's order, brightest first).
    auto vertices = pendingStarVertices_.empty() ? buildSkyStarVertices(*catalogue_) : std::move(pendingStarVertices_);
    pendingStarVertices_.clear();
    starMags_.clear();
    for (const CatalogueStar& s : catalogue_->stars) starMags_.push_back(s.mag);
    if (!starVao_) {
        glGenVertexArrays(1, &starVao_);
        glGenBuffers(1, &starVbo_);
        glGenBuffers(1, &starIbo_);
    }
    glBindVertexArray(starVao_);
    glBindBuffer(GL_ARRAY_BUFFER, starVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(StarVertex)), vertices.data(), GL_STATIC_DRAW);
    floatAttribute(0, 3, sizeof(StarVertex), 0);
    floatAttribute(1, 1, sizeof(StarVertex), 3 * sizeof(float));
    floatAttribute(2, 4, sizeof(StarVertex), 4 * sizeof(float));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, starIbo_);
    glBindVertexArray(0);
    ++stats_.uploads;

    // The stars by cell of the sky (kCellDegrees square in right ascension
    // and declination), each cell's brightest first, and a sphere around each
    // cell's directions, for the cull.
    const int n = int(catalogue_->stars.size());
    cellStars_.clear();
    // The cull's lists number vertices in 16 bits; a deeper catalogue is
    // drawn whole.
    if (n > 65535) return;
    cellStart_.assign(kCells + 1, 0);
    std::vector<int> cellOf(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const CatalogueStar& st = catalogue_->stars[std::size_t(i)];
        const int ra = std::clamp(int(std::floor(st.ra / kCellDegrees)), 0, kCellCols - 1);
        const int dec = std::clamp(int(std::floor((st.dec + 90) / kCellDegrees)), 0, kCellRows - 1);
        cellOf[std::size_t(i)] = dec * kCellCols + ra;
        ++cellStart_[std::size_t(cellOf[std::size_t(i)] + 1)];
    }
    for (int c = 0; c < kCells; ++c) cellStart_[std::size_t(c + 1)] += cellStart_[std::size_t(c)];
    cellStars_.assign(std::size_t(n), 0);
    cellMags_.assign(std::size_t(n), 0);
    std::vector<int> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (int i = 0; i < n; ++i) {  // catalogue order: brightest first within each cell too
        const int at = fill[std::size_t(cellOf[std::size_t(i)])]++;
        cellStars_[std::size_t(at)] = std::uint16_t(i);
        cellMags_[std::size_t(at)] = catalogue_->stars[std::size_t(i)].mag;
    }
    cellSpheres_.assign(std::size_t(kCells) * 4, 0);
    for (int c = 0; c < kCells; ++c) {
        const float ra0 = float(c % kCellCols) * kCellDegrees, dec0 = float(c / kCellCols) * kCellDegrees - 90;
        const auto mid = skyDirection(ra0 + kCellDegrees / 2, dec0 + kCellDegrees / 2);
        float r = 0;
        for (float a : {0.0f, 0.5f, 1.0f})
            for (float b : {0.0f, 0.5f, 1.0f}) {
                const auto p = skyDirection(ra0 + a * kCellDegrees, dec0 + b * kCellDegrees);
                r = std::max(r, std::hypot(p[0] - mid[0], p[1] - mid[1], p[2] - mid[2]));
            }
        float* sphere = &cellSpheres_[std::size_t(c) * 4];
        sphere[0] = mid[0], sphere[1] = mid[1], sphere[2] = mid[2], sphere[3] = r * 1.05f;
    }
    cellShown_.assign(kCells, 2);  // neither shown nor hidden: the first cull uploads
    culledLimit_ = -1e9f;
}

void Renderer::buildMilkyWay() {
    milkyBuilt_ = true;
    std::shared_ptr<const MilkyWayGlow> glow = glow_;
    if (!glow) {
        if (!catalogue_ || catalogue_->milkyWay.empty()) return;
        glow = std::make_shared<const MilkyWayGlow>(prepareMilkyWayGlow(catalogue_->milkyWay, kFallbackGlowStep));
    }
    const int cols = glow->cols, rows = glow->rows;
    std::vector<float> v;
    v.reserve(std::size_t((cols + 1) * (rows + 1) * 4));
    milkyPeak_ = 0;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            float ra = float(i) * glow->stepDegrees, dec = -90.0f + float(j) * glow->stepDegrees;
            auto d = skyDirection(ra, dec);
            v.insert(v.end(), {d[0], d[1], d[2], glow->at(i, j)});
            milkyPeak_ = std::max(milkyPeak_, glow->at(i, j));
        }
    // Only the quads that glow: on a software GL every pixel of a pass costs,
    // so the dark sky between is the background's alone.
    std::vector<std::uint32_t> idx;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            if (std::max({glow->at(i, j), glow->at(i + 1, j), glow->at(i, j + 1), glow->at(i + 1, j + 1)}) <= kGlowFloor)
                continue;
            auto at = [&](int a, int b) { return std::uint32_t(b * (cols + 1) + a); };
            idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    milkyIndexCount_ = int(idx.size());
    if (!milkyVao_) {
        glGenVertexArrays(1, &milkyVao_);
        glGenBuffers(1, &milkyVbo_);
        glGenBuffers(1, &milkyIbo_);
    }
    glBindVertexArray(milkyVao_);
    glBindBuffer(GL_ARRAY_BUFFER, milkyVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    floatAttribute(0, 3, 4 * sizeof(float), 0);
    floatAttribute(1, 1, 4 * sizeof(float), 3 * sizeof(float));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, milkyIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(std::uint32_t)), idx.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    ++stats_.uploads;
}

// ---- the merged buffers ----

// Makes a merged buffer current with the list's sets of `kind`: when one
// changed (or the list's geometry did), every set's vertices are written
// again by `append(geometry, slot)`, which returns how many spans' units
// (segments or vertices) it wrote into scratch_, and the buffer and its
// slot texture are made again. Returns the units in all, or -1 when
// nothing had changed.
template <class Append>
int Renderer::syncMerged(Merged& m, const DrawList& list, DrawKind kind, Append append) {
    const auto& geometry = list.geometry();
    bool stale = m.generation != list.geometryGeneration() || m.spans.size() != geometry.size();
    if (!stale)
        for (std::size_t g = 0; g < geometry.size() && !stale; ++g)
            stale = geometry[g].kind == kind && m.spans[g].version != geometry[g].version;
    if (!stale) return -1;
    m.generation = list.geometryGeneration();
    m.spans.assign(geometry.size(), Span{});
    scratch_.clear();
    int slot = 0, first = 0;
    for (std::size_t g = 0; g < geometry.size(); ++g) {
        if (geometry[g].kind != kind) continue;
        const int count = append(geometry[g], float(slot));
        m.spans[g] = {std::uint32_t(g), geometry[g].version, first, count, slot};
        first += count;
        ++slot;
    }
    // No VAO bound: the lines' index buffer, bound after this, must not
    // land in whichever one was.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(scratch_.size() * sizeof(float)), scratch_.data(), GL_STATIC_DRAW);
    m.rows = slot;
    m.slotData.assign(std::size_t(std::max(1, slot) * m.slotWidth * 4), 0.0f);
    m.uploaded.assign(m.slotData.size(), -1.0f);
    glBindTexture(GL_TEXTURE_2D, m.slots);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, m.slotWidth, std::max(1, slot), 0, GL_RGBA, GL_FLOAT, nullptr);
    ++stats_.uploads;
    return first;
}

void Renderer::syncLines(const DrawList& list) {
    const int quads = syncMerged(lines_, list, DrawKind::Lines, [this](const DrawGeometry& geometry, float slot) {
        const auto& set = static_cast<const LineSet&>(*geometry.source);
        const int count = int(set.segments.size() / 6);
        for (int k = 0; k < count; ++k) {
            const float* p = set.segments.data() + std::size_t(k) * 6;
            for (int c = 0; c < 4; ++c)
                scratch_.insert(scratch_.end(), {kQuad[2 * c], kQuad[2 * c + 1], p[0], p[1], p[2], p[3], p[4], p[5], slot});
        }
        return count;
    });
    if (quads < 0) return;
    // Two triangles a quad, in the strip's order.
    lineIndices_.clear();
    for (std::uint32_t q = 0; q < std::uint32_t(quads); ++q) {
        const std::uint32_t v = q * 4;
        lineIndices_.insert(lineIndices_.end(), {v, v + 1, v + 2, v + 2, v + 1, v + 3});
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, lineIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(lineIndices_.size() * sizeof(std::uint32_t)), lineIndices_.data(),
                 GL_STATIC_DRAW);
}

void Renderer::syncPoints(const DrawList& list) {
    syncMerged(points_, list, DrawKind::Points, [this](const DrawGeometry& geometry, float slot) {
        const auto vertices = buildPointVertices(static_cast<const PointSet&>(*geometry.source).points);
        for (const StarVertex& v : vertices) scratch_.insert(scratch_.end(), {v.x, v.y, v.z, v.size, v.r, v.g, v.b, v.a, slot});
        return int(vertices.size());
    });
}

void Renderer::writeSlots(Merged& m, const DrawList& list) {
    if (m.rows == 0) return;
    const bool lines = &m == &lines_;
    const DrawKind kind = lines ? DrawKind::Lines : DrawKind::Points;
    const std::size_t maskAt = std::size_t(m.slotWidth) * 4 - 1;
    for (int r = 0; r < m.rows; ++r) m.slotData[std::size_t(r) * std::size_t(m.slotWidth) * 4 + maskAt] = 0;
    int cameraIndex = 0;
    for (const DrawCamera& c : list.cameras()) {
        const std::uint32_t bit = cameraIndex < kMaskedCameras ? (1u << cameraIndex) : 0u;
        ++cameraIndex;
        for (const DrawItem& it : list.itemsOf(c)) {
            if (it.kind != kind) continue;
            const Span& s = m.spans[it.geometry];
            float* row = m.slotData.data() + std::size_t(s.slot) * std::size_t(m.slotWidth) * 4;
            const float mask = float(std::uint32_t(row[maskAt]) | bit);
            std::memcpy(row, it.model.m, sizeof it.model.m);
            const float air = it.throughAir ? list.air() : 0.0f;
            if (lines) {
                const auto& set = static_cast<const LineSet&>(*it.source);
                float look[12] = {
                    set.color.r, set.color.g, set.color.b, it.opacity, set.width, set.gap, set.highlight ? 1.0f : 0.0f,
                    0,           air,         0,           0,          mask};
                std::memcpy(row + 16, look, sizeof look);
            } else {
                const auto& set = static_cast<const PointSet&>(*it.source);
                float look[4] = {it.opacity, set.sizeScale, air, mask};
                std::memcpy(row + 16, look, sizeof look);
            }
        }
    }
    // Only what changed goes to the GPU: nothing in a frame where no set
    // moved, faded or changed its look.
    if (std::memcmp(m.slotData.data(), m.uploaded.data(), m.slotData.size() * sizeof(float)) == 0) return;
    std::memcpy(m.uploaded.data(), m.slotData.data(), m.slotData.size() * sizeof(float));
    glBindTexture(GL_TEXTURE_2D, m.slots);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m.slotWidth, m.rows, GL_RGBA, GL_FLOAT, m.slotData.data());
    ++stats_.uploads;
}

// ---- pictures ----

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

void Renderer::textureLoaded(GLuint texture, int width, int height, const std::uint8_t* rgba) {
    for (auto& p : pictures_) {
        if (p.texture != texture) continue;
        p.ready = true;
        p.aspect = height > 0 ? float(width) / float(height) : 1.0f;
        p.width = width;
        p.height = height;
        if (!rgba || width <= 0 || height <= 0) continue;
        const std::size_t count = std::size_t(width) * std::size_t(height);
        const std::vector<std::uint8_t> colours(rgba, rgba + count * 4);
        PictureDisc disc = pictureDisc(colours, width, height);
        if (!disc.empty()) {
            if (!p.discVao) {
                glGenVertexArrays(1, &p.discVao);
                glGenBuffers(1, &p.discVbo);
                glGenBuffers(1, &p.discEbo);
            }
            glBindVertexArray(p.discVao);
            glBindBuffer(GL_ARRAY_BUFFER, p.discVbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(disc.vertices.size() * sizeof(float)), disc.vertices.data(), GL_STATIC_DRAW);
            floatAttribute(0, 2, 6 * sizeof(float), 0);
            floatAttribute(1, 4, 6 * sizeof(float), 2 * sizeof(float));
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.discEbo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(disc.indices.size() * sizeof(std::uint16_t)), disc.indices.data(),
                         GL_STATIC_DRAW);
            glBindVertexArray(0);
            p.discIndices = int(disc.indices.size());
            disc.vertices = {};
            disc.indices = {};
            p.disc = std::move(disc);
            continue;
        }
        std::vector<std::uint8_t> texels(count);
        for (std::size_t i = 0; i < count; ++i) texels[i] = rgba[i * 4 + 3] != 0 ? 1 : 0;
        const std::vector<std::uint16_t> indices = pictureCells(texels, width, height, kPictureGrid);
        if (indices.empty()) continue;
        if (!gridVbo_) {
            // The grid's points as the quad's (along, side) corners: along
            // follows the picture's columns, side runs from its top (1) down.
            std::vector<float> points;
            points.reserve(std::size_t(kPictureGrid + 1) * (kPictureGrid + 1) * 2);
            for (int y = 0; y <= kPictureGrid; ++y)
                for (int x = 0; x <= kPictureGrid; ++x)
                    points.insert(points.end(), {float(x) / kPictureGrid, 1 - 2 * float(y) / kPictureGrid});
            glGenBuffers(1, &gridVbo_);
            glBindBuffer(GL_ARRAY_BUFFER, gridVbo_);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(float)), points.data(), GL_STATIC_DRAW);
        }
        if (!p.cellVao) {
            glGenVertexArrays(1, &p.cellVao);
            glGenBuffers(1, &p.cellEbo);
        }
        glBindVertexArray(p.cellVao);
        glBindBuffer(GL_ARRAY_BUFFER, gridVbo_);
        floatAttribute(0, 2, 2 * sizeof(float), 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.cellEbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint16_t)), indices.data(), GL_STATIC_DRAW);
        glBindVertexArray(0);
        p.cellIndices = int(indices.size());
    }
}

// ---- a frame ----

void Renderer::drawWaiting() {
    stats_ = {};
    if (!ready_) return;
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, width_, height_);
    glClearColor(0.016f, 0.024f, 0.047f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Renderer::submit(const DrawList& list) {
    if (holding_) {
        drawWaiting();
        return;
    }
    stats_ = {};
    if (!ready_) return;
    starsCulled_ = false;
    time_ = list.time();
    airNow_ = list.air();
    if (!starsBuilt_) buildStars();
    if (!milkyBuilt_) {
        for (const DrawItem& it : list.items())
            if (it.kind == DrawKind::MilkyWay) {
                buildMilkyWay();
                break;
            }
    }
    syncLines(list);
    syncPoints(list);
    writeSlots(lines_, list);
    writeSlots(points_, list);
    if (spritesGeneration_ != list.geometryGeneration()) {
        spritesGeneration_ = list.geometryGeneration();
        spritePictures_.assign(list.geometry().size(), -1);
    }
    glViewport(0, 0, width_, height_);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (list.cameras().empty()) {
        showCssSky(false, {}, {});
        glClearColor(0.02f, 0.027f, 0.05f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // The first camera's sky, when that camera fills the canvas, is the
    // page's gradient under a clear canvas: on a software GL a full-screen
    // pass costs as much as everything else in the frame.
    const DrawCamera& front = list.cameras().front();
    const int* fv = front.viewport;
    cssSky_ = front.background == DrawBackground::Sky && front.sky && fv[0] <= 0 && fv[1] <= 0 && fv[0] + fv[2] >= width_ &&
              fv[1] + fv[3] >= height_;
    if (cssSky_) {
        Color top, bottom;
        skyGradient(front.sky->color(), top, bottom);
        addDaylight(lightOf(list, front), top, bottom);
        showCssSky(true, top, bottom);
    } else {
        showCssSky(false, {}, {});
    }
    // Red only: the green and blue of the whole buffer are cleared to black
    // once and then never written, so every pass keeps just its red, at no
    // cost per fragment.
    if (cssSky_ || redOnly_) {
        glClearColor(0, 0, 0, cssSky_ ? 0.0f : 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (redOnly_) glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
    for (const DrawCamera& c : list.cameras()) {
        drawCamera(list, c, stats_.cameras);
        ++stats_.cameras;
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
}

float Renderer::fovGain(const Camera& c) const {
    return c.orthographic ? 1.0f : std::clamp(std::sqrt(60.0f / std::max(1.0f, c.fieldOfView)), 0.85f, 1.8f);
}

void Renderer::drawCamera(const DrawList& list, const DrawCamera& camera, int cameraIndex) {
    const int* vp = camera.viewport;
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0], vp[1], vp[2], vp[3]);
    auto items = list.itemsOf(camera);
    stats_.items += int(items.size());

    // The background: the sky material's gradient (the page's, for the
    // first camera when it fills the canvas), or the clear (or nothing,
    // over earlier cameras); the Milky Way is added onto it.
    const StarField* light = lightOf(list, camera);
    glDisable(GL_BLEND);
    if (camera.background == DrawBackground::Sky) {
        if (!(cssSky_ && cameraIndex == 0)) drawGradient(*camera.sky, light);
    } else if (camera.background == DrawBackground::Clear) {
        Color c = camera.clearColor, unused = c;
        addDaylight(light, c, unused);
        glClearColor(c.r, c.g, c.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    for (const DrawItem& it : items)
        if (it.kind == DrawKind::MilkyWay && milkyVao_ && milkyIndexCount_ > 0) drawGlow(it, camera);

    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    drawRuns(lines_, list, camera, cameraIndex, DrawKind::Lines);

    glBlendFunc(GL_ONE, GL_ONE);
    for (const DrawItem& it : items)
        if (it.kind == DrawKind::Stars) drawStars(it, camera);

    drawRuns(points_, list, camera, cameraIndex, DrawKind::Points);

    // The sky's light behind the bodies' pictures: the background's own
    // colours (none over an earlier camera's picture).
    skyBehind_.on = camera.background != DrawBackground::Keep;
    if (camera.background == DrawBackground::Sky) {
        skyGradient(camera.sky->color(), skyBehind_.top, skyBehind_.bottom);
        addDaylight(light, skyBehind_.top, skyBehind_.bottom);
    } else if (camera.background == DrawBackground::Clear) {
        Color unused = camera.clearColor;
        skyBehind_.top = camera.clearColor;
        addDaylight(light, skyBehind_.top, unused);
        skyBehind_.bottom = skyBehind_.top;
    }
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const DrawItem& it : items)
        if (it.kind == DrawKind::Sprite) drawSprite(it, camera);
}

const StarField* Renderer::lightOf(const DrawList& list, const DrawCamera& camera) {
    for (const DrawItem& it : list.itemsOf(camera))
        if (it.kind == DrawKind::MilkyWay || it.kind == DrawKind::Stars) return static_cast<const StarField*>(it.source);
    return nullptr;
}

void Renderer::showCssSky(bool on, Color top, Color bottom) {
    if (redOnly_) top.g = top.b = bottom.g = bottom.b = 0;
    // In steps of 1/4 of an 8-bit level: the page restyles only on a change
    // one could see.
    auto q = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 1020.0f)); };
    const std::array<int, 7> key{on ? 1 : 0, q(bottom.r), q(bottom.g), q(bottom.b), q(top.r), q(top.g), q(top.b)};
    if (key == cssSkyShown_) return;
    cssSkyShown_ = key;
    asterism_js_sky_background(on ? 1 : 0, bottom.r * 255, bottom.g * 255, bottom.b * 255, top.r * 255, top.g * 255, top.b * 255);
}

void Renderer::drawGradient(const Material& sky, const StarField* light) {
    Color top, bottom;
    skyGradient(sky.color(), top, bottom);
    addDaylight(light, top, bottom);
    glUseProgram(skyProgram_);
    glUniform3f(skyU_.top, top.r, top.g, top.b);
    glUniform3f(skyU_.bottom, bottom.r, bottom.g, bottom.b);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
}

void Renderer::drawGlow(const DrawItem& item, const DrawCamera& camera) {
    // The band's cool white, and a warmer core where it is brightest; the
    // sky's own light washes it out.
    const auto& field = static_cast<const StarField&>(*item.source);
    float k = 0.3f * item.opacity * (1 - std::min(1.0f, field.daylight.a));
    // By day the band adds less than half a step of 8-bit colour anywhere
    // (nothing at all in full daylight): the same picture without the pass,
    // which on a software GL costs a good part of the real sky's frame.
    constexpr float band[3] = {0.55f, 0.62f, 0.82f}, core[3] = {0.30f, 0.24f, 0.16f};
    const float p = milkyPeak_;
    float brightest = 0;
    for (int c = 0; c < 3; ++c) brightest = std::max(brightest, band[c] * p + core[c] * p * p);
    if (k * brightest < 0.5f / 255) return;
    glUseProgram(milkyProgram_);
    uniform(milkyU_.mvp, camera.viewProjection * item.model);
    const float air = item.throughAir ? airNow_ : 0.0f;
    glUniform1f(milkyU_.air, air);
    if (air > 0) {
        uniform(milkyU_.model, item.model);
        uniform(milkyU_.viewProj, camera.viewProjection);
    }
    glUniform3f(milkyU_.color, band[0] * k, band[1] * k, band[2] * k);
    glUniform3f(milkyU_.core, core[0] * k, core[1] * k, core[2] * k);
    glBindVertexArray(milkyVao_);
    glDrawElements(GL_TRIANGLES, milkyIndexCount_, GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
}

void Renderer::drawStars(const DrawItem& item, const DrawCamera& camera) {
    if (!starVao_ || starMags_.empty()) return;
    const auto& field = static_cast<const StarField&>(*item.source);
    int count = int(std::upper_bound(starMags_.begin(), starMags_.end(), field.magnitudeLimit) - starMags_.begin());
    if (count <= 0) return;
    glUseProgram(starProgram_);
    uniform(starU_.mvp, camera.viewProjection * item.model);
    uniform(starU_.model, item.model);
    const float air = item.throughAir ? airNow_ : 0.0f;
    glUniform1f(starU_.air, air);
    if (air > 0) uniform(starU_.viewProj, camera.viewProjection);
    glUniform1f(starU_.pixelScale, dpr_ * fovGain(*camera.camera));
    glUniform1f(starU_.brightness, field.brightness);
    bool twinkle = conditions_.realSky && !conditions_.nightMode && !conditions_.reducedMotion;
    glUniform1f(starU_.twinkle, twinkle ? kTwinkle : 0.0f);
    glUniform1f(starU_.time, float(std::fmod(time_, 3600.0)));
    glBindVertexArray(starVao_);
    if (!camera.camera->orthographic && !starsCulled_ && !cellStars_.empty()) {
        // The first perspective camera of a frame draws only the stars of the
        // cells its view reaches: most of the sky lies outside a phone's
        // view, and a software GL spends on every vertex it is given. The
        // list of them goes to the GPU only when the cells or the limit
        // change, not in a frame where the view rests.
        starsCulled_ = true;
        const int shown = cullStars(camera.viewProjection * item.model, field.magnitudeLimit, air > 0);
        if (shown > 0) glDrawElements(GL_POINTS, shown, GL_UNSIGNED_SHORT, nullptr);
    } else {
        glDrawArrays(GL_POINTS, 0, count);
    }
    ++stats_.drawCalls;
    stats_.stars += count;
}

int Renderer::cullStars(const Mat4& mvp, float magnitudeLimit, bool lifted) {
    // The air lifts a star by up to 0.65 degrees (on the unit sphere of the
    // cells): one just under the view's lower edge may come into it.
    const float reach = lifted ? 0.012f : 0.0f;
    // The four side planes of the view (row 4 plus or minus rows 1 and 2 of
    // the matrix); a cell is in when its sphere reaches inside all four.
    const float* m = mvp.m;
    float planes[4][4];
    for (int k = 0; k < 4; ++k) {
        const int row = k / 2;
        const float sign = (k % 2) ? -1.0f : 1.0f;
        for (int c = 0; c < 4; ++c) planes[k][c] = m[c * 4 + 3] + sign * m[c * 4 + row];
    }
    bool changed = magnitudeLimit != culledLimit_;
    for (int c = 0; c < kCells; ++c) {
        const float* sp = &cellSpheres_[std::size_t(c) * 4];
        bool in = true;
        for (const auto& p : planes) {
            const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (p[0] * sp[0] + p[1] * sp[1] + p[2] * sp[2] + p[3] < -(sp[3] + reach) * len) {
                in = false;
                break;
            }
        }
        if (cellShown_[std::size_t(c)] != std::uint8_t(in)) {
            cellShown_[std::size_t(c)] = std::uint8_t(in);
            changed = true;
        }
    }
    if (!changed) return culledCount_;
    culledLimit_ = magnitudeLimit;
    culled_.clear();
    for (int c = 0; c < kCells; ++c) {
        if (!cellShown_[std::size_t(c)]) continue;
        const auto first = cellMags_.begin() + cellStart_[std::size_t(c)],
                   last = cellMags_.begin() + cellStart_[std::size_t(c + 1)];
        const auto end = std::upper_bound(first, last, magnitudeLimit);
        culled_.insert(culled_.end(), cellStars_.begin() + (first - cellMags_.begin()),
                       cellStars_.begin() + (end - cellMags_.begin()));
    }
    culledCount_ = int(culled_.size());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(std::max<std::size_t>(1, culled_.size()) * sizeof(std::uint16_t)),
                 culled_.data(), GL_DYNAMIC_DRAW);
    ++stats_.uploads;
    return culledCount_;
}

void Renderer::drawRuns(Merged& m, const DrawList& list, const DrawCamera& camera, int cameraIndex, DrawKind kind) {
    if (m.rows == 0) return;
    const bool lines = kind == DrawKind::Lines;
    const bool masked = cameraIndex < kMaskedCameras;
    bool bound = false;
    int runFirst = 0, runEnd = 0;
    auto flush = [&]() {
        if (runEnd <= runFirst) return;
        if (!bound) {
            bound = true;
            glUseProgram(lines ? lineProgram_ : pointProgram_);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, m.slots);
            if (lines) {
                uniform(lineU_.viewProj, camera.viewProjection);
                glUniform2f(lineU_.viewport, float(camera.viewport[2]), float(camera.viewport[3]));
                glUniform1f(lineU_.pixelScale, dpr_);
                glUniform1i(lineU_.slots, 0);
                glUniform1i(lineU_.cameraBit, masked ? cameraIndex : -1);
            } else {
                uniform(pointU_.viewProj, camera.viewProjection);
                glUniform1f(pointU_.pixelScale, dpr_ * fovGain(*camera.camera));
                glUniform1i(pointU_.slots, 0);
                glUniform1i(pointU_.cameraBit, masked ? cameraIndex : -1);
            }
            glBindVertexArray(m.vao);
        }
        if (lines) {
            const std::uintptr_t at = std::uintptr_t(runFirst) * 6 * sizeof(std::uint32_t);
            glDrawElements(GL_TRIANGLES, (runEnd - runFirst) * 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(at));
            ++stats_.lineCalls;
        } else {
            glDrawArrays(GL_POINTS, runFirst, runEnd - runFirst);
        }
        ++stats_.drawCalls;
        runEnd = runFirst;
    };
    // The camera's sets in buffer order (its items come in layer order).
    runs_.clear();
    for (const DrawItem& it : list.itemsOf(camera)) {
        if (it.kind != kind) continue;
        const Span& s = m.spans[it.geometry];
        if (s.count == 0) continue;
        if (lines) ++stats_.lineItems;
        runs_.push_back({s.first, s.count});
    }
    std::sort(runs_.begin(), runs_.end());
    for (const auto& [first, count] : runs_) {
        // With the mask, sets join into one call over what lies between them
        // (drawn by other cameras, dropped by the vertex shader) while that
        // costs less than a call; without it, only neighbours join.
        const int between = first - runEnd;
        if (runEnd > runFirst && between >= 0 && (between == 0 || (masked && between <= (lines ? kJoinSegments : kJoinPoints)))) {
            runEnd = std::max(runEnd, first + count);
            continue;
        }
        flush();
        runFirst = first;
        runEnd = first + count;
    }
    flush();
}

void Renderer::drawSprite(const DrawItem& item, const DrawCamera& camera) {
    const auto& s = static_cast<const Sprite&>(*item.source);
    int& picture = spritePictures_[item.geometry];
    if (picture < 0 || pictures_[std::size_t(picture)].source != s.source) picture = pictureFor(s.source);
    const Picture& p = pictures_[std::size_t(picture)];
    if (!p.ready) return;
    const float alpha = item.opacity;
    Mat4 model = item.model * Mat4::trs({}, Quat::identity(), {s.size * p.aspect, s.size, 1});
    if (item.throughAir && airNow_ > 0) {
        // A picture on the sky is lifted whole, turned about the sky's centre
        // by as much as the air lifts its middle: it keeps its shape.
        const Vec3 at{item.model.m[12], item.model.m[13], item.model.m[14]};
        const Vec3 seen = refractedPoint(at, airNow_);
        const Vec3 axis = cross(at, seen);
        const float across = axis.length(), along = dot(at, seen);
        if (across > 1e-12f * along)
            model = Mat4::trs({}, angleAxis(std::atan2(across, along) * kRadToDeg, axis * (1 / across)), {1, 1, 1}) * model;
    }
    glUseProgram(spriteProgram_);
    const Mat4 mvp = camera.viewProjection * model;
    uniform(spriteU_.mvp, mvp);
    glUniform4f(spriteU_.color, s.color.r * alpha, s.color.g * alpha, s.color.b * alpha, alpha);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glUniform1i(spriteU_.picture, 0);
    const bool skyLight = skyBehind_.on && item.material && item.material->shader == sky::kBodyShader;
    glUniform1f(spriteU_.skyLight, skyLight ? 1.0f : 0.0f);
    if (skyLight) {
        glUniform3f(spriteU_.skyTop, skyBehind_.top.r, skyBehind_.top.g, skyBehind_.top.b);
        glUniform3f(spriteU_.skyBottom, skyBehind_.bottom.r, skyBehind_.bottom.g, skyBehind_.bottom.b);
        glUniform2f(spriteU_.skyView, float(camera.viewport[1]), float(std::max(1, camera.viewport[3])));
    }
    // On a software GL a sampled fragment costs about three flat ones (a
    // phone's GPU hardly notices), and the ground, an opaque soft gradient
    // under the eye, covers half the screen: an opaque picture's smooth
    // middle is drawn from its colours, out to where the GL would sample it
    // at a mip level that still shows those colours; the rest (its border,
    // and the far ground a view sees minified to a few rows of pixels) is
    // sampled as before. The picture is the same within rounding.
    // (A body's picture is sampled whole: the disc's colours leave out the sky's light.)
    const int rings = p.disc.empty() || skyLight ? 0 : pictureDiscRings(p.disc, mvp, camera.viewport, p.width, p.height);
    if (rings > 0) {
        const int split = p.disc.ringEnd[std::size_t(rings - 1)];
        glBindVertexArray(p.discVao);
        glDrawElements(GL_TRIANGLES, p.discIndices - split, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(std::uintptr_t(split) * sizeof(std::uint16_t)));
        glUseProgram(discProgram_);
        uniform(discU_.mvp, mvp);
        glUniform4f(discU_.color, s.color.r * alpha, s.color.g * alpha, s.color.b * alpha, alpha);
        glDrawElements(GL_TRIANGLES, split, GL_UNSIGNED_SHORT, nullptr);
        ++stats_.spriteDiscs;
        ++stats_.drawCalls;
    } else if (p.cellIndices > 0 && !(pictureLevel(mvp, camera.viewport, p.width, p.height, 0.5f, 0.0f) > 0)) {
        // Magnified at its centre (or the centre behind the eye, so near).
        glBindVertexArray(p.cellVao);
        glDrawElements(GL_TRIANGLES, p.cellIndices, GL_UNSIGNED_SHORT, nullptr);
        ++stats_.spriteCells;
    } else {
        glBindVertexArray(spriteVao_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    ++stats_.sprites;
    ++stats_.drawCalls;
}

}  // namespace asterism::web
