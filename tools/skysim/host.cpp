#include "host.hpp"

namespace asterism::skysim {

LocalHost::LocalHost(const Registry& registry, SceneLibrary& scenes, LogSink* echo, AudioBackend* audio) : log_(echo) {
    Services s;
    s.clock = &clock_;
    s.browser = &browser_;
    s.settings = &settings_;
    s.log = &log_;
    s.audio = audio;
    cloud_.plugInto(s);
    engine_ = std::make_unique<Engine>(registry, s, scenes);
    engine_->setBackend(&drawn_);
}

LocalHost::~LocalHost() = default;

bool LocalHost::engineFrame(double dt) { return engine_->frame(dt); }

bool LocalHost::frame(double dt, std::string& error) {
    clock_.advance(dt);
    if (engineFrame(dt)) return true;
    error = "the scene load the app asked for failed: " + engine_->lastError();
    return false;
}

void LocalHost::setSetting(const std::string& name, const std::string& value) {
    settings_.set(name, value);
    engine_->applySettings();
}

}  // namespace asterism::skysim
