// The browser's transport for HttpCloud: fetch for requests, one EventSource
// for the stream, setTimeout for timers, localStorage for what the install
// keeps (the messaging token, the last values received, the offline login's
// verifier), crypto.getRandomValues for salts, and the page's WebCrypto for
// the verifier's PBKDF2 where the page is a secure context (elsewhere the
// browser has no crypto.subtle, and the portable code of wire/ derives it).
// Web build only.
//
// JavaScript hands text back through a buffer that C++ owns
// (asterism_cloud_buffer), so nothing here needs malloc exported; each
// callback copies the text out before it does anything else.
#include <emscripten.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "cloud/http_cloud.hpp"
#include "wire/secrets.hpp"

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
// Starts deriving PBKDF2-HMAC-SHA256 bits with WebCrypto; the answer comes
// through asterism_cloud_derived (-1: WebCrypto refused). Returns 0 when
// the page has no WebCrypto (not a secure context), and nothing will come.
// The password's bytes are copied as they are (not as text) and zeroed once
// the key is imported.
EM_JS(int, asterism_js_derive, (int id, const char* password, int passwordSize, const char* salt, int saltSize,
                                double iterations, int bits), {
    const subtle = globalThis.isSecureContext && globalThis.crypto && globalThis.crypto.subtle;
    if (!subtle) return 0;
    const secret = HEAPU8.slice(password, password + passwordSize);
    const s = HEAPU8.slice(salt, salt + saltSize);
    const answer = (bytes) => {
        if (!bytes) { _asterism_cloud_derived(id, -1); return; }
        const p = _asterism_cloud_buffer(bytes.length);
        HEAPU8.set(bytes, p);
        bytes.fill(0);
        _asterism_cloud_derived(id, bytes.length);
    };
    let imported;
    try {
        imported = subtle.importKey('raw', secret, 'PBKDF2', false, ['deriveBits']);
    } catch (e) {
        secret.fill(0);
        return 0;
    }
    imported
        .then(key => {
            secret.fill(0);
            return subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: s, iterations: iterations }, key, bits);
        })
        .then(b => answer(new Uint8Array(b)), () => { secret.fill(0); answer(null); });
    return 1;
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

    void deriveKey(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length,
                   std::function<void(std::string)> done) override {
        const int id = nextId_++;
        auto job = std::make_unique<Derivation>(password, salt, iterations, length, std::move(done));
        if (!asterism_js_derive(id, password.data(), int(password.size()), salt.data(), int(salt.size()), double(iterations),
                                int(length * 8)))
            return job->portable();
        derivations_[id] = std::move(job);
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
    void derived(int id, int size) {
        auto it = derivations_.find(id);
        if (it == derivations_.end()) return;
        std::unique_ptr<Derivation> job = std::move(it->second);
        derivations_.erase(it);
        if (size != int(job->length)) return job->portable();  // WebCrypto refused: the same bytes, derived here
        std::string key(g_buffer.data(), job->length);
        std::fill(g_buffer.begin(), g_buffer.end(), '\0');
        job->done(std::move(key));
    }
    void fired(int id) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        auto fn = std::move(it->second);
        timers_.erase(it);
        fn();
    }

private:
    // A derivation under way: what it needs to be made here instead, the
    // password wiped when it goes.
    struct Derivation {
        std::string password, salt;
        std::uint32_t iterations;
        std::size_t length;
        std::function<void(std::string)> done;
        Derivation(std::string_view p, std::string_view s, std::uint32_t i, std::size_t l, std::function<void(std::string)> d)
            : password(p), salt(s), iterations(i), length(l), done(std::move(d)) {}
        ~Derivation() { wire::wipe(password); }
        Derivation(const Derivation&) = delete;
        Derivation& operator=(const Derivation&) = delete;
        void portable() { done(deriveHere(password, salt, iterations, length)); }
    };

    int nextId_ = 1;
    unsigned generation_ = 0;
    std::map<int, std::function<void(Response)>> requests_;
    std::map<int, std::function<void()>> timers_;
    std::map<int, std::unique_ptr<Derivation>> derivations_;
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

EMSCRIPTEN_KEEPALIVE void asterism_cloud_derived(int id, int size) {
    if (g_transport) g_transport->derived(id, size);
}

EMSCRIPTEN_KEEPALIVE void asterism_cloud_timer(int id) {
    if (g_transport) g_transport->fired(id);
}

}  // extern "C"
