// The browser host: owns the services, the engine, the renderer, the DOM
// bridge and the input bridge, receives the data the page fetched, and runs
// one frame per display refresh.
//
// Start-up: the page fetches data/scene0.json, data/scene1.json and
// data/catalogue.bin at once and hands each over as it arrives
// (receive()); the login scene (build 0) loads as soon as its file is here,
// the catalogue is given to the renderer whenever it comes. A scene load the
// app asks for before its file has arrived waits for it (the engine retries
// the request each frame); a file that did not arrive or does not load stops
// the app with the reason on the page.
//
// Frame time: the display's refresh time stamps; a frame after a pause (a
// hidden tab) counts at most 1/3 s, so timed routines and easings do not leap.
//
// Driven mode (the page's address holds "?sim"): the display loop draws but
// advances no frame; frames run only when a test asks (window.asterism.run).
// A scenario file run in a world of its own (window.asterism.runFile) brings
// an engine of its own on in-process services; the page then shows and
// drives that engine (useEngine). Whichever engine is shown has the canvas's
// size, from when it is shown and at every resize after; a file's `screen`
// line gives its world another size until the canvas's next changes.
//
// The debug log: in driven mode every line since the page opened is kept for
// the scenario's `log`; otherwise each world keeps only its last lines.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "cloud/http_cloud.hpp"
#include "engine/engine.hpp"
#include "engine/local_services.hpp"
#include "web/dom_bridge.hpp"
#include "web/input_bridge.hpp"
#include "web/pointing.hpp"
#include "web/render/renderer.hpp"
#include "web/web_services.hpp"

namespace asterism {
class RealSky;
}

namespace asterism::web {

// Scene files by build number, as the page fetched them. A name ("main")
// finds the file whose "scene" key holds it.
class FetchedScenes : public SceneLibrary {
public:
    void add(int buildNumber, std::string text);
    // No file will come for this build number (it failed to download).
    void missing(int buildNumber, std::string why);
    bool has(int buildNumber) const;
    // Why a build number has no file, or empty while it may still come.
    std::string whyMissing(int buildNumber) const;
    std::optional<std::string> sceneText(std::string_view key, std::string& fileName) override;

private:
    struct Entry {
        int build = 0;
        std::optional<std::string> text;
        std::string why;
    };
    Entry* entry(int build);
    std::vector<Entry> entries_;
};

class WebHost {
public:
    // What the page hands over (asterism_data's `kind`).
    enum class Data : int { Scene0 = 0, Scene1 = 1, Catalogue = 100, MilkyWay = 101 };

    // `driven`: frames run only through the driven session. The app's debug
    // lines reach the console in driven mode or with `debugLog`.
    explicit WebHost(bool driven, bool debugLog = false);

    // Sets up the WebGL2 context and the input handlers (the first frame
    // does, see tick()).
    bool start(std::string& error);

    // Takes a data file over; true when some of the work on it is left for
    // receiveMore() (the catalogue is read a section a call, so that no
    // call holds the page long).
    bool receive(int kind, std::string bytes);
    // The next piece of the work on a file receive() took; true while more is left.
    bool receiveMore(int kind);
    void receiveFailed(int kind, std::string why);

    // One display refresh (`timeMs`: the refresh's time stamp). False stops the loop.
    bool tick(double timeMs);

    // Driven mode: runs one frame of `dt` seconds as the display loop would
    // (input bridge, engine frame, drawing, DOM).
    bool runFrame(double dt);
    // The DOM after changes made between frames (a test's `set` or `call`).
    void syncPage();

    Engine& engine() { return *engine_; }
    // Shows and drives `guest` instead of the page's own engine (null: the
    // page's own again), at the canvas's size; the guest's failures are its
    // caller's to report, not the page's end.
    void useEngine(Engine* guest);
    LogRecord& log() { return log_; }
    LogSink& console() { return console_; }
    AudioBackend& audio() { return audio_; }
    SceneLibrary& scenes() { return scenes_; }
    DomBridge& dom() { return dom_; }
    Renderer& renderer() { return renderer_; }
    PageSettings& settings() { return settings_; }
    bool driven() const { return driven_; }
    const std::vector<std::string>& opened() const { return browser_.opened; }
    bool stopped() const { return stopped_; }

