// Driven mode: scenario lines (the skysim format) run against the live app.
//
// window.asterism.run(text) hands the lines here; they run in order against
// the page's own engine, with its real scenes, DOM and renderer: `frame`
// advances the app by one frame (drawing it and updating the page), input
// commands feed the same input the page's events feed, `load` reloads the
// live scene (the page rebuilds its elements). The result is the output a
// skysim run prints for these lines: one line per failed expectation or
// printed query, then "N passed, N failed".
#pragma once

#include <string>
#include <string_view>

namespace asterism::web {

class WebHost;

class DrivenSession {
public:
    explicit DrivenSession(WebHost& host) : host_(host) {}
    std::string run(std::string_view script);

private:
    WebHost& host_;
};

}  // namespace asterism::web
