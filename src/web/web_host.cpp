#include "web/web_host.hpp"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/registry.hpp"
#include "platform/known_settings.hpp"
#include "realsky/real_sky.hpp"
#include "web/orientation.hpp"

// clang-format off
EM_JS(void, asterism_js_first_frame, (), { window.asterismPage.firstFrame(); });
EM_JS(void, asterism_js_show_sky, (), { window.asterismPage.showSky(true); });
EM_JS(int, asterism_js_reduced_motion, (), {
    return window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 1 : 0;
});
EM_JS(void, asterism_js_stopped, (const char* message), { window.asterismPage.stopped(UTF8ToString(message)); });
// clang-format on

namespace asterism::web {

namespace {

constexpr const char* kCanvas = "#sky";
constexpr double kMaxFrameSeconds = 1.0 / 3.0;
// A start-up frame takes on its next piece while it has used less than this.
constexpr double kStartSliceMs = 2.0;

}  // namespace

// ---- FetchedScenes ----

FetchedScenes::Entry* FetchedScenes::entry(int build) {
    for (auto& e : entries_)
        if (e.build == build) return &e;
    entries_.push_back({build, std::nullopt, {}});
    return &entries_.back();
}

void FetchedScenes::add(int buildNumber, std::string text) { entry(buildNumber)->text = std::move(text); }

void FetchedScenes::missing(int buildNumber, std::string why) { entry(buildNumber)->why = std::move(why); }

bool FetchedScenes::has(int buildNumber) const {
    for (const auto& e : entries_)
        if (e.build == buildNumber && e.text) return true;
    return false;
}

std::string FetchedScenes::whyMissing(int buildNumber) const {
    for (const auto& e : entries_)
        if (e.build == buildNumber) return e.why;
    return {};
}

std::optional<std::string> FetchedScenes::sceneText(std::string_view key, std::string& fileName) {
    bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos;
    if (numeric) {
        int n = std::atoi(std::string(key).c_str());
        fileName = "data/scene" + std::string(key) + ".json";
        for (const auto& e : entries_)
            if (e.build == n && e.text) return e.text;
        return std::nullopt;
    }
    for (const auto& e : entries_) {
        if (!e.text) continue;
        auto doc = nlohmann::json::parse(*e.text, nullptr, false);
        if (doc.is_object() && doc.contains("scene") && doc["scene"].is_string() && doc["scene"].get<std::string>() == key) {
            fileName = "data/scene" + std::to_string(e.build) + ".json";
            return e.text;
        }
    }
    fileName = std::string(key);
    return std::nullopt;
}

// ---- WebHost ----

namespace {
// Lines a world keeps outside driven mode, where nothing reads them.
constexpr std::size_t kPageLogLines = 64;
}  // namespace

WebHost::WebHost(bool driven, bool debugLog) : driven_(driven), console_(driven || debugLog), log_(&console_, driven) {
    Services services;
    services.clock = &clock_;
    services.browser = &browser_;
    services.settings = &settings_;
    services.log = &log_;
    services.audio = &audio_;
    cloud_ = cloud::makeHttpCloud(cloud::HttpCloudConfig{});
    cloud_->plugInto(services);
    own_ = std::make_unique<Engine>(appRegistry(), services, scenes_);
    if (!driven) own_->setLogLimit(kPageLogLines);
    engine_ = own_.get();
    engine_->onWorldChanged = [this](World& w) { worldChanged(w); };
    engine_->setBackend(&renderer_);
}

void WebHost::useEngine(Engine* guest) {
    Engine* next = guest ? guest : own_.get();
    if (next == engine_) return;
    // Only the engine shown draws on the canvas.
    engine_->setBackend(nullptr);
    engine_ = next;
    engine_->onWorldChanged = [this](World& w) { worldChanged(w); };
    engine_->setBackend(&renderer_);
    input_.setEngine(*engine_);
    // The engine shown takes the canvas's size (a file's world before its
    // lines run, so a `screen` line of its own still chooses another).
    width_ = 0;
    resizeIfNeeded();
    if (engine_->loaded()) worldChanged(engine_->world());
}

bool WebHost::start(std::string& error) {
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    // Clear where nothing is drawn: the sky's gradient is the page's CSS
    // background behind it (see Renderer::showCssSky).
    attrs.alpha = EM_TRUE;
    attrs.depth = EM_FALSE;
    attrs.stencil = EM_FALSE;
    attrs.antialias = EM_FALSE;  // lines antialias themselves; stars are round sprites
    attrs.premultipliedAlpha = EM_TRUE;
    attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_LOW_POWER;
    // Turning on every extension the browser has costs a start-up frame; the
    // renderer needs only the background compiler, where there is one.
    attrs.enableExtensionsByDefault = EM_FALSE;
    // The page has usually made the context already, with these attributes,
    // while the program downloaded (glue.js, prepareContext): the browser
    // gives that one back.
    // The canvas has its size before the context is made: resizing a phone
    // screen's drawing buffer afterwards costs more than making it.
    resizeIfNeeded();
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(kCanvas, &attrs);
    if (ctx <= 0) {
        error = "WebHost::start(): this browser gives no WebGL2 context";
        return false;
    }
    emscripten_webgl_make_context_current(ctx);
    const bool parallel = emscripten_webgl_enable_extension(ctx, "KHR_parallel_shader_compile") == EM_TRUE;
    if (!renderer_.init(parallel, error)) return false;
    // The programs start compiling now; the frames after take them.
    if (!renderer_.prepare(error)) return false;
    glReady_ = true;
    input_.attach(*engine_, kCanvas);
    // The engine's tap distance is in device pixels; a finger's double tap
    // wanders further on a dense screen, so it is 40 CSS pixels at least.
    settings_.set(std::string(settings::kTapPixels.name), std::to_string(std::max(48, int(std::lround(40.0 * dpr_)))));
    engine_->applySettings();
    engine_->input().gyroNone();
    return true;
}

bool WebHost::receive(int kind, std::string bytes) {
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (kind == int(Data::Catalogue)) {
        catalogueBytes_ = std::move(bytes);
        catalogueParser_ = std::make_unique<CatalogueParser>(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(catalogueBytes_.data()), catalogueBytes_.size()));
        return receiveMore(kind);
    }
    if (kind == int(Data::MilkyWay)) {
        milkyWayDone_ = true;
        std::string err;
        auto glow = parseMilkyWayGlow(raw, err);
        if (!glow) {
            console_.problem("WebHost::receive(): data/milkyway.bin: " + err + "; the Milky Way is made from the catalogue");
            return false;
        }
        renderer_.setMilkyWay(std::make_shared<const MilkyWayGlow>(std::move(*glow)));
        return false;
    }
    // The first scene's file is read in its hand-over's task, and its world
    // built by the next frame (tick), in a frame of its own: the first run of
    // the code of each is most of the load, too much for one frame.
    if (kind >= 0 && kind < 100) scenes_.add(kind, std::move(bytes));
    if (kind == 0) readFirstScene();
    return false;
}

