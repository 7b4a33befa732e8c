// The page's Find (shell/find.js): names found as one types, the chosen
// target's turn of the view, the arrow or ring that guides to it each frame,
// and its card. The index is built once, when the catalogue first arrives.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "presentation/constilation_script.hpp"
#include "realsky/real_sky.hpp"
#include "search/find_index.hpp"
#include "search/find_view.hpp"
#include "sky/camera_lerp.hpp"
#include "web/page_text.hpp"
#include "web/web_host.hpp"

namespace asterism::web {
WebHost* activeHost();  // main.cpp
}

namespace {

using namespace asterism;
using asterism::web::copyOut;

struct FindState {
    std::shared_ptr<const Catalogue> catalogue;
    std::unique_ptr<FindIndex> index;
};
FindState state;

const FindIndex* findIndex() {
    web::WebHost* host = web::activeHost();
    if (!host) return nullptr;
    const std::shared_ptr<const Catalogue>& cat = host->renderer().catalogue();
    if (!cat) return nullptr;
    if (cat != state.catalogue) {
        state.catalogue = cat;
        state.index = std::make_unique<FindIndex>(*cat);
    }
    return state.index.get();
}

bool validTarget(const FindIndex* index, int target) { return index && target >= 0 && std::size_t(target) < index->size(); }

// What a found name is, as its card calls it.
const char* kindWord(const FindTarget& t) {
    switch (t.kind) {
        case FindKind::Constellation: return "Constellation";
        case FindKind::Star: return "Star";
        case FindKind::Body:
            return t.index == int(astro::Body::Sun) ? "The Sun" : t.index == int(astro::Body::Moon) ? "The Moon" : "Planet";
        case FindKind::DeepSky: return "Messier object";
    }
    return "";
}

}  // namespace

extern "C" {

// The targets matching `query`, best first: one line each, "INDEX\tNAME\tKIND"
// (to be freed by the caller). Empty before the catalogue has come.
EMSCRIPTEN_KEEPALIVE char* asterism_find(const char* query) {
    const FindIndex* index = findIndex();
    if (!index) return copyOut("");
    int hits[12];
    const std::size_t n = index->find(query ? query : "", hits);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const FindTarget& t = index->target(hits[i]);
        out += std::to_string(hits[i]) + '\t' + t.name + '\t' + kindWord(t) + '\n';
    }
    return copyOut(out);
}

// Turns the view to a target, to stand at (x, y) on the screen (-1..1
// across and up; 0 0 the middle): "" when it did, else why not (freed by the
// caller).
EMSCRIPTEN_KEEPALIVE char* asterism_find_turn(int target, float x, float y) {
    const FindIndex* index = findIndex();
    web::WebHost* host = web::activeHost();
    if (!validTarget(index, target) || !host) return copyOut("nothing to find");
    std::string error;
    if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0;
    const Vec2 at{std::clamp(x, -0.9f, 0.9f), std::clamp(y, -0.9f, 0.9f)};
    if (!turnToTarget(host->engine().world(), index->target(target), error, at)) return copyOut(error);
    return copyOut("");
}

// The guide to a target for this frame into out[0..4]: state (0 none, 1 on
// the screen, 2 off it), x and y in viewport units from the bottom left, the
// arrow's angle (degrees counter-clockwise from the right) and whether it is
// below the horizon (1) as the sky shows it now.
EMSCRIPTEN_KEEPALIVE void asterism_find_guide(int target, float* out) {
    out[0] = 0;
    const FindIndex* index = findIndex();
    web::WebHost* host = web::activeHost();
    if (!validTarget(index, target) || !host) return;
    World& world = host->engine().world();
    const std::optional<astro::GuideArrow> g = findGuide(world, index->target(target));
    if (!g) return;
    out[0] = g->onScreen ? 1.0f : 2.0f;
    out[1] = g->position.x;
    out[2] = g->position.y;
    out[3] = g->angleDeg;
    const std::optional<Vec3> dir = findDirection(world, index->target(target));
    RealSky* sky = RealSky::of(world);
    out[4] = sky && sky->place() && dir && dir->y < 0 ? 1.0f : 0.0f;
}

// The star, body or Messier object under a tap at (x, y), CSS pixels from
// the top left; -1 when none is within reach of a finger.
EMSCRIPTEN_KEEPALIVE int asterism_find_at(float x, float y) {
    const FindIndex* index = findIndex();
    web::WebHost* host = web::activeHost();
    if (!index || !host) return -1;
    const double dpr = emscripten_get_device_pixel_ratio();
    double w = 0, h = 0;
    emscripten_get_element_css_size("#sky", &w, &h);
    const Vec2 screen{float(x * dpr), float((h - y) * dpr)};
    return targetAt(host->engine().world(), *index, screen, float(20 * dpr)).value_or(-1);
}

