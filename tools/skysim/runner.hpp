// Runs parsed scenario scripts against the real engine, headless. Each script
// gets a fresh engine with its own in-process services (clock, browser,
// settings, cloud backends) that the commands drive and the queries read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "cloud/local_cloud.hpp"
#include "engine/engine.hpp"
#include "engine/local_services.hpp"
#include "names.hpp"
#include "queries.hpp"
#include "script.hpp"

namespace asterism::skysim {

// Where the runner writes: `out` for failed checks, `print` and the summary,
// `err` for errors. Each call is one line without its newline.
struct Output {
    std::function<void(std::string_view)> out;
    std::function<void(std::string_view)> err;
    // When set, every debug log line as the app writes it (skysim --log).
    std::function<void(std::string_view)> log;
};

struct Outcome {
    int passed = 0;
    int failed = 0;
    bool error = false;  // the file could not be parsed or named something absent
};

// Parses and runs one script; `fileName` prefixes every message.
Outcome runScript(const Registry& registry, SceneLibrary& scenes, std::string_view fileName, std::string_view text,
                  Output& output);

// One script's run: the engine, its services and what the script named.
class Session {
public:
    Session(const Registry& registry, SceneLibrary& scenes, std::string fileName, Output& output);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs one command; throws ScriptError when something it names does not
    // exist or its values do not fit.
    void execute(const Command& c);
    Result evaluate(const Query& q);

    Outcome outcome;

    World& world() { return engine_->world(); }
    Names names() const { return Names(engine_->world(), aliases_); }

private:
    using Handler = void (Session::*)(const Command&);
    static const std::map<std::string, Handler, std::less<>>& handlers();

    // set-up
    void screen(const Command& c);
    void load(const Command& c);
    void object(const Command& c);
    void add(const Command& c);
    void bind(const Command& c);
    void set(const Command& c);
    void showHide(const Command& c);
    void enableDisable(const Command& c);
    void rename(const Command& c);
    void tag(const Command& c);
    void collider(const Command& c);
    void camera(const Command& c);
    void material(const Command& c);
    void placeTurn(const Command& c);
    void setting(const Command& c);
    void account(const Command& c);
    void appcheck(const Command& c);
    void look(const Command& c);
    // time and input
    void frameCmd(const Command& c);
    void frames(const Command& c);
    void wait(const Command& c);
    void touch(const Command& c);
    void pointer(const Command& c);
    void button(const Command& c);
    void axis(const Command& c);
    void gyro(const Command& c);
    void clock(const Command& c);
    void type(const Command& c);
    void keys(const Command& c);
    void call(const Command& c);
    void db(const Command& c);
    void push(const Command& c);
    void clearlog(const Command& c);
    void expect(const Command& c);
    void print(const Command& c);

    void runFrame(double dt);
    Vec2 point(const Arg& a) const;
    Vec2 screenPosition(Object& o) const;
    Camera& mainCamera() const;
    InputField& inputField(const Arg& a) const;
    Camera& cameraOn(const Arg& a) const;
    AudioSource& audioOn(const Arg& a) const;
    Result analyticsQuery();
    Result dbQuery(const std::string& path);
    // `call`: the operation or class-wide function named by args[0], with the
    // other args as its arguments.
    Value invoke(const std::vector<Arg>& args);
    // The value for `set`/`bind` of a field from script words.
    Value valueFor(const Target& field, const std::vector<Arg>& words, std::size_t first);
    Value referenceValue(const Arg& a);

    struct LogEcho : LogSink {
        Output* output = nullptr;
        void line(std::string_view text) override {
            if (output->log) output->log(text);
        }
    };

    std::string file_;
    Output& output_;
    LogEcho logEcho_;
    ManualClock clock_;
    RecordingBrowser browser_;
    MapSettings settings_;
    cloud::LocalCloud cloud_;
    std::unique_ptr<Engine> engine_;
    // Earlier names of renamed objects (`name OBJ TEXT`), for this world only.
    std::map<std::string, Object*, std::less<>> aliases_;
    // Fingers down as the script sees them (began, not yet ended/cancelled).
    std::set<int> touches_;
    // Counts the worlds made current, so that a command spanning frames sees
    // a scene load that replaced what it holds.
    std::uint64_t worldGeneration_ = 0;
};

}  // namespace asterism::skysim
