/*
 * Runs scenario text through a skysim session and returns what it printed, with pass and fail
 * counts. The session drives the page through a host: PageHost forwards to the live engine, while
 * FileHost brings an engine of its own that the page is switched to. Both advance frames through
 * the same WebHost, so engine, host and session have to be swapped in a fixed order. The output
 * callbacks gather text in one buffer, emptied at the start of each run.
 */
#include "web/driven.hpp"

#include <stdexcept>

#include "app/registry.hpp"
#include "platform/known_settings.hpp"
#include "web/web_host.hpp"

namespace asterism::web {

using skysim::Need;

// The live page: the engine with the page's own services.
class DrivenSession::PageHost : public skysim::Host {
public:
    explicit PageHost(WebHost& web) : web_(web) {}
    Engine& engine() override { return web_.engine(); }
    bool frame(double dt, std::string& error) override {
        if (web_.runFrame(dt)) return true;
        error = "the app stopped (" + web_.engine().lastError() + ")";
        return false;
    }
    // Only Need::None is met, so clock() and cloud() below throw if called without asking here
    // first.
    bool has(Need n) const override { return n == Need::None; }
    std::string_view name() const override { return "the live page"; }
    std::string_view lacks(Need n) const override {
        switch (n) {
            case Need::Clock: return "runs on the device's clock (window.asterism.runFile runs a file in a world of its own)";
            case Need::Cloud: return "talks to the real server (window.asterism.runFile runs a file in a world of its own)";
            case Need::Screen:
                return "takes its screen size from the window (window.asterism.runFile runs a file in a world of its own)";
            case Need::None: break;
        }
        return "has no such part";
    }
    ManualClock& clock() override { throw std::logic_error("PageHost::clock(): the live page has no manual clock"); }
    cloud::LocalCloud& cloud() override { throw std::logic_error("PageHost::cloud(): the live page has no in-process cloud"); }
    void setSetting(const std::string& name, const std::string& value) override {
        // The place is kept, as a user's own setting is.
        if (name == settings::kPlace.name) web_.settings().storePlace(value);
        else web_.settings().set(name, value);
        web_.engine().applySettings();
    }
    const std::vector<std::string>& opened() const override { return web_.opened(); }
    LogRecord& log() override { return web_.log(); }
    void settle() override { web_.syncPage(); }

private:
    WebHost& web_;
};

// A file's world of its own: in-process services, the page's sound and
// console, frames run (and drawn) by the page.
class DrivenSession::FileHost : public skysim::LocalHost {
public:
    // The base class is built before web_ is set, so its arguments must come from the parameter.
    explicit FileHost(WebHost& web) : LocalHost(appRegistry(), web.scenes(), &web.console(), &web.audio()), web_(web) {}
    std::string_view name() const override { return "the page's file world"; }
    void settle() override { web_.syncPage(); }

protected:
    // runFrame is not told which engine to advance, so useEngine() must have selected this host's
    // engine before a script runs.
    bool engineFrame(double dt) override { return web_.runFrame(dt); }

private:
    WebHost& web_;
};

DrivenSession::DrivenSession(WebHost& host) : web_(host), page_(std::make_unique<PageHost>(host)) {
    collectInto(output_);
    output_.errorMark = "error: ";
    session_ = std::make_unique<skysim::Session>(*page_, "run", output_);
}

DrivenSession::~DrivenSession() {
    // The session goes first, then the page leaves the file world's engine; file_ is destroyed
    // only after this body.
    session_.reset();
    web_.useEngine(nullptr);
}

// The callbacks capture this, so copies of the Output still append to this object's out_.
void DrivenSession::collectInto(skysim::Output& o) {
    auto line = [this](std::string_view s) {
        out_.append(s);
        out_ += '\n';
    };
    o.out = line;
    o.err = line;
}

std::string DrivenSession::run(std::string_view script) {
    out_.clear();
    // Counts start afresh while the session stays: runs with 3 and then 2 passing checks report 3
    // and 2, not 5.
    session_->outcome = {};
    session_->run(script);
    const skysim::Outcome& o = session_->outcome;
    out_ += std::to_string(o.passed) + " passed, " + std::to_string(o.failed) + " failed" +
            (o.error ? ", stopped at an error" : "") + "\n";
    return out_;
}

std::string DrivenSession::runFile(std::string_view name, std::string_view script, int& status) {
    out_.clear();
    // The earlier session lets go of its engine before that engine goes.
    session_.reset();
    auto fresh = std::make_unique<FileHost>(web_);
    // The page must switch before file_ is assigned, because that assignment destroys the previous
    // file's host and engine.
    web_.useEngine(&fresh->engine());
    file_ = std::move(fresh);
    skysim::Output fileOutput;
    collectInto(fileOutput);
    output_ = fileOutput;
    session_ = std::make_unique<skysim::Session>(*file_, std::string(name), output_);
    session_->run(script);
    const skysim::Outcome o = session_->outcome;
    out_ += std::to_string(o.passed) + " passed, " + std::to_string(o.failed) + " failed\n";
    // An error outranks failed checks: two failures followed by a line that cannot run give 2, not
    // 1.
    status = o.error ? 2 : o.failed ? 1 : 0;
    // Lines run after the file go on in its world, as the page's.
    session_.reset();
    output_.errorMark = "error: ";
    session_ = std::make_unique<skysim::Session>(*file_, "run", output_);
    return out_;
}

int DrivenSession::elementOf(std::string_view name, std::string& error) {
    try {
        return web_.dom().elementOf(session_->names().object(name));
    } catch (const std::exception& e) {
        // An unresolved name arrives as an exception and becomes 0 with a message; 0 with error
        // untouched means the object has no element.
        error = e.what();
        return 0;
    }
}

}  // namespace asterism::web
