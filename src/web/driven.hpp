// Driven mode: scenario lines (the skysim format, scenario.md) run against the
// live app.
//
// window.asterism.run(text) hands the lines here. They run in order against
// the page's own engine, with its real scenes, DOM, renderer and services:
// `frame` advances the app by one frame (drawing it and updating the page),
// input commands feed the same input the page's events feed, `load` reloads
// the live scene (the page rebuilds its elements), `call` performs an
// operation as a bound control does. Lines are parsed and names resolved by
// skysim's own parser and name rules (tools/skysim script and names).
//
// The result is what skysim prints for the lines: "run:LINE: expected ...,
// got ..." for each failed check, "run:LINE: QUERY = VALUE" for each print,
// "run:LINE: error: ..." for a line that cannot run (the rest is skipped),
// then "N passed, N failed". State carries over from one run to the next.
//
// The live app runs on its real services, so the commands that set up the
// headless host's own (clock, account, appcheck, db, push) and those that
// build scenes (object, add, bind, collider, material, name, tag, screen) are
// refused with a message; `opened` lists what the page opened, `setting`
// sets one of the page's settings.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reflect.hpp"

namespace asterism {
class Object;
class World;
}  // namespace asterism

namespace asterism::skysim {
struct Arg;
struct Command;
struct Query;
}  // namespace asterism::skysim

namespace asterism::web {

class WebHost;

class DrivenSession {
public:
    explicit DrivenSession(WebHost& host) : host_(host) {}
    std::string run(std::string_view script);
    // The page element of what a script name names (an object, or a
    // component or field standing for one): its DomBridge id, 0 when it has
    // none; `error` says why a name does not resolve.
    int elementOf(std::string_view name, std::string& error);

private:
    struct Result;
    void execute(const skysim::Command& c);
    // `call C.OPERATION ARGS` as a bound control (or a query) performs it.
    Value invoke(const std::vector<skysim::Arg>& args);
    Result evaluate(const skysim::Query& q);
    void frame(double dt);
    World& world();

    WebHost& host_;
    std::map<std::string, Object*, std::less<>> aliases_;  // no renames in the live app: always empty
    std::set<int> touches_;  // fingers the script put down
    int passed_ = 0, failed_ = 0;
    std::string out_;
};

}  // namespace asterism::web
