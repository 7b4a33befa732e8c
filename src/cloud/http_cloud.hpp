// The cloud clients over HTTP and one event stream to `asterism serve`, for
// the browser host.
//
// For the browser host (web build), one call makes the whole thing; the host
// owns it and keeps it for the page's lifetime, across scene loads:
//
//     auto cloud = cloud::makeHttpCloud(cloud::HttpCloudConfig{});   // same origin
//     Services services;
//     cloud->plugInto(services);   // database, appCheck, analytics, messaging, accounts
//
// What it does on the wire (docs/server-api.md):
//   - One GET /stream for everything the page follows: every followed store
//     path as follow=PATH, and token=TOKEN once someone listens for push
//     messages. When the set of paths grows, the stream is opened again with
//     the new set (a path already followed is answered from the last value
//     at once). A dropped or refused stream is opened again after a back-off
//     (retryMinSeconds doubling up to retryMaxSeconds, with +-20 % jitter);
//     on every connection the server sends the current values again.
//   - Last values: every value the stream gives is kept in the install's
//     storage under its path, and a listener on a path not followed yet gets
//     the kept value first, so a page opened offline shows what it last
//     received; the server's first value replaces it once the stream opens.
//     Only what the server sent is kept.
//   - Writes: PUT /db/PATH with the session of the last successful login.
//     Writes to different places go out together (the server commits them
//     in one group), while a write waits for every earlier one to the same
//     place, or one above or below it, so that they are applied in the order
//     they were made. A write that got no answer
//     (connection down, server error) stays queued and is sent again after a
//     back-off and at once when the stream comes back, so a save made while
//     offline is applied when the connection returns. A write refused for
//     what it is (bad key, no session) is dropped and its completion says why.
//   - The login check: POST /login with the name and password in the body,
//     never in the URL; the session it returns is kept in memory only and
//     authorises writes. The server also hands the page the session as an
//     HttpOnly cookie, so after a reload `resume` asks GET /session whether
//     that login is still good (the cookie goes along; no script can read
//     it, and nothing of it is in the install's storage) and writes then go
//     without a bearer token. `logout` ends it: POST /logout, which also
//     ends the cookie.
//     After each accepted login the install's storage keeps a verifier of
//     that account: the name, a random salt and PBKDF2-HMAC-SHA256 of the
//     password (kOfflineLoginIterations rounds), never the password. When the
//     server cannot be reached (no answer at all), the login is checked
//     against that verifier instead: the same name and password pass, with
//     no session (writes still need an online login); anything else is
//     refused, and with no verifier the check stays unavailable. A 401 is a
//     refusal and leaves the verifier as it is.
//   - Push messaging: the registration token is kept per install (the
//     browser's storage) and sent on the stream; the server answers with the
//     same token or a new one.
//   - Analytics: events are queued while collection is on and posted in
//     batches (at most 100 events and 16 KiB per request); turning collection
//     off discards what was not sent.
//   - The dependency check: GET /healthz answering "ok".
//
// All transport callbacks come on the main thread between frames (the
// browser's event loop); results reach controllers through World::post.
//
// The logic is plain C++ over the HttpTransport interface, so native tests
// drive it with a scripted transport; the browser's transport (fetch,
// EventSource, setTimeout, localStorage) is in web_transport.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloud.hpp"
#include "wire/account.hpp"
#include "wire/limits.hpp"

namespace asterism::cloud {

struct HttpCloudConfig {
    std::string baseUrl;                      // prefix of every address; "" = the page's own origin
    double retryMinSeconds = 1;               // first back-off after a failure
    double retryMaxSeconds = 30;              // longest back-off
    double analyticsFlushSeconds = 5;         // how long a logged event may wait before it is sent
    std::string storagePrefix = "asterism.";  // keys in the per-install storage
};

// What HttpCloud needs from its host: requests, one event stream, timers and
// a small per-install storage. Every callback runs on the main thread, never
// inside the call that started it.
class HttpTransport {
public:
    struct Response {
        int status = 0;  // 0: no answer (connection failed or dropped)
        std::string body;
    };
    struct StreamHandlers {
        std::function<void()> opened;
        std::function<void(std::string_view event, std::string_view data)> event;
        // The stream failed to open or dropped; it is closed and not retried
        // by the transport.
        std::function<void()> failed;
    };

