// The browser's transport for HttpCloud: fetch for requests, one EventSource
// for the stream, setTimeout for timers, localStorage for what the install
// keeps (the messaging token, the last values received, the offline login's
// verifier), crypto.getRandomValues for salts. Web build only.
//
// JavaScript hands text back through a buffer that C++ owns
// (asterism_cloud_buffer), so nothing here needs malloc exported; each
// callback copies the text out before it does anything else.
#include <emscripten.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "cloud/http_cloud.hpp"

namespace asterism::cloud {
namespace {

class WebTransport;
WebTransport* g_transport = nullptr;
std::string g_buffer;

// clang-format off
EM_JS(void, asterism_js_request, (int id, const char* method, const char* url, const char* body, const char* auth), {
    const init = { method: UTF8ToString(method), headers: {}, cache: 'no-store', credentials: 'same-origin' };
    const text = UTF8ToString(body);
    if (text.length) { init.body = text; init.headers['Content-Type'] = 'application/json'; }
    const a = UTF8ToString(auth);
    if (a.length) init.headers['Authorization'] = a;
    const answer = (status, t) => {
        const n = lengthBytesUTF8(t);
        const p = _asterism_cloud_buffer(n);
        stringToUTF8(t, p, n + 1);
        _asterism_cloud_response(id, status, n);
    };
    fetch(UTF8ToString(url), init)
        .then(r => r.text().then(t => answer(r.status, t), () => answer(0, "")))
        .catch(() => answer(0, ""));
});

EM_JS(void, asterism_js_stream_open, (int generation, const char* url), {
    if (Module.asterismStream) Module.asterismStream.close();
    const es = new EventSource(UTF8ToString(url));
    Module.asterismStream = es;
    const send = (kind, t) => {
        if (Module.asterismStream !== es) return;
        const n = lengthBytesUTF8(t);
        const p = _asterism_cloud_buffer(n);
        stringToUTF8(t, p, n + 1);
        _asterism_cloud_stream(generation, kind, n);
    };
    es.onopen = () => send(0, "");
    es.addEventListener('value', e => send(1, e.data));
    es.addEventListener('token', e => send(2, e.data));
    es.addEventListener('message', e => send(3, e.data));
    // The client decides when to try again (with its back-off), so the
    // browser's own retry is stopped here.
    es.onerror = () => { send(4, ""); es.close(); if (Module.asterismStream === es) Module.asterismStream = null; };
});

EM_JS(void, asterism_js_stream_close, (), {
    if (Module.asterismStream) { Module.asterismStream.close(); Module.asterismStream = null; }
});

EM_JS(void, asterism_js_timer_start, (int id, double ms), {
    Module.asterismTimers = Module.asterismTimers || {};
    Module.asterismTimers[id] = setTimeout(() => { delete Module.asterismTimers[id]; _asterism_cloud_timer(id); }, ms);
});

EM_JS(void, asterism_js_timer_cancel, (int id), {
    if (Module.asterismTimers && id in Module.asterismTimers) {
        clearTimeout(Module.asterismTimers[id]);
        delete Module.asterismTimers[id];
    }
});

EM_JS(int, asterism_js_storage_get, (const char* key), {
    let v = null;
    try { v = window.localStorage.getItem(UTF8ToString(key)); } catch (e) { v = null; }
    if (v === null) return -1;
    const n = lengthBytesUTF8(v);
    const p = _asterism_cloud_buffer(n);
    stringToUTF8(v, p, n + 1);
    return n;
});

EM_JS(void, asterism_js_storage_set, (const char* key, const char* value), {
    try { window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value)); } catch (e) {}
});

EM_JS(double, asterism_js_random, (), { return Math.random(); });

// Fills the buffer with `n` strong random bytes; -1 when the page has no
// such source.
EM_JS(int, asterism_js_random_bytes, (int n), {
    const p = _asterism_cloud_buffer(n);
    try { crypto.getRandomValues(HEAPU8.subarray(p, p + n)); } catch (e) { return -1; }
    return n;
});
// clang-format on