    // From the page: a device orientation reading (degrees) with the screen's
    // orientation angle and the reading's compass direction, if any (with a
    // place known, the view is turned to the real sky: web/pointing.hpp), or
    // the news that there is no sensor.
    void orientation(const OrientationReading& reading);
    void noOrientationSensor(std::string why = {});
    // The screen's edges the page's controls cover (CSS pixels), kept as the
    // "viewinsets" setting in device pixels.
    void viewInsets(double top, double right, double bottom, double left);
    Pointing& pointing() { return pointing_; }

    // The last frames' durations in milliseconds (CPU time of tick()), oldest first.
    int frameTimes(float* out, int max) const;
    // What the host's `index`-th frame did, for the first frames ("" after them).
    const char* startFrameWhat(int index) const;

private:
    void worldChanged(World& world);
    // Makes the world's page elements and shows them as they are.
    void buildPage(World& world);
    // Runs the next piece of the start that can run now; what it did, or
    // null when none could.
    const char* startPiece();
    // Whether the sky's data has come (or will not come): until then the
    // frame is the plain dark sky, so nothing half-loaded is ever shown.
    bool skyReady() const { return catalogueDone_ && milkyWayDone_; }
    void drew();
    // Whether every piece of the start is done and the sky's data is in:
    // the next frame is the first with the sky.
    bool startDone() const;
    // The frame's own work after the start: the engine's frame and the page
    // (runFrame), or in driven mode the picture of the frame last run.
    bool frame(double dt);
    // The first frame with the sky, drawn in a task of its own right after
    // the start's last piece, while the canvas is still left out of the
    // picture (see drew()).
    static void drawAhead(void* self);
    void keepFrame(double startedMs, std::string_view what);
    // What the renderer needs to know of the sky shown (the twinkle's conditions).
    void updateConditions();
    // The canvas's CSS size or the pixel ratio is no longer the one drawn at.
    bool sizeChanged() const;
    void resizeIfNeeded();
    void readFirstScene();
    void loadFirstScene();
    void stop(const std::string& message);

    bool driven_;
    PageClock clock_;
    PageBrowser browser_;
    PageSettings settings_;
    ConsoleLog console_;
    LogRecord log_;
    PageAudio audio_;
    FetchedScenes scenes_;
    // The cloud clients to our server (same origin); kept for the page's
    // lifetime, across scene loads, so they outlive every world.
    std::unique_ptr<cloud::HttpCloud> cloud_;
    std::unique_ptr<Engine> own_;
    Engine* engine_ = nullptr;  // own_, or a guest
    Renderer renderer_;
    DomBridge dom_;
    InputBridge input_;

    bool glReady_ = false;
    bool sceneLoaded_ = false;
    // The scene's page elements are still to be made (start-up, see worldChanged).
    bool pagePending_ = false;
    bool firstFrameReported_ = false;
    // The first frame with the sky has been drawn (not yet shown), or is to
    // be drawn ahead (drawAhead).
    bool firstSkyDrawn_ = false;
    bool drawAheadQueued_ = false;
    bool stopped_ = false;
    bool loadWaiting_ = false;
    bool catalogueDone_ = false, milkyWayDone_ = false;
    // The catalogue's bytes while they are read, and their reader.
    std::string catalogueBytes_;
    std::unique_ptr<CatalogueParser> catalogueParser_;
    RealSky* realSky_ = nullptr;  // the shown world's, if it has one
    int width_ = 0, height_ = 0;
    double cssWidth_ = 0, cssHeight_ = 0;
    float dpr_ = 1;
    double lastTimeMs_ = -1;
    std::optional<Quat> lastAttitude_;
    std::string absence_;  // why there are no readings, for the next world's input
    Pointing pointing_;

    static constexpr int kFrameHistory = 600;
    std::array<float, kFrameHistory> frameMs_{};
    // What each of the first frames did (the start's pieces), for the
    // benchmark's account of the longest.
    static constexpr int kStartFrames = 32;
    std::array<std::string, kStartFrames> startFrameWhat_{};
    int frameCount_ = 0;
};

}  // namespace asterism::web