    virtual ~HttpTransport() = default;
    // `authorization` is the whole header value or "" for none; a non-empty
    // body is sent as application/json.
    virtual void request(const std::string& method, const std::string& url, const std::string& body,
                         const std::string& authorization, std::function<void(Response)> done) = 0;
    // Opens the event stream, closing any earlier one first (whose handlers
    // then never run again).
    virtual void openStream(const std::string& url, StreamHandlers handlers) = 0;
    virtual void closeStream() = 0;
    virtual int startTimer(double seconds, std::function<void()> fn) = 0;
    virtual void cancelTimer(int id) = 0;
    virtual std::optional<std::string> load(const std::string& key) = 0;
    virtual void store(const std::string& key, const std::string& value) = 0;
    // Uniform in [0, 1), for the back-off's jitter.
    virtual double random() = 0;
    // `n` bytes from a cryptographically strong source (for salts), or ""
    // when the host has none.
    virtual std::string randomBytes(std::size_t n) = 0;
    // PBKDF2-HMAC-SHA256 of `password` with `salt` in `iterations` rounds:
    // `length` bytes handed to `done` ("" when they could not be derived).
    // Unlike the other callbacks, `done` may run inside this call: this
    // default derives at once with wire/secrets.hpp; the browser's transport
    // answers later when the page's own crypto derives them.
    virtual void deriveKey(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length,
                           std::function<void(std::string)> done);

protected:
    // That derivation with wire/secrets.hpp, here and now ("" when it fails).
    static std::string deriveHere(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length);
};

class HttpCloud final : public Backend {
public:
    // The server's limits (src/wire), kept by what the client sends.
    static constexpr std::size_t kMaxFollows = wire::kMaxFollowsPerStream;
    static constexpr std::size_t kMaxBatchEvents = wire::kMaxAnalyticsEvents;
    static constexpr std::size_t kMaxBatchBytes = wire::kMaxBodyBytes;
    static constexpr std::size_t kMaxValueBytes = wire::kMaxBodyBytes - 64;  // a PUT body stays under the limit
    static constexpr std::size_t kMaxQueuedEvents = 1000;                    // the oldest go beyond this
    // The offline login's verifier, an account record (wire/account.hpp):
    // PBKDF2 rounds (a stored verifier with fewer is not trusted) and its
    // salt's size in bytes.
    static constexpr std::uint32_t kOfflineLoginIterations = 100000;
    static constexpr std::uint32_t kMaxOfflineLoginIterations = 10000000;  // bounds the time a check takes
    static constexpr std::size_t kSaltBytes = wire::kSaltBytes;

    HttpCloud(HttpCloudConfig config, std::unique_ptr<HttpTransport> transport);
    ~HttpCloud() override;
    HttpCloud(const HttpCloud&) = delete;
    HttpCloud& operator=(const HttpCloud&) = delete;

    // State, for the host's diagnostics and for tests.
    bool streamOpen() const { return streamState_ == StreamState::Open; }
    std::size_t queuedWrites() const { return writes_.size(); }
    std::size_t queuedEvents() const { return events_.size(); }
    // The address the stream is (or would be) opened with.
    std::string streamUrl() const;

    // ---- the interfaces ----
    Subscription follow(World& world, const Keys& keys, ValueHandler handler) override;
    Subscription write(const Keys& keys, std::string value, World* world, WriteHandler done) override;
    Subscription checkAndFixDependencies(World& world, std::function<void(DependencyStatus)> done) override;
    void setAnalyticsCollectionEnabled(bool on) override;
    bool analyticsCollectionEnabled() const override { return collection_; }
    void logEvent(std::string_view name, const nlohmann::json& params = nullptr) override;
    Subscription onTokenReceived(World& world, std::function<void(std::string_view)> handler) override;
    Subscription onMessageReceived(World& world, std::function<void(const Message&)> handler) override;
    Subscription verify(std::string_view name, std::string_view password, World& world,
                        std::function<void(LoginResult)> done) override;
    bool hasSession() const override { return !session_.empty() || cookieSession_; }
    Subscription resume(World& world, std::function<void(bool)> done) override;
    Subscription logout(World& world, std::function<void()> done) override;

private:
    enum class StreamState { Closed, Opening, Open, Waiting };
    struct Follower;
    struct Followed {
        Keys keys;
        // The last value the stream gave, or until it gives one the value
        // kept from an earlier page.
        std::optional<nlohmann::json> last;
    };
    struct PendingWrite {
        Keys keys;
        std::string value;
        std::shared_ptr<BoundHandler<WriteHandler>> done;
        unsigned id = 0;        // names the write in its answer
        bool inFlight = false;  // sent, not answered yet
    };
    using TokenHandler = BoundHandler<std::function<void(std::string_view)>>;
    using MessageHandler = BoundHandler<std::function<void(const Message&)>>;