bool WebHost::receiveMore(int kind) {
    if (kind != int(Data::Catalogue) || !catalogueParser_) return false;
    if (catalogueParser_->step()) return true;
    catalogueDone_ = true;
    if (catalogueParser_->failed()) console_.problem("WebHost::receive(): data/catalogue.bin: " + catalogueParser_->error());
    else renderer_.setCatalogue(std::make_shared<const Catalogue>(catalogueParser_->take()));
    catalogueParser_.reset();
    std::string().swap(catalogueBytes_);
    return false;
}

void WebHost::receiveFailed(int kind, std::string why) {
    if (kind == int(Data::Catalogue)) {
        catalogueDone_ = true;
        console_.problem("WebHost::receive(): data/catalogue.bin: " + why + "; the sky has no stars");
        return;
    }
    if (kind == int(Data::MilkyWay)) {
        milkyWayDone_ = true;
        console_.problem("WebHost::receive(): data/milkyway.bin: " + why + "; the Milky Way is made from the catalogue");
        return;
    }
    scenes_.missing(kind, why);
    if (kind == 0 && !sceneLoaded_) stop("The app could not start: data/scene0.json: " + why);
}

void WebHost::readFirstScene() {
    if (sceneLoaded_ || !scenes_.has(0) || stopped_) return;
    std::string err;
    if (!engine_->read("0", err)) stop("The app could not start: " + err);
}

