// Driven mode: scenario lines (the skysim format, docs/scenario.md) run in the
// page by skysim's own session (tools/skysim/runner.hpp) on one of two hosts.
//
// run(text): the lines run against the live app, with its real scenes, DOM,
// renderer and services: `frame` advances the app by one frame (drawing it
// and updating the page), input commands feed the same input the page's
// events feed, `load` reloads the live scene, `call` performs an operation
// as a bound control does. State carries over from one run to the next. The
// live app has the device's clock and the real server, so `clock`, `screen`
// and the in-process cloud's commands are refused there, before anything
// runs, with a message saying so. `where` sets the place there as the app
// keeps it, in the page's local storage.
//
// runFile(name, text): a whole scenario file in a world of its own, as skysim
// runs it: a fresh engine on in-process services (a manual clock, settings in
// a map, the in-process cloud), shown and drawn by the page. Its output is
// skysim's, line for line. Later run() lines go on in that world.
//
// run's output: "run:LINE: expected ..., got ..." for each failed check,
// "run:LINE: QUERY = VALUE" for each print, "run:LINE: error: ..." for a line
// that cannot run (the rest is skipped), then "N passed, N failed", with
// ", stopped at an error" when a line could not run.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runner.hpp"

namespace asterism::web {

class WebHost;

class DrivenSession {
public:
    explicit DrivenSession(WebHost& host);
    ~DrivenSession();

    std::string run(std::string_view script);
    // `status` as skysim's exit status: 0 all held, 1 a check failed, 2 a
    // line could not run.
    std::string runFile(std::string_view name, std::string_view script, int& status);
    // The page element of what a script name names (an object, or a
    // component or field standing for one): its DomBridge id, 0 when it has
    // none; `error` says why a name does not resolve.
    int elementOf(std::string_view name, std::string& error);

private:
    class PageHost;
    class FileHost;
    void collectInto(skysim::Output& o);

    WebHost& web_;
    std::unique_ptr<PageHost> page_;
    std::unique_ptr<FileHost> file_;
    std::string out_;
    skysim::Output output_;
    std::unique_ptr<skysim::Session> session_;
};

}  // namespace asterism::web
