// A page-sized driver for the browser's cloud client (HttpCloud over fetch
// and EventSource): the browser test calls these entry points and reads what
// the client delivered from Module.probeLines, one line per result. Built
// with the web app (src/cloud/CMakeLists.txt), served only by the test.
#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/http_cloud.hpp"
#include "platform/kinds.hpp"
#include "platform/world.hpp"

using namespace asterism;

namespace {

// clang-format off
EM_JS(void, probe_js_line, (const char* line), {
    Module.probeLines = Module.probeLines || [];
    Module.probeLines.push(UTF8ToString(line));
});
// clang-format on

void line(const std::string& text) { probe_js_line(text.c_str()); }

const char* resultName(cloud::LoginResult r) {
    switch (r) {
        case cloud::LoginResult::Accepted: return "Accepted";
        case cloud::LoginResult::Refused: return "Refused";
        case cloud::LoginResult::Unavailable: return "Unavailable";
    }
    return "?";
}

struct Probe {
    Registry registry;
    Services services;
    std::unique_ptr<cloud::HttpCloud> cloud;
    std::unique_ptr<World> world;
    std::vector<cloud::Subscription> handles;

    Probe() {
        registerEngineKinds(registry);
        cloud::HttpCloudConfig config;
        config.retryMinSeconds = 0.2;  // quick retries keep the test short
        config.retryMaxSeconds = 1;
        config.analyticsFlushSeconds = 0.2;
        cloud = cloud::makeHttpCloud(config);
        cloud->plugInto(services);
        world = std::make_unique<World>(registry, services);
        world->awakeAll();
    }
};

Probe* g_probe = nullptr;

void frame() { g_probe->world->frame(1.0 / 60.0); }

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void probe_follow(const char* path) {
    std::string p = path;
    g_probe->handles.push_back(
        g_probe->cloud->rootReference().child(p).addValueListener(*g_probe->world, [p](const cloud::ValueChange& e) {
            line(e.failed() ? "error " + p + ": " + e.error : "value " + p + " " + e.snapshot.exportValue().dump());
        }));
}

EMSCRIPTEN_KEEPALIVE void probe_write(const char* path, const char* value) {
    std::string p = path;
    g_probe->handles.push_back(g_probe->cloud->rootReference().child(p).setValueAsync(
        value, *g_probe->world, [p](const cloud::WriteResult& r) { line("write " + p + " " + (r.ok() ? "ok" : r.error)); }));
}

EMSCRIPTEN_KEEPALIVE void probe_login(const char* name, const char* password) {
    g_probe->handles.push_back(g_probe->cloud->verify(name, password, *g_probe->world,
                                                      [](cloud::LoginResult r) { line(std::string("login ") + resultName(r)); }));
}

EMSCRIPTEN_KEEPALIVE void probe_messaging() {
    g_probe->handles.push_back(
        g_probe->cloud->onTokenReceived(*g_probe->world, [](std::string_view t) { line("token " + std::string(t)); }));
    g_probe->handles.push_back(g_probe->cloud->onMessageReceived(
        *g_probe->world, [](const cloud::Message& m) { line("message " + m.from + "|" + m.text); }));
}

EMSCRIPTEN_KEEPALIVE void probe_check() {
    g_probe->handles.push_back(g_probe->cloud->checkAndFixDependencies(*g_probe->world, [](cloud::DependencyStatus s) {
        line(std::string("check ") + (s == cloud::DependencyStatus::Available ? "Available" : "Missing"));
    }));
}

EMSCRIPTEN_KEEPALIVE void probe_analytics(int on, const char* event) {
    g_probe->cloud->setAnalyticsCollectionEnabled(on != 0);
    if (*event) g_probe->cloud->logEvent(event, nlohmann::json{{"from", "probe"}});
}

EMSCRIPTEN_KEEPALIVE int probe_queued_writes() { return int(g_probe->cloud->queuedWrites()); }

}  // extern "C"

int main() {
    g_probe = new Probe();
    // Frames as the app runs them: results reach the world through post and
    // are delivered at the start of the next frame.
    emscripten_set_main_loop(frame, 0, false);
    line("ready");
    return 0;
}