    std::string url(std::string_view path) const { return config_.baseUrl + std::string(path); }
    double backoff(int attempt);
    bool messagingWanted();
    void prune();

    // The stream.
    void scheduleOpen(double seconds);
    void openStream();
    void onStreamOpened(unsigned generation);
    void onStreamEvent(unsigned generation, std::string_view event, std::string_view data);
    void onStreamFailed(unsigned generation);
    void sendValue(const std::shared_ptr<Follower>& f, const nlohmann::json& value);

    std::string cacheKey(const std::string& path) const { return config_.storagePrefix + "last:" + path; }

    // The offline login's verifier. The password's hash is derived by the
    // transport, which may answer later: each calls its continuation once
    // the verifier is kept (or could not be made) or the check is done.
    struct Attempt;
    void rememberAccount(std::shared_ptr<Attempt> attempt, std::function<void()> then);
    void checkOffline(std::shared_ptr<Attempt> attempt, std::function<void(LoginResult)> done);

    // Writes.
    void pumpWrites();
    void onWriteAnswer(unsigned id, const HttpTransport::Response& r);
    void finishWrite(std::size_t index, std::string error);

    // Analytics.
    void scheduleFlush(double seconds);
    void flushEvents();

    HttpCloudConfig config_;
    std::unique_ptr<HttpTransport> transport_;
    // A token shared with every transport callback: they do nothing once the
    // client is gone.
    std::shared_ptr<HttpCloud*> self_;

    std::map<std::string, Followed> followed_;  // by path text
    std::vector<std::shared_ptr<Follower>> followers_;
    StreamState streamState_ = StreamState::Closed;
    unsigned streamGeneration_ = 0;
    std::string streamUrlOpen_;  // what the current stream follows
    int streamFailures_ = 0;
    int streamTimer_ = -1;
    bool outageReported_ = false;

    std::deque<PendingWrite> writes_;  // in the order they were made
    unsigned writeIds_ = 0;
    int writeFailures_ = 0;
    int writeTimer_ = -1;

    std::string session_;
    // Counts the verifiers begun: one derived after a later login began is
    // not kept over that login's.
    unsigned verifierGeneration_ = 0;
    // The page's session cookie (set by the login, HttpOnly: the page never
    // sees its value) was found good: writes go without a bearer token and
    // the browser sends the cookie along.
    bool cookieSession_ = false;

    bool collection_ = false;
    std::deque<nlohmann::json> events_;
    std::size_t eventsInFlight_ = 0;  // the first events_ entries, posted and not yet answered
    int eventFailures_ = 0;
    int flushTimer_ = -1;
    double flushDelay_ = 0;  // of the flush timer while it runs

    std::optional<std::string> token_;
    std::vector<std::shared_ptr<TokenHandler>> tokenHandlers_;
    std::vector<std::shared_ptr<MessageHandler>> messageHandlers_;
};

std::unique_ptr<HttpCloud> makeHttpCloud(HttpCloudConfig config, std::unique_ptr<HttpTransport> transport);
#ifdef __EMSCRIPTEN__
// The browser's transport: fetch, EventSource, setTimeout and localStorage.
// One per page: a second one while the first lives throws std::logic_error.
std::unique_ptr<HttpCloud> makeHttpCloud(HttpCloudConfig config);
#endif

}  // namespace asterism::cloud
