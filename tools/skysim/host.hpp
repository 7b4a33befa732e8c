// What a scenario session runs on: the engine and whatever the host behind it
// supplies. skysim runs every file on a LocalHost (a fresh engine on in-process
// services); the browser's driven mode runs lines on the live page (its real
// clock, settings and server) or a file on a LocalHost whose world the page
// draws. A host that lacks something a command needs refuses that command
// before the file runs (Session::refusal).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/local_cloud.hpp"
#include "engine/engine.hpp"
#include "engine/local_services.hpp"

namespace asterism::skysim {

// What some commands need beyond the engine.
enum class Need {
    None,
    Clock,   // a local clock the script sets (`clock`)
    Cloud,   // the in-process cloud backend (`account`, `appcheck`, `db`, `push`, `analytics`)
    Screen,  // a screen size the script chooses (`screen`)
};

class Host {
public:
    virtual ~Host() = default;

    virtual Engine& engine() = 0;
    // One whole frame of `dt` seconds (the clock runs on with it); false with
    // `error` when the app cannot go on.
    virtual bool frame(double dt, std::string& error) = 0;

    virtual bool has(Need need) const = 0;
    // How the host is named in refusals ("the live page").
    virtual std::string_view name() const = 0;
    // Why it lacks `need`, completing "… because it …".
    virtual std::string_view lacks(Need need) const { return "has no such part"; }

    // Only when has(Need::Clock) / has(Need::Cloud).
    virtual ManualClock& clock() = 0;
    virtual cloud::LocalCloud& cloud() = 0;

    // A system setting, effective at once.
    virtual void setSetting(const std::string& name, const std::string& value) = 0;
    // The addresses handed to the system browser, oldest first.
    virtual const std::vector<std::string>& opened() const = 0;
    // The debug log since the start or the last clear, across scene loads.
    virtual LogRecord& log() = 0;
    // After a run of commands that may have changed things between frames.
    virtual void settle() {}
};

// A fresh engine on in-process services: a manual clock, a browser that
// records, settings in a map, the in-process cloud, the log kept in memory.
// `echo` (optional) receives every log line as it is written; `audio` plays
// the sound sources (none headless).
class LocalHost : public Host {
public:
    LocalHost(const Registry& registry, SceneLibrary& scenes, LogSink* echo = nullptr, AudioBackend* audio = nullptr);
    ~LocalHost() override;

    Engine& engine() override { return *engine_; }
    bool frame(double dt, std::string& error) override;
    bool has(Need) const override { return true; }
    std::string_view name() const override { return "skysim"; }
    ManualClock& clock() override { return clock_; }
    cloud::LocalCloud& cloud() override { return cloud_; }
    void setSetting(const std::string& name, const std::string& value) override;
    const std::vector<std::string>& opened() const override { return browser_.opened; }
    LogRecord& log() override { return log_; }

protected:
    // The engine's frame after the clock moved on; the page draws it too.
    virtual bool engineFrame(double dt);

private:
    ManualClock clock_;
    RecordingBrowser browser_;
    MapSettings settings_;
    LogRecord log_;
    cloud::LocalCloud cloud_;
    std::unique_ptr<Engine> engine_;
    // Headless, frames are drawn into nothing; the draw list stays checkable.
    NullBackend drawn_;
};

}  // namespace asterism::skysim