void WebHost::loadFirstScene() {
    if (sceneLoaded_ || !glReady_ || !scenes_.has(0) || stopped_) return;
    std::string err;
    if (!engine_->load("0", err)) {
        stop("The app could not start: " + err);
        return;
    }
    sceneLoaded_ = true;
}

void WebHost::worldChanged(World& world) {
    realSky_ = RealSky::of(world);
    if (!firstFrameReported_) {
        // On the way to the first frame the scene's page elements are made in
        // a frame of their own (tick), after the one that loaded the scene.
        dom_.clear();
        pagePending_ = true;
    } else {
        buildPage(world);
    }
    if (lastAttitude_) engine_->input().gyroAttitude(*lastAttitude_);
    else engine_->input().gyroNone(absence_);
}

void WebHost::buildPage(World& world) {
    pagePending_ = false;
    dom_.build(world);
    // The page shows the new scene's controls before its first frame (in
    // driven mode the next frame may be a while away).
    dom_.sync(world, engine_->drawList(), dpr_, height_);
}

bool WebHost::sizeChanged() const {
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size(kCanvas, &cssW, &cssH);
    return cssW != cssWidth_ || cssH != cssHeight_ || float(emscripten_get_device_pixel_ratio()) != dpr_ || width_ <= 0;
}

void WebHost::resizeIfNeeded() {
    if (!sizeChanged()) return;
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size(kCanvas, &cssW, &cssH);
    float dpr = float(emscripten_get_device_pixel_ratio());
    cssWidth_ = cssW;
    cssHeight_ = cssH;
    dpr_ = dpr > 0 ? dpr : 1;
    width_ = std::max(1, int(std::lround(cssW * dpr_)));
    height_ = std::max(1, int(std::lround(cssH * dpr_)));
    // Setting a canvas's size clears and remakes its drawing buffer even when
    // the size stays (the page sized it already when it made the context).
    int canvasW = 0, canvasH = 0;
    emscripten_get_canvas_element_size(kCanvas, &canvasW, &canvasH);
    if (canvasW != width_ || canvasH != height_) emscripten_set_canvas_element_size(kCanvas, width_, height_);
    engine_->setScreen(width_, height_);
    renderer_.setSurface(width_, height_, dpr_);
    input_.setGeometry(width_, height_, cssW, cssH);
}

void WebHost::updateConditions() {
    Renderer::Conditions c;
    c.realSky = realSky_ && realSky_->place().has_value();
    c.reducedMotion = asterism_js_reduced_motion() != 0;
    renderer_.setConditions(c);
}

void WebHost::drew() {
    // The first frame the page counts is the first with the sky's data in it.
    if (firstFrameReported_ || pagePending_ || !skyReady() || !renderer_.ready()) return;
    // The first such frame is drawn while the page still leaves the canvas
    // out of the picture, and the one after it is shown (the page shows the
    // canvas at firstFrame): the first frame's own work (the controllers'
    // first steps, the page's first sync, the first draw) and the browser's
    // first commit of the picture (with a software compositor, a read-back
    // of the whole canvas) come in two tasks instead of one. Drawn ahead
    // (drawAhead), the first is no display frame later.
    if (!firstSkyDrawn_) {
        firstSkyDrawn_ = true;
        return;
    }
    firstFrameReported_ = true;
    asterism_js_first_frame();
}

