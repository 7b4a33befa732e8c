// Entry point of the browser app and the functions the page calls.
//
// The page (shell/glue.js) starts the program with "--sim" in driven mode
// and "--debug" when its debug setting is on (the app's debug lines then go
// to the console),
// then hands over each data file as it arrives: it copies the bytes into
// memory from malloc and calls asterism_data, which takes them over.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "astro/place_text.hpp"
#include "platform/known_settings.hpp"
#include "controls/manager.hpp"
#include "realsky/place.hpp"
#include "realsky/real_sky.hpp"
#include "web/driven.hpp"
#include "web/page_text.hpp"
#include "web/pointing.hpp"
#include "web/sky_times.hpp"
#include "web/web_host.hpp"

using asterism::web::copyOut;
using asterism::web::WebHost;

namespace {

std::unique_ptr<WebHost> host;
std::unique_ptr<asterism::web::DrivenSession> session;

EM_BOOL onAnimationFrame(double timeMs, void*) { return host && host->tick(timeMs) ? EM_TRUE : EM_FALSE; }

}  // namespace

namespace asterism::web {
WebHost* activeHost() { return host.get(); }
}  // namespace asterism::web

// Night mode as the page keeps it (shell/night.js), read once at the start.
// clang-format off
EM_JS(int, asterism_js_night, (), { return window.asterismNight && window.asterismNight.on ? 1 : 0; });
// clang-format on