class WebTransport final : public HttpTransport {
public:
    WebTransport() {
        if (g_transport) throw std::logic_error("makeHttpCloud(): a page has one cloud client; one exists already");
        g_transport = this;
    }
    ~WebTransport() override {
        closeStream();
        for (auto& [id, fn] : timers_) asterism_js_timer_cancel(id);
        g_transport = nullptr;
    }

    void request(const std::string& method, const std::string& url, const std::string& body, const std::string& authorization,
                 std::function<void(Response)> done) override {
        const int id = nextId_++;
        requests_[id] = std::move(done);
        asterism_js_request(id, method.c_str(), url.c_str(), body.c_str(), authorization.c_str());
    }
    void openStream(const std::string& url, StreamHandlers handlers) override {
        stream_ = std::move(handlers);
        asterism_js_stream_open(int(++generation_), url.c_str());
    }
    void closeStream() override {
        ++generation_;
        stream_ = {};
        asterism_js_stream_close();
    }
    int startTimer(double seconds, std::function<void()> fn) override {
        const int id = nextId_++;
        timers_[id] = std::move(fn);
        asterism_js_timer_start(id, seconds * 1000.0);
        return id;
    }
    void cancelTimer(int id) override {
        timers_.erase(id);
        asterism_js_timer_cancel(id);
    }
    std::optional<std::string> load(const std::string& key) override {
        const int n = asterism_js_storage_get(key.c_str());
        if (n < 0) return std::nullopt;
        return std::string(g_buffer.data(), std::size_t(n));
    }
    void store(const std::string& key, const std::string& value) override { asterism_js_storage_set(key.c_str(), value.c_str()); }
    double random() override { return asterism_js_random(); }
    std::string randomBytes(std::size_t n) override {
        if (asterism_js_random_bytes(int(n)) != int(n)) return {};
        std::string out(g_buffer.data(), n);
        std::fill(g_buffer.begin(), g_buffer.end(), '\0');
        return out;
    }

    void answered(int id, int status, std::string body) {
        auto it = requests_.find(id);
        if (it == requests_.end()) return;
        auto done = std::move(it->second);
        requests_.erase(it);
        done(Response{status, std::move(body)});
    }
    void streamed(unsigned generation, int kind, std::string data) {
        if (generation != generation_) return;
        // Copies: a handler may open a new stream and so replace these.
        switch (kind) {
            case 0:
                if (auto f = stream_.opened) f();
                break;
            case 1:
                if (auto f = stream_.event) f("value", data);
                break;
            case 2:
                if (auto f = stream_.event) f("token", data);
                break;
            case 3:
                if (auto f = stream_.event) f("message", data);
                break;
            case 4:
                if (auto f = stream_.failed) f();
                break;
            default: break;
        }
    }
    void fired(int id) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        auto fn = std::move(it->second);
        timers_.erase(it);
        fn();
    }

private:
    int nextId_ = 1;
    unsigned generation_ = 0;
    std::map<int, std::function<void(Response)>> requests_;
    std::map<int, std::function<void()>> timers_;
    StreamHandlers stream_;
};

}  // namespace

std::unique_ptr<HttpCloud> makeHttpCloud(HttpCloudConfig config) {
    return std::make_unique<HttpCloud>(std::move(config), std::make_unique<WebTransport>());
}

}  // namespace asterism::cloud

using asterism::cloud::g_buffer;
using asterism::cloud::g_transport;

extern "C" {

EMSCRIPTEN_KEEPALIVE char* asterism_cloud_buffer(int size) {
    g_buffer.assign(std::size_t(size < 0 ? 0 : size) + 1, '\0');
    return g_buffer.data();
}

EMSCRIPTEN_KEEPALIVE void asterism_cloud_response(int id, int status, int size) {
    std::string body(g_buffer.data(), std::size_t(size));
    if (g_transport) g_transport->answered(id, status, std::move(body));
}

EMSCRIPTEN_KEEPALIVE void asterism_cloud_stream(int generation, int kind, int size) {
    std::string data(g_buffer.data(), std::size_t(size));
    if (g_transport) g_transport->streamed(unsigned(generation), kind, std::move(data));
}

EMSCRIPTEN_KEEPALIVE void asterism_cloud_timer(int id) {
    if (g_transport) g_transport->fired(id);
}

}  // extern "C"
