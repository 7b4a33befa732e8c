// The real main sky for benchmarks: scene 1 loaded from the build's scene
// folder into an engine with in-process services, warmed up past its
// first-frame work. `dt` is the length of every frame; `place` is the place
// setting's text ("LAT LON [HEIGHT]"), empty for none.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/registry.hpp"
#include "engine/engine.hpp"
#include "engine/local_services.hpp"

namespace asterism {

struct MainSky {
    ManualClock clock;
    RecordingBrowser browser;
    MapSettings settings;
    DirectorySceneLibrary scenes{ASTERISM_SCENE_DIR};
    std::unique_ptr<Engine> engine;
    double dt;

    explicit MainSky(double frameSeconds = 1.0 / 60, int warmFrames = 120, const std::string& place = "") : dt(frameSeconds) {
        if (!place.empty()) settings.set("place", place);
        Services s;
        s.clock = &clock;
        s.browser = &browser;
        s.settings = &settings;
        engine = std::make_unique<Engine>(appRegistry(), s, scenes);
        std::string err;
        if (!engine->load("1", err)) {
            std::fprintf(stderr, "main sky: %s\n", err.c_str());
            std::exit(1);
        }
        for (int i = 0; i < warmFrames; ++i) frame();
    }
    void frame() {
        clock.advance(dt);
        engine->frame(dt);
    }
};

}  // namespace asterism