extern "C" {

// 1 when work on the file is left: the page calls asterism_data_more in
// later tasks of its own until it returns 0.
EMSCRIPTEN_KEEPALIVE int asterism_data(int kind, std::uint8_t* bytes, int length) {
    std::string data(reinterpret_cast<const char*>(bytes), std::size_t(length > 0 ? length : 0));
    std::free(bytes);
    return host && host->receive(kind, std::move(data)) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int asterism_data_more(int kind) { return host && host->receiveMore(kind) ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE void asterism_data_failed(int kind, const char* why) {
    if (host) host->receiveFailed(kind, why);
}

// 1 when the button's operation ran; otherwise the reason goes to the console.
EMSCRIPTEN_KEEPALIVE int asterism_click(int id) {
    if (!host) return 0;
    std::string error;
    bool ok = host->dom().click(id, error);
    // What the press showed or hid is on the page at once, also in driven
    // mode, where the next frame may be a while away.
    host->syncPage();
    if (ok) return 1;
    emscripten_console_warn(error.c_str());
    return 0;
}

EMSCRIPTEN_KEEPALIVE void asterism_input(int id, const char* text) {
    if (host) host->dom().typed(id, text);
}

// Typed coordinates (any of the ways place_text.hpp reads) as the place
// setting's text "LAT LON HEIGHT", or "!" and what is wrong with them.
EMSCRIPTEN_KEEPALIVE const char* asterism_parse_place(const char* text) {
    static std::string out;
    asterism::astro::PlaceText read = asterism::astro::parsePlace(text ? text : "");
    if (!read.ok) {
        out = "!" + read.error;
        return out.c_str();
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.5f %.5f %.0f", read.place.lat, read.place.lon, read.place.height);
    out = buf;
    return out.c_str();
}

// The place setting for this page ("LAT LON [HEIGHT]" or "none"); the page
// keeps it on the device itself (shell/place.js).
EMSCRIPTEN_KEEPALIVE void asterism_set_place(const char* text) {
    if (!host || !text) return;
    std::optional<asterism::astro::Place> place;
    std::string error;
    if (!asterism::parsePlaceSetting(text, place, error)) {
        emscripten_console_warn(("asterism_set_place(): " + error).c_str());
        return;
    }
    host->settings().storePlace(text);
    host->engine().applySettings();
    if (host->engine().loaded()) {
        if (asterism::RealSky* sky = asterism::RealSky::of(host->engine().world())) sky->setPlace(place);
    }
}

// A reading with its compass direction: kind 0 relative, 1 alpha from
// magnetic north, 2 `compassHeading` (clockwise from magnetic north) instead.
EMSCRIPTEN_KEEPALIVE void asterism_orientation_reading(double alpha, double beta, double gamma, double screenAngle, int kind,
                                                       double compassHeading, double timeSeconds) {
    if (!host) return;
    asterism::web::OrientationReading r;
    r.alpha = alpha;
    r.beta = beta;
    r.gamma = gamma;
    r.screenAngle = screenAngle;
    r.heading = kind == 1   ? asterism::web::Heading::Absolute
                : kind == 2 ? asterism::web::Heading::Compass
                            : asterism::web::Heading::Relative;
    r.compassHeading = compassHeading;
    r.timeSeconds = timeSeconds;
    host->orientation(r);
}

// Smoothing of the readings while pointing (on unless switched off).
EMSCRIPTEN_KEEPALIVE void asterism_pointing_smoothing(int on) {
    if (host) host->pointing().setSmoothing(on != 0);
}

// 1 while the view is turned to the real sky (a place and a compass direction).
EMSCRIPTEN_KEEPALIVE int asterism_pointing() { return host && host->pointing().pointing() ? 1 : 0; }

// 1 while the main sky's view follows the device (its gyroscope mode is on
// and the sky is the one shown): the camera view is offered only then.
EMSCRIPTEN_KEEPALIVE int asterism_gyroscope_on() {
    if (!host || !host->engine().loaded()) return 0;
    asterism::Object* o = host->engine().world().find("Main Camera");
    const asterism::manager* look = o ? o->get<asterism::manager>() : nullptr;
    return look && look->active() && look->gyroenable && look->gyroKeepOn && look->gyro ? 1 : 0;
}

// The main sky camera's vertical field of view (degrees) for the camera
// view; returns the one it had, or 0 when there is no main sky camera. A
// value outside 1..170 only reads it.
EMSCRIPTEN_KEEPALIVE double asterism_main_fov(double degrees) {
    if (!host || !host->engine().loaded()) return 0;
    asterism::Object* o = host->engine().world().find("Main Camera");
    asterism::Camera* camera = o ? o->get<asterism::Camera>() : nullptr;
    if (!camera) return 0;
    double before = camera->fieldOfView;
    if (degrees >= 1 && degrees <= 170) camera->fieldOfView = float(degrees);
    return before;
}

// The time panel's times at the place (web/sky_times.hpp) for a body
// (astro::Body's number) on the day from `dayStartMs` (local midnight, Unix
// ms) at the shown time `shownMs`; an empty text without a place.
EMSCRIPTEN_KEEPALIVE const char* asterism_sky_times(int body, double dayStartMs, double noonMs, double shownMs) {
    static std::string out;
    out.clear();
    if (!host || body < 0 || body >= asterism::astro::kBodyCount) return out.c_str();
    auto place = asterism::web::placeFromSetting(host->settings().get(asterism::settings::kPlace.name, ""));
    if (place) out = asterism::web::skyTimesJson(asterism::astro::Body(body), dayStartMs, noonMs, shownMs, *place);
    return out.c_str();
}

// No orientation readings to be had; `why` says so in words for the user
// when the page knows more ("" for no sensor).
EMSCRIPTEN_KEEPALIVE void asterism_no_orientation(const char* why) {
    if (host) host->noOrientationSensor(why ? why : "");
}

// The screen's edges the page's controls cover, in CSS pixels: views that
// must stay clear of them (a focus view's figure) fit into the rest.
EMSCRIPTEN_KEEPALIVE void asterism_view_insets(double top, double right, double bottom, double left) {
    if (host) host->viewInsets(top, right, bottom, left);
}

// Night mode turned on or off on the page: the sky is drawn in red only.
EMSCRIPTEN_KEEPALIVE void asterism_night(int on) {
    if (host) host->renderer().setRedOnly(on != 0);
}

EMSCRIPTEN_KEEPALIVE void asterism_picture_loaded(unsigned texture, int width, int height, const std::uint8_t* rgba) {
    if (host) host->renderer().textureLoaded(texture, width, height, rgba);
}

// Runs scenario lines against the live app (driven mode); the result is the
// output text, to be freed by the caller.
EMSCRIPTEN_KEEPALIVE char* asterism_run(const char* script) {
    if (!host || !session) return copyOut("asterism_run(): the app runs in driven mode only (add ?sim to the address)\n");
    return copyOut(session->run(script));
}

// Driven mode: a whole scenario file in a world of its own; the result is
// skysim's exit status as one digit, then its output.
EMSCRIPTEN_KEEPALIVE char* asterism_run_file(const char* name, const char* script) {
    if (!host || !session) return copyOut("2asterism_run_file(): the app runs in driven mode only (add ?sim to the address)\n");
    int status = 2;
    std::string out = session->runFile(name, script, status);
    return copyOut(std::to_string(status) + out);
}

// Driven mode: the page element id of a script name (0 when none; the
// reason goes to the console).
EMSCRIPTEN_KEEPALIVE int asterism_element(const char* name) {
    if (!session) return 0;
    std::string error;
    int id = session->elementOf(name, error);
    if (!error.empty()) emscripten_console_warn(error.c_str());
    return id;
}

// The last frames' durations (ms) into `out`; returns how many.
EMSCRIPTEN_KEEPALIVE int asterism_frame_times(float* out, int max) { return host ? host->frameTimes(out, max) : 0; }

// What the host's `index`-th frame did, for the first frames of the start.
EMSCRIPTEN_KEEPALIVE const char* asterism_start_frame(int index) { return host ? host->startFrameWhat(index) : ""; }

// Cameras, draw calls and stars of the last drawn frame, DOM elements, the
// draw list's items, its line sets and the calls they took, the uploads, and
// the sprites drawn, how many of them only over what their picture shows and
// how many with their picture's middle from its colours.
EMSCRIPTEN_KEEPALIVE void asterism_stats(int* out) {
    if (!host) return;
    const auto& s = host->renderer().stats();
    out[0] = s.cameras;
    out[1] = s.drawCalls;
    out[2] = s.stars;
    out[3] = int(host->dom().elementCount());
    out[4] = s.items;
    out[5] = s.lineItems;
    out[6] = s.lineCalls;
    out[7] = s.uploads;
    out[8] = s.sprites;
    out[9] = s.spriteCells;
    out[10] = s.spriteDiscs;
}

}  // extern "C"

int main(int argc, char** argv) {
    bool driven = false, debugLog = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sim") == 0) driven = true;
        if (std::strcmp(argv[i], "--debug") == 0) debugLog = true;
    }
    host = std::make_unique<WebHost>(driven, debugLog);
    if (driven) session = std::make_unique<asterism::web::DrivenSession>(*host);
    host->renderer().setRedOnly(asterism_js_night() != 0);
    // The host starts (its WebGL context) with the first frame, so that no
    // piece of the start holds the page for long.
    emscripten_request_animation_frame_loop(onAnimationFrame, nullptr);
    return 0;
}
