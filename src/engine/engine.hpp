// The host-facing engine: owns the current world and its input feed, loads
// scenes by build number or name, and runs frames. skysim and the browser host
// both drive the controllers through this class.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/draw_list.hpp"
#include "engine/input_feed.hpp"
#include "engine/scene_io.hpp"
#include "platform/world.hpp"

namespace asterism {

// Where scene files come from: a folder natively, fetched data in the browser.
class SceneLibrary {
public:
    virtual ~SceneLibrary() = default;
    // The text of the scene with this build number ("1") or name ("main");
    // `fileName` receives a name for messages. nullopt when there is none.
    virtual std::optional<std::string> sceneText(std::string_view key, std::string& fileName) = 0;
};

// Scene files scene<N>.json in a folder; names map through each file's "scene" key.
class DirectorySceneLibrary : public SceneLibrary {
public:
    explicit DirectorySceneLibrary(std::string dir) : dir_(std::move(dir)) {}
    std::optional<std::string> sceneText(std::string_view key, std::string& fileName) override;

private:
    std::string dir_;
};

std::optional<std::string> readFile(const std::string& path);

class Engine {
public:
    Engine(const Registry& registry, Services services, SceneLibrary& scenes);
    ~Engine();

    void setScreen(int w, int h);
    // Loads into a fresh world and runs the creation steps. On failure the
    // current world stays as it was and `error` says why.
    bool load(std::string_view key, std::string& error);
    // The first half of load(), for a host that gives the reading of a scene
    // file and the building of its world a frame each: reads and parses the
    // file, which the next load() of the same key builds from. False, with
    // `error` as load() gives it, when the file is missing or unreadable.
    bool read(std::string_view key, std::string& error);
    // Replaces the world with an empty one (for scripts that build their own).
    void reset();

    World& world() { return *world_; }
    InputFeed& input() { return *feed_; }
    bool loaded() const { return world_ != nullptr; }

    // One whole frame; a scene load requested during it happens afterwards.
    // Returns false when that load failed (`lastError` says why).
    bool frame(double dt);
    const std::string& lastError() const { return lastError_; }

    // Re-reads the settings the engine itself uses (tap thresholds).
    void applySettings();

    // The log limit of every world made from now on (World::setLogLimit).
    void setLogLimit(std::size_t limit) { logLimit_ = limit; }
    // What the current world's cameras draw: built in each frame's drawing
    // phase and handed to the backend, if one is plugged in, before onDraw.
    const DrawList& drawList() const { return drawList_; }
    // Builds the list again now (a host that redraws between frames, after a
    // resize or a load).
    const DrawList& buildDrawList();
    void setBackend(DrawBackend* backend) { backend_ = backend; }

    std::function<void(World&)> onDraw;
    // Called after a new world is made current (the browser rebuilds its DOM).
    std::function<void(World&)> onWorldChanged;

private:
    void install(std::unique_ptr<World> w);
    std::optional<ParsedScene> parse(std::string_view key, std::string& error);

    const Registry& registry_;
    Services services_;
    SceneLibrary& scenes_;
    int screenW_ = 1080, screenH_ = 1920;
    std::size_t logLimit_ = 0;
    std::unique_ptr<World> world_;
    std::unique_ptr<InputFeed> feed_;
    DrawListBuilder drawBuilder_;
    DrawList drawList_;
    DrawBackend* backend_ = nullptr;
    std::string lastError_;
    // A scene file read (read()) for the next load() of its key.
    std::string readKey_;
    std::optional<ParsedScene> read_;
};

}  // namespace asterism
