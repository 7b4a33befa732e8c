/*
 * Keeps one current world running, builds its successor and swaps it in. Both reset() and load()
 * end the same way: install() puts the world in place and connects screen size, log limit, drawing
 * and input to it, then its creation steps run and the host is told. frame() feeds input, runs the
 * world, and only then carries out a scene load the world asked for. Since each swap destroys the
 * old world and feed, references a host got from world() or input() do not outlive it.
 */
#include "engine/engine.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/known_settings.hpp"

namespace asterism {

// An empty file gives an empty text; nullopt means it could not be opened or read.
std::optional<std::string> readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return std::nullopt;
    return out;
}

std::optional<std::string> DirectorySceneLibrary::sceneText(std::string_view key, std::string& fileName) {
    bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos;
    // A number names its file directly, so "7" reads only scene7.json, and the path stays in
    // `fileName` for the message if that fails.
    if (numeric) {
        fileName = dir_ + "/scene" + std::string(key) + ".json";
        return readFile(fileName);
    }
    // By name: look through the numbered files for a matching "scene" key.
    for (int n = 0; n < 64; ++n) {
        std::string path = dir_ + "/scene" + std::to_string(n) + ".json";
        auto text = readFile(path);
        if (!text) continue;
        // With exceptions off, broken JSON yields a value that is not an object, so one bad file
        // does not end the search.
        auto doc = nlohmann::json::parse(*text, nullptr, false);
        if (doc.is_object() && doc.contains("scene") && doc["scene"].is_string() && doc["scene"].get<std::string>() == key) {
            fileName = path;
            return text;
        }
    }
    fileName = std::string(key);
    return std::nullopt;
}

Engine::Engine(const Registry& registry, Services services, SceneLibrary& scenes)
    : registry_(registry), services_(services), scenes_(scenes) {
    reset();
}

Engine::~Engine() = default;

void Engine::setScreen(int w, int h) {
    screenW_ = w;
    screenH_ = h;
    if (world_) world_->setScreen(w, h);
}

void Engine::install(std::unique_ptr<World> w) {
    // The old world goes first: class-wide slots are emptied when it dies and
    // filled again by the new world's creation steps.
    feed_.reset();
    drawBuilder_.forget(drawList_);
    world_.reset();
    world_ = std::move(w);
    world_->setScreen(screenW_, screenH_);
    world_->setLogLimit(logLimit_);
    world_->onDraw = [this](World& wd) {
        drawBuilder_.build(wd, drawList_);
        if (backend_) backend_->submit(drawList_);
        if (onDraw) onDraw(wd);
    };
    feed_ = std::make_unique<InputFeed>(world_->input());
    applySettings();
}

void Engine::reset() {
    install(std::make_unique<World>(registry_, services_));
    world_->awakeAll();
    if (onWorldChanged) onWorldChanged(*world_);
}

std::optional<ParsedScene> Engine::parse(std::string_view key, std::string& error) {
    std::string file;
    auto text = scenes_.sceneText(key, file);
    if (!text) {
        error = "no scene \"" + std::string(key) + "\" (" + file + ")";
        return std::nullopt;
    }
    try {
        return parseScene(*text, file);
    } catch (const SceneError& e) {
        error = e.what();
        return std::nullopt;
    }
}

bool Engine::read(std::string_view key, std::string& error) {
    read_.reset();
    read_ = parse(key, error);
    if (!read_) return false;
    readKey_ = std::string(key);
    return true;
}

bool Engine::load(std::string_view key, std::string& error) {
    std::optional<ParsedScene> scene;
    // A scene read ahead serves one load: it is taken out here when the key matches, and dropped
    // below when it does not.
    if (read_ && readKey_ == key) scene.swap(read_);
    else scene = parse(key, error);
    read_.reset();
    if (!scene) return false;
    // Build the new scene in a world of its own first, so that a bad file
    // leaves the current one untouched.
    auto fresh = std::make_unique<World>(registry_, services_);
    try {
        loadScene(*fresh, *scene);
    } catch (const SceneError& e) {
        error = e.what();
        return false;
    }
    // A world still without a build number takes it from a numeric key: "3" gives 3, while "main"
    // leaves it negative.
    if (fresh->buildNumber() < 0 && key.find_first_not_of("0123456789") == std::string_view::npos)
        fresh->setBuildNumber(std::atoi(std::string(key).c_str()));
    install(std::move(fresh));
    // Has to follow install(): the old world's end empties the class-wide slots that these steps
    // fill.
    world_->awakeAll();
    if (onWorldChanged) onWorldChanged(*world_);
    return true;
}

const DrawList& Engine::buildDrawList() {
    drawBuilder_.build(*world_, drawList_);
    return drawList_;
}

void Engine::applySettings() {
    if (!feed_) return;
    const settings::Known& s = settings::kTapSeconds;
    const settings::Known& p = settings::kTapPixels;
    std::string ts = world_ ? world_->setting(s.name, s.fallback) : std::string(s.fallback);
    std::string tp = world_ ? world_->setting(p.name, p.fallback) : std::string(p.fallback);
    feed_->tapSeconds = std::strtof(ts.c_str(), nullptr);
    feed_->tapPixels = std::strtof(tp.c_str(), nullptr);
    if (world_) {
        // Four numbers or none; anything else leaves no insets.
        const std::string vi = world_->setting(settings::kViewInsets.name, settings::kViewInsets.fallback);
        World::Insets in;
        // sscanf() may fill some fields before it gives up: "10 20" sets two and returns 2, and
        // then all four are cleared. A NaN fails its >= test, and the sum catches infinity.
        if (std::sscanf(vi.c_str(), "%f %f %f %f", &in.top, &in.right, &in.bottom, &in.left) != 4 ||
            !(in.top >= 0 && in.right >= 0 && in.bottom >= 0 && in.left >= 0) ||
            !std::isfinite(in.top + in.right + in.bottom + in.left))
            in = {};
        world_->setViewInsets(in);
    }
}

bool Engine::frame(double dt) {
    // The feed gets the time this frame moves to: at 2.0 with dt 0.5 that is 2.5, while a negative
    // dt leaves 2.0.
    feed_->beginFrame(world_->time().time + (dt > 0 ? dt : 0));
    world_->frame(dt);
    if (auto n = world_->pendingLoad()) {
        std::string err;
        if (!load(std::to_string(*n), err)) {
            lastError_ = err;
            return false;
        }
    }
    return true;
}

}  // namespace asterism