// Where the Messier objects stand on the screen this frame, for their
// symbols: per object its catalogue order's x and y in CSS pixels from the
// top left and 1 when shown (in front of the camera, on the screen, not
// under the ground), 0.5 when there but washed out by the sky's light (as
// the stars as faint are: the found one's still shows), 0 when not, into
// out[3 * i ..]. Returns how many objects (0 where the view has no sky).
EMSCRIPTEN_KEEPALIVE int asterism_deep_sky(float* out, int max) {
    const FindIndex* index = findIndex();
    web::WebHost* host = web::activeHost();
    if (!index || !host) return 0;
    World& world = host->engine().world();
    RealSky* sky = RealSky::of(world);
    Camera* camera = world.mainCamera();
    if (!sky || !camera) return 0;
    const double dpr = emscripten_get_device_pixel_ratio();
    double w = 0, h = 0;
    emscripten_get_element_css_size("#sky", &w, &h);
    const bool ground = sky->place() && !sky->seeThrough;
    const Vec3 eye = camera->object().position();
    // Only where the main sky is drawn: a view drawn over it (a focus view)
    // carries none of its symbols.
    const DrawList& drawn = host->engine().drawList();
    const bool current = drawn.world() == &world;
    const DrawCamera* mainDrawn = nullptr;
    if (current)
        for (const DrawCamera& c : drawn.cameras())
            if (c.camera == camera) mainDrawn = &c;
    int n = 0;
    for (std::size_t i = 0; i < index->size() && n < max; ++i) {
        const FindTarget& t = index->target(int(i));
        if (t.kind != FindKind::DeepSky) continue;
        const Vec3 dir = sky->worldDirection(t.ra, t.dec);
        const Vec3 p = eye + dir * 100.0f;
        const Vec3 at = camera->worldToScreenPoint(p);
        const float x = float(at.x / dpr), y = float(h - at.y / dpr);
        bool shown = at.z > 0 && !(ground && dir.y < 0) && x > -40 && y > -40 && x < w + 40 && y < h + 40;
        if (shown && current) {
            if (x >= 0 && y >= 0 && x < w && y < h) {
                const auto s = drawn.screenPoint(p);
                shown = s && s->camera->camera == camera;
            } else {
                // Just off the screen its symbol reaches in over the edge:
                // only where the main sky is what the edge shows.
                const Vec2 edge{std::clamp(float(at.x), 0.0f, float(drawn.width() - 1)),
                                std::clamp(float(at.y), 0.0f, float(drawn.height() - 1))};
                shown = mainDrawn && drawn.shows(*mainDrawn, edge);
            }
        }
        out[3 * n] = x;
        out[3 * n + 1] = y;
        out[3 * n + 2] = !shown ? 0.0f : sky->marksObject(state.catalogue->deepSky[std::size_t(t.index)].mag) ? 1.0f : 0.5f;
        ++n;
    }
    return n;
}

// 1 while the page's world is one whose sky carries the Messier symbols (a
// real-sky controller and a main camera: the main sky): the page makes them
// only then, not in the frames on the way to the first sky.
EMSCRIPTEN_KEEPALIVE int asterism_deep_sky_wanted() {
    web::WebHost* host = web::activeHost();
    if (!host || !host->engine().loaded() || !host->renderer().catalogue()) return 0;
    World& world = host->engine().world();
    return RealSky::of(world) && world.mainCamera() ? 1 : 0;
}

// 1 while the screen shows the main sky itself, where Find can turn the view
// and a tap can name what is under it, and the page offers its tools (Find,
// the place, the time); 0 on the login screen, in a constellation's focus
// view and in the second view (the Cloud's), which are drawn through cameras
// of their own.
EMSCRIPTEN_KEEPALIVE int asterism_main_sky_shown() {
    if (!asterism_deep_sky_wanted()) return 0;
    World& world = web::activeHost()->engine().world();
    const CameraLerp* view = CameraLerp::instance.get(world);
    if (view && view->inFocusView()) return 0;
    const ConstilationScript* overlay = ConstilationScript::instance.get(world);
    return overlay && overlay->OnCamera && overlay->OnCamera->live() ? 0 : 1;
}

// The Messier objects in the order asterism_deep_sky gives them, one a
// line: "DESIGNATION\tMAGNITUDE\tTARGET" (TARGET their index for the other
// calls), freed by the caller.
EMSCRIPTEN_KEEPALIVE char* asterism_deep_sky_names() {
    const FindIndex* index = findIndex();
    if (!index) return copyOut("");
    std::string out;
    char mag[32];
    for (std::size_t i = 0; i < index->size(); ++i) {
        const FindTarget& t = index->target(int(i));
        if (t.kind != FindKind::DeepSky) continue;
        const DeepSkyObject& o = state.catalogue->deepSky[std::size_t(t.index)];
        std::snprintf(mag, sizeof mag, "%.2f", double(o.mag));
        out += o.id + '\t' + mag + '\t' + std::to_string(i) + '\n';
    }
    return copyOut(out);
}

// A target's card, one line each (freed by the caller), at the sky's clock
// and place, times on the device's clock.
EMSCRIPTEN_KEEPALIVE char* asterism_find_card(int target, int utcOffsetMinutes) {
    const FindIndex* index = findIndex();
    web::WebHost* host = web::activeHost();
    if (!validTarget(index, target) || !host) return copyOut("");
    RealSky* sky = RealSky::of(host->engine().world());
    std::optional<double> jd = sky ? sky->now() : std::nullopt;
    if (!jd) jd = 2440587.5 + double(std::time(nullptr)) / 86400.0;
    const FindCard card = findCard(*index, *state.catalogue, target, *jd, sky ? sky->place() : std::nullopt);
    std::string out;
    for (const std::string& line : findCardLines(card, utcOffsetMinutes)) out += line + '\n';
    return copyOut(out);
}

}  // extern "C"