bool WebHost::startDone() const {
    return glReady_ && renderer_.ready() && sceneLoaded_ && !pagePending_ && skyReady() && (driven_ || !renderer_.buildsLeft());
}

void WebHost::drawAhead(void* self) {
    auto* host = static_cast<WebHost*>(self);
    host->drawAheadQueued_ = false;
    if (host->stopped_ || host->firstSkyDrawn_ || !host->startDone()) return;
    double started = emscripten_performance_now();
    host->frame(1.0 / 60.0);
    // The page shows the canvas from the next display frame on, which
    // reports the first frame (drew()); its style and layout are this task's.
    if (host->firstSkyDrawn_ && !host->firstFrameReported_ && !host->stopped_) asterism_js_show_sky();
    host->keepFrame(started, "the first frame, drawn ahead");
}

void WebHost::keepFrame(double startedMs, std::string_view what) {
    frameMs_[std::size_t(frameCount_ % kFrameHistory)] = float(emscripten_performance_now() - startedMs);
    if (frameCount_ < kStartFrames) startFrameWhat_[std::size_t(frameCount_)] = what;
    ++frameCount_;
}

void WebHost::syncPage() {
    if (engine_->loaded()) dom_.sync(engine_->world(), engine_->drawList(), dpr_, height_);
}

bool WebHost::runFrame(double dt) {
    if (stopped_) return false;
    resizeIfNeeded();
    input_.beforeFrame(engine_->world().time().time);
    dom_.beforeFrame();
    renderer_.setHolding(!skyReady() || !renderer_.ready());
    updateConditions();
    bool ok = engine_->frame(dt);
    World& w = engine_->world();
    const bool guest = engine_ != own_.get();
    if (!ok && guest) {
        dom_.sync(engine_->world(), engine_->drawList(), dpr_, height_);
        return false;
    }
    if (!ok) {
        // A load waiting for its file retries next frame; any other failure ends the app.
        auto pending = w.pendingLoad();
        if (pending && !scenes_.has(*pending) && scenes_.whyMissing(*pending).empty()) {
            loadWaiting_ = true;
        } else {
            stop("The app could not load its next scene: " + engine_->lastError());
            return false;
        }
    } else {
        loadWaiting_ = false;
    }
    dom_.sync(engine_->world(), engine_->drawList(), dpr_, height_);
    drew();
    if (engine_->world().quitRequested() && !guest) {
        stop("The app has ended.");
        return false;
    }
    return true;
}

bool WebHost::tick(double timeMs) {
    if (stopped_) return false;
    // Every frame's time is kept, the start-up ones too.
    double started = emscripten_performance_now();
    auto keep = [&](std::string_view what) { keepFrame(started, what); };
    if (!glReady_) {
        std::string error;
        if (!start(error)) stop("The app could not start: " + error);
        keep("the WebGL context");
        return !stopped_;
    }
    // The start's pieces (startPiece): a frame runs the next of them too while
    // it has used less than kStartSliceMs, since each frame they take waits
    // for a display refresh, and the short ones leave most of it unused.
    std::string did;
    while (const char* piece = startPiece()) {
        did += (did.empty() ? "" : " + ") + std::string(piece);
        if (stopped_ || emscripten_performance_now() - started >= kStartSliceMs) break;
    }
    if (stopped_) {
        keep(did.empty() ? "the start" : did);
        return false;
    }
    if (!did.empty() || !sceneLoaded_ || !renderer_.ready()) {
        lastTimeMs_ = timeMs;
        keep(!did.empty() ? did : !sceneLoaded_ ? "waiting for the first scene" : "waiting for the shader programs");
        if (!did.empty() && !firstSkyDrawn_ && !drawAheadQueued_ && startDone()) {
            drawAheadQueued_ = true;
            emscripten_async_call(&WebHost::drawAhead, this, 0);
        }
        return true;
    }
    double dt = lastTimeMs_ < 0 ? 1.0 / 60.0 : std::clamp((timeMs - lastTimeMs_) / 1000.0, 0.0, kMaxFrameSeconds);
    lastTimeMs_ = timeMs;
    // The display frame after the first frame was drawn ahead shows that
    // picture as it is: drawn again, the browser's commit of it (with a
    // software compositor, a read-back that waits for the GPU) would also wait
    // for a second frame, and the page's sync of it would come in the same
    // task. Only a canvas resized meanwhile, its picture cleared, is drawn again.
    if (firstSkyDrawn_ && !firstFrameReported_ && !sizeChanged()) {
        firstFrameReported_ = true;
        asterism_js_first_frame();
        keep("the first frame, shown");
        return true;
    }
    bool go = frame(dt);
    keep("a frame");
    return go;
}

