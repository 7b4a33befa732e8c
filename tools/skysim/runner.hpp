// Runs parsed scenario scripts against the real engine on a host (host.hpp):
// skysim gives each script a fresh engine with its own in-process services
// (clock, browser, settings, cloud backends) that the commands drive and the
// queries read; the browser's driven mode runs the same sessions on the page.
// The command and query words are those of docs/scenario.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "host.hpp"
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
    // Put after "FILE:LINE: " of an error (the page writes "error: ").
    std::string errorMark;
};

struct Outcome {
    int passed = 0;
    int failed = 0;
    bool error = false;  // the file could not be parsed or named something absent
};

// Parses and runs one script on a fresh LocalHost; `fileName` prefixes every
// message.
Outcome runScript(const Registry& registry, SceneLibrary& scenes, std::string_view fileName, std::string_view text,
                  Output& output);
// The same on a host of the caller's.
Outcome runScript(Host& host, std::string_view fileName, std::string_view text, Output& output);

// One script's run on a host: what the script named and put down. A session
// may run several scripts one after another (the page's lines); state carries
// over from one to the next.
class Session {
public:
    Session(Host& host, std::string fileName, Output& output);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Parses `text` and runs it: parse errors and refusals are reported and
    // nothing runs; otherwise the commands run until one fails. The counts of
    // `outcome` add up over the scripts run.
    void run(std::string_view text);

    // Runs one command; throws ScriptError when something it names does not
    // exist or its values do not fit.
    void execute(const Command& c);
    Result evaluate(const Query& q);
    // Why the host cannot run `c`, or empty when it can: one check for every
    // command and query a host may lack.
    std::string refusal(const Command& c) const;

    Outcome outcome;

    World& world() { return engine().world(); }
    Names names() const { return Names(host_.engine().world(), aliases_); }

private:
    Engine& engine() const { return host_.engine(); }
    void error(int line, const std::string& what);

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
    Result drawnQuery(const Query& q);
    // `call`: the operation or class-wide function named by args[0], with the
    // other args as its arguments.
    Value invoke(const std::vector<Arg>& args);
    // The value for `set`/`bind` of a field from script words.
    Value valueFor(const Target& field, const std::vector<Arg>& words, std::size_t first);
    Value referenceValue(const Arg& a);

    Host& host_;
    std::string file_;
    Output& output_;
    // The engine whose world changes the session follows, and the host's own
    // reaction to them, called before the session's.
    Engine& hooked_;
    std::function<void(World&)> hostWorldChanged_;
    // Earlier names of renamed objects (`name OBJ TEXT`), for this world only.
    std::map<std::string, Object*, std::less<>> aliases_;
    // Fingers down as the script sees them (began, not yet ended/cancelled).
    std::set<int> touches_;
    // Counts the worlds made current, so that a command spanning frames sees
    // a scene load that replaced what it holds.
    std::uint64_t worldGeneration_ = 0;
};

}  // namespace asterism::skysim