bool WebHost::frame(double dt) {
    bool go = true;
    if (driven_) {
        // Frames advance only when a test runs them; the display still shows
        // the latest picture after a resize.
        resizeIfNeeded();
        renderer_.setHolding(!skyReady() || !renderer_.ready());
        updateConditions();
        const DrawList& list = engine_->buildDrawList();
        renderer_.submit(list);
        // What changed between frames (the page's Find turning the view, a
        // resize) is in the picture now; the sky's names follow it.
        if (engine_->loaded()) dom_.placeSkyLabels(engine_->world(), list, dpr_, height_);
        drew();
    } else {
        go = runFrame(dt);
    }
    return go;
}

const char* WebHost::startFrameWhat(int index) const {
    return index >= 0 && index < std::min(frameCount_, kStartFrames) ? startFrameWhat_[std::size_t(index)].c_str() : "";
}

const char* WebHost::startPiece() {
    // The shader programs as the GL finishes them; the first scene (once its
    // file is there) and its page elements meanwhile; then the stars' and
    // the Milky Way's buffers.
    if (!renderer_.ready()) {
        const int before = renderer_.programsTaken();
        std::string error;
        if (!renderer_.prepare(error)) {
            stop("The app could not start: " + error);
            return "shader programs";
        }
        if (renderer_.ready() || renderer_.programsTaken() != before) return "shader programs";
    }
    if (!sceneLoaded_ && scenes_.has(0)) {
        loadFirstScene();
        return "the first scene";
    }
    if (pagePending_ && engine_->loaded()) {
        buildPage(engine_->world());
        return "the first scene's page";
    }
    if (!driven_)
        if (const char* built = renderer_.buildNext()) return built;
    return nullptr;
}

int WebHost::frameTimes(float* out, int max) const {
    int n = std::min({max, frameCount_, kFrameHistory});
    for (int i = 0; i < n; ++i) out[i] = frameMs_[std::size_t((frameCount_ - n + i) % kFrameHistory)];
    return n;
}

void WebHost::orientation(const OrientationReading& reading) {
    // The place setting may change at any time (the place sheet, a script's
    // `where`); the declination is worked out again only when it did.
    constexpr double kMsPerYear = 365.2425 * 86400000.0;
    pointing_.placeSetting(settings_.get(settings::kPlace.name, ""), 1970.0 + emscripten_date_now() / kMsPerYear);
    Quat q = pointing_.attitude(reading);
    lastAttitude_ = q;
    engine_->input().gyroAttitude(q);
}

void WebHost::noOrientationSensor(std::string why) {
    lastAttitude_.reset();
    absence_ = why;
    engine_->input().gyroNone(std::move(why));
}

void WebHost::viewInsets(double top, double right, double bottom, double left) {
    auto px = [this](double css) { return std::to_string(std::max(0.0, css) * double(dpr_)); };
    settings_.set(std::string(settings::kViewInsets.name), px(top) + " " + px(right) + " " + px(bottom) + " " + px(left));
    engine_->applySettings();
}

void WebHost::stop(const std::string& message) {
    if (stopped_) return;
    stopped_ = true;
    console_.problem(message);
    asterism_js_stopped(message.c_str());
}

}  // namespace asterism::web
