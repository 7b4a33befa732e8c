#include "cloud/http_cloud.hpp"

#include <algorithm>
#include <cmath>

#include "wire/account.hpp"
#include "wire/encoding.hpp"
#include "wire/secrets.hpp"

namespace asterism::cloud {

namespace {

using wire::kMaxEventNameBytes;
using wire::percentEncode;

bool retryable(int status) { return status == 0 || status == 408 || status == 429 || status >= 500; }

// The server's {"error": "..."} text, or the status when the body says nothing.
std::string errorOf(const HttpTransport::Response& r) {
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_string()) return j["error"].get<std::string>();
    return "the server answered " + std::to_string(r.status);
}

using wire::wipe;

}  // namespace

// The name and password of a login attempt, kept until the server answers
// and the offline verifier is made or checked, and wiped when it goes.
struct HttpCloud::Attempt {
    std::string name, password;
    Attempt(std::string_view n, std::string_view p) : name(n), password(p) {}
    ~Attempt() { wipe(password); }
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
};

std::string HttpTransport::deriveHere(std::string_view password, std::string_view salt, std::uint32_t iterations,
                                      std::size_t length) {
    try {
        return wire::pbkdf2Sha256(password, salt, iterations, length);
    } catch (const std::exception&) {
        return {};
    }
}

void HttpTransport::deriveKey(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length,
                              std::function<void(std::string)> done) {
    done(deriveHere(password, salt, iterations, length));
}

namespace {

std::string encodedPath(const Keys& keys) {
    std::string out;
    for (const std::string& k : keys) {
        if (!out.empty()) out += '/';
        out += percentEncode(k);
    }
    return out;
}

}  // namespace

struct HttpCloud::Follower : BoundHandler<ValueHandler> {
    Follower(World& w, ValueHandler fn, std::string p) : BoundHandler(w, std::move(fn)), path(std::move(p)) {}
    std::string path;  // path text
};

HttpCloud::HttpCloud(HttpCloudConfig config, std::unique_ptr<HttpTransport> transport)
    : config_(std::move(config)), transport_(std::move(transport)), self_(std::make_shared<HttpCloud*>(this)) {
    if (!transport_) throw std::invalid_argument("HttpCloud::HttpCloud(): no transport");
    if (auto t = transport_->load(config_.storagePrefix + "messagingToken"); t && !t->empty()) token_ = *t;
}

HttpCloud::~HttpCloud() {
    *self_ = nullptr;
    transport_->closeStream();
    for (int t : {streamTimer_, writeTimer_, flushTimer_})
        if (t >= 0) transport_->cancelTimer(t);
}

double HttpCloud::backoff(int attempt) {
    double d = config_.retryMinSeconds * std::pow(2.0, std::max(0, attempt - 1));
    d = std::min(d, config_.retryMaxSeconds);
    return d * (0.8 + 0.4 * transport_->random());
}

bool HttpCloud::messagingWanted() {
    for (const auto& h : tokenHandlers_)
        if (h->wanted) return true;
    for (const auto& h : messageHandlers_)
        if (h->wanted) return true;
    return false;
}

void HttpCloud::prune() {
    std::erase_if(followers_, [](const auto& f) { return !f->wanted; });
    std::erase_if(tokenHandlers_, [](const auto& h) { return !h->wanted; });
    std::erase_if(messageHandlers_, [](const auto& h) { return !h->wanted; });
}

// ---- the stream ----

std::string HttpCloud::streamUrl() const {
    std::string q;
    for (const auto& [path, f] : followed_) {
        q += q.empty() ? '?' : '&';
        q += "follow=" + encodedPath(f.keys);
    }
    bool messaging = false;
    for (const auto& h : tokenHandlers_) messaging |= bool(h->wanted);
    for (const auto& h : messageHandlers_) messaging |= bool(h->wanted);
    if (messaging) {
        q += q.empty() ? '?' : '&';
        q += "token=" + (token_ ? percentEncode(*token_) : std::string());
    }
    return q.empty() ? std::string() : url("/stream") + q;
}

void HttpCloud::scheduleOpen(double seconds) {
    if (streamTimer_ >= 0) transport_->cancelTimer(streamTimer_);
    std::weak_ptr<HttpCloud*> self = self_;
    streamTimer_ = transport_->startTimer(seconds, [self] {
        if (auto s = self.lock(); s && *s) {
            (*s)->streamTimer_ = -1;
            (*s)->openStream();
        }
    });
    if (streamState_ != StreamState::Open) streamState_ = StreamState::Waiting;
}

void HttpCloud::openStream() {
    prune();
    // Paths nobody follows any longer leave the stream when it is opened again.
    for (auto it = followed_.begin(); it != followed_.end();) {
        bool used = std::any_of(followers_.begin(), followers_.end(), [&](const auto& f) { return f->path == it->first; });
        it = used ? std::next(it) : followed_.erase(it);
    }
    const std::string address = streamUrl();
    if (address.empty()) {
        transport_->closeStream();
        streamState_ = StreamState::Closed;
        streamUrlOpen_.clear();
        return;
    }
    if (streamState_ == StreamState::Open && address == streamUrlOpen_) return;
    const unsigned generation = ++streamGeneration_;
    streamState_ = StreamState::Opening;
    streamUrlOpen_ = address;
    std::weak_ptr<HttpCloud*> self = self_;
    HttpTransport::StreamHandlers h;
    h.opened = [self, generation] {
        if (auto s = self.lock(); s && *s) (*s)->onStreamOpened(generation);
    };
    h.event = [self, generation](std::string_view event, std::string_view data) {
        if (auto s = self.lock(); s && *s) (*s)->onStreamEvent(generation, event, data);
    };
    h.failed = [self, generation] {
        if (auto s = self.lock(); s && *s) (*s)->onStreamFailed(generation);
    };
    transport_->openStream(address, std::move(h));
}

void HttpCloud::onStreamOpened(unsigned generation) {
    if (generation != streamGeneration_) return;
    streamState_ = StreamState::Open;
    streamFailures_ = 0;
    outageReported_ = false;
    // The connection is back: whatever waits to be sent goes now.
    if (writeTimer_ >= 0) {
        transport_->cancelTimer(writeTimer_);
        writeTimer_ = -1;
    }
    pumpWrites();
    if (!events_.empty() && eventsInFlight_ == 0) scheduleFlush(0);
}

void HttpCloud::sendValue(const std::shared_ptr<Follower>& f, const nlohmann::json& value) {
    auto it = followed_.find(f->path);
    std::string key = it == followed_.end() || it->second.keys.empty() ? std::string() : it->second.keys.back();
    ValueChange change{Snapshot(std::move(key), value), {}};
    deliver(std::static_pointer_cast<BoundHandler<ValueHandler>>(f),
            [change = std::move(change)](ValueHandler& fn) { fn(change); });
}

void HttpCloud::onStreamEvent(unsigned generation, std::string_view event, std::string_view data) {
    if (generation != streamGeneration_) return;
    auto j = nlohmann::json::parse(data, nullptr, false);
    if (!j.is_object()) return;  // not ours to understand; the stream goes on
    if (event == "value") {
        if (!j.contains("path") || !j["path"].is_string()) return;
        const std::string path = j["path"].get<std::string>();
        auto it = followed_.find(path);
        if (it == followed_.end()) return;
        it->second.last = j.contains("value") ? j["value"] : nlohmann::json();
        transport_->store(cacheKey(path), it->second.last->dump());
        prune();
        for (const auto& f : followers_)
            if (f->path == path) sendValue(f, *it->second.last);
    } else if (event == "token") {
        if (!j.contains("token") || !j["token"].is_string()) return;
        std::string token = j["token"].get<std::string>();
        if (token.empty() || (token_ && *token_ == token)) return;  // the one the client already holds
        token_ = token;
        transport_->store(config_.storagePrefix + "messagingToken", token);
        // The stream goes on with the new token; a later reconnection names it.
        streamUrlOpen_ = streamUrl();
        prune();
        for (const auto& h : tokenHandlers_) deliver(h, [token](auto& fn) { fn(token); });
    } else if (event == "message") {
        Message m;
        if (j.contains("from") && j["from"].is_string()) m.from = j["from"].get<std::string>();
        if (j.contains("text") && j["text"].is_string()) m.text = j["text"].get<std::string>();
        prune();
        for (const auto& h : messageHandlers_) deliver(h, [m](auto& fn) { fn(m); });
    }
}

void HttpCloud::onStreamFailed(unsigned generation) {
    if (generation != streamGeneration_) return;
    transport_->closeStream();
    streamState_ = StreamState::Waiting;
    ++streamFailures_;
    if (!outageReported_) {
        // Once per outage, so the listeners can say the list may be stale;
        // they keep what they show.
        outageReported_ = true;
        prune();
        for (const auto& f : followers_) {
            ValueChange change{Snapshot(), "the connection to the server is lost; trying again"};
            deliver(std::static_pointer_cast<BoundHandler<ValueHandler>>(f),
                    [change = std::move(change)](ValueHandler& fn) { fn(change); });
        }
    }
    scheduleOpen(backoff(streamFailures_));
}

Subscription HttpCloud::follow(World& world, const Keys& keys, ValueHandler handler) {
    auto f = std::make_shared<Follower>(world, std::move(handler), pathText(keys));
    auto fail = [&](std::string error) {
        ValueChange change{Snapshot(), "Database::follow(): " + error};
        deliver(
            std::static_pointer_cast<BoundHandler<ValueHandler>>(f),
            [change = std::move(change)](ValueHandler& fn) { fn(change); }, true);
        return Subscription(f);
    };
    if (auto fault = keysFault(keys)) return fail(*fault);
    prune();
    auto it = followed_.find(f->path);
    if (it == followed_.end()) {
        if (followed_.size() >= kMaxFollows) return fail("a page follows at most " + std::to_string(kMaxFollows) + " paths");
        std::optional<nlohmann::json> kept;
        if (auto text = transport_->load(cacheKey(f->path))) {
            auto j = nlohmann::json::parse(*text, nullptr, false);
            if (!j.is_discarded()) kept = std::move(j);
        }
        followed_.emplace(f->path, Followed{keys, kept});
        followers_.push_back(f);
        // What the page last received, until the stream says otherwise.
        if (kept) sendValue(f, *kept);
        // Several listeners registered in one frame share one new stream.
        scheduleOpen(0);
    } else {
        followers_.push_back(f);
        if (it->second.last) sendValue(f, *it->second.last);
    }
    return Subscription(f);
}

// ---- writes ----

Subscription HttpCloud::write(const Keys& keys, std::string value, World* world, WriteHandler done) {
    std::shared_ptr<BoundHandler<WriteHandler>> h;
    if (world && done) h = std::make_shared<BoundHandler<WriteHandler>>(*world, std::move(done));
    std::string fault;
    if (auto f = keysFault(keys)) fault = *f;
    else if (keys.empty()) fault = "the root cannot be written; name at least one key";
    else if (value.size() > kMaxValueBytes)
        fault = "a value is at most " + std::to_string(kMaxValueBytes) + " bytes; this one has " + std::to_string(value.size());
    if (!fault.empty()) {
        if (h)
            deliver(
                h, [r = WriteResult{"Database::write(): " + fault}](WriteHandler& fn) { fn(r); }, true);
        return Subscription(h);
    }
    writes_.push_back(PendingWrite{keys, std::move(value), h, ++writeIds_, false});
    pumpWrites();
    return Subscription(h);
}

namespace {

// Whether one path lies at or below the other: a write to either changes
// what the other holds, so their order matters.
bool overlap(const Keys& a, const Keys& b) {
    const std::size_t n = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin());
}

}  // namespace

void HttpCloud::pumpWrites() {
    if (writeTimer_ >= 0) return;
    for (std::size_t i = 0; i < writes_.size();) {
        PendingWrite& w = writes_[i];
        if (w.inFlight) {
            ++i;
            continue;
        }
        if (!hasSession()) {
            finishWrite(i, "Database::write(): writing needs a login first");
            continue;
        }
        // A write waits for every earlier one to a path it overlaps, so the
        // server applies writes to one place in the order they were made;
        // writes to other places go out beside it.
        bool waits = false;
        for (std::size_t j = 0; j < i && !waits; ++j) waits = overlap(writes_[j].keys, w.keys);
        if (!waits) {
            w.inFlight = true;
            std::weak_ptr<HttpCloud*> self = self_;
            transport_->request("PUT", url("/db/" + encodedPath(w.keys)), nlohmann::json(w.value).dump(),
                                session_.empty() ? std::string() : "Bearer " + session_,
                                [self, id = w.id](HttpTransport::Response r) {
                                    if (auto s = self.lock(); s && *s) (*s)->onWriteAnswer(id, r);
                                });
        }
        ++i;
    }
}

void HttpCloud::finishWrite(std::size_t index, std::string error) {
    PendingWrite w = std::move(writes_[index]);
    writes_.erase(writes_.begin() + std::ptrdiff_t(index));
    if (w.done)
        deliver(
            w.done, [r = WriteResult{std::move(error)}](WriteHandler& fn) { fn(r); }, true);
}

void HttpCloud::onWriteAnswer(unsigned id, const HttpTransport::Response& r) {
    auto it = std::find_if(writes_.begin(), writes_.end(), [id](const PendingWrite& w) { return w.id == id; });
    if (it == writes_.end()) return;
    it->inFlight = false;
    const auto index = std::size_t(it - writes_.begin());
    if (r.status == 200) {
        writeFailures_ = 0;
        finishWrite(index, {});
    } else if (retryable(r.status)) {
        // Kept in its place in the queue, so the order of writes holds; one
        // back-off holds every write that is not out yet.
        if (writeTimer_ < 0) {
            // Counted once for the writes that failed together.
            ++writeFailures_;
            std::weak_ptr<HttpCloud*> self = self_;
            writeTimer_ = transport_->startTimer(backoff(writeFailures_), [self] {
                if (auto s = self.lock(); s && *s) {
                    (*s)->writeTimer_ = -1;
                    (*s)->pumpWrites();
                }
            });
        }
        return;
    } else {
        if (r.status == 401) {  // expired or revoked: writes need a new login
            session_.clear();
            cookieSession_ = false;
        }
        finishWrite(index, "Database::write(): the server refused the write: " + errorOf(r));
    }
    pumpWrites();
}

// ---- the dependency check ----

Subscription HttpCloud::checkAndFixDependencies(World& world, std::function<void(DependencyStatus)> done) {
    auto h = std::make_shared<BoundHandler<std::function<void(DependencyStatus)>>>(world, std::move(done));
    std::weak_ptr<BoundHandler<std::function<void(DependencyStatus)>>> weak = h;
    transport_->request("GET", url("/healthz"), {}, {}, [weak](HttpTransport::Response r) {
        auto status = r.status == 200 && r.body == "ok" ? DependencyStatus::Available : DependencyStatus::Missing;
        if (auto hh = weak.lock())
            deliver(
                hh, [status](auto& fn) { fn(status); }, true);
    });
    return Subscription(h);
}

// ---- analytics ----

void HttpCloud::setAnalyticsCollectionEnabled(bool on) {
    collection_ = on;
    if (on) return;
    events_.clear();
    eventsInFlight_ = 0;  // the answer to a batch in flight finds nothing to drop
    if (flushTimer_ >= 0) {
        transport_->cancelTimer(flushTimer_);
        flushTimer_ = -1;
    }
}

void HttpCloud::logEvent(std::string_view name, const nlohmann::json& params) {
    if (!collection_ || name.empty() || name.size() > kMaxEventNameBytes) return;
    if (!params.is_null() && !params.is_object()) return;
    nlohmann::json e = {{"name", std::string(name)}, {"params", params.is_null() ? nlohmann::json::object() : params}};
    if (e.dump().size() > kMaxBatchBytes - 32) return;  // could never be sent
    if (events_.size() >= kMaxQueuedEvents && events_.size() > eventsInFlight_)
        events_.erase(events_.begin() + long(eventsInFlight_));
    events_.push_back(std::move(e));
    if (eventsInFlight_ > 0) return;  // the answer to the batch in flight sends the rest
    // A full batch goes at once; fewer events wait a little for company.
    if (events_.size() >= kMaxBatchEvents) {
        if (flushTimer_ < 0 || flushDelay_ > 0) scheduleFlush(0);
    } else if (flushTimer_ < 0) {
        scheduleFlush(config_.analyticsFlushSeconds);
    }
}

void HttpCloud::scheduleFlush(double seconds) {
    if (flushTimer_ >= 0) transport_->cancelTimer(flushTimer_);
    flushDelay_ = seconds;
    std::weak_ptr<HttpCloud*> self = self_;
    flushTimer_ = transport_->startTimer(seconds, [self] {
        if (auto s = self.lock(); s && *s) {
            (*s)->flushTimer_ = -1;
            (*s)->flushEvents();
        }
    });
}

void HttpCloud::flushEvents() {
    if (!collection_ || events_.empty() || eventsInFlight_ > 0) return;
    nlohmann::json batch = nlohmann::json::array();
    std::size_t bytes = 16;  // {"events":[]}
    std::size_t n = 0;
    for (; n < events_.size() && n < kMaxBatchEvents; ++n) {
        std::size_t size = events_[n].dump().size() + 1;
        if (bytes + size > kMaxBatchBytes) break;
        bytes += size;
        batch.push_back(events_[n]);
    }
    eventsInFlight_ = n;
    std::weak_ptr<HttpCloud*> self = self_;
    transport_->request("POST", url("/analytics"), nlohmann::json{{"events", std::move(batch)}}.dump(), {},
                        [self](HttpTransport::Response r) {
                            auto s = self.lock();
                            if (!s || !*s) return;
                            HttpCloud& c = **s;
                            const std::size_t sent = c.eventsInFlight_;
                            c.eventsInFlight_ = 0;
                            if (retryable(r.status)) {
                                ++c.eventFailures_;
                                c.scheduleFlush(c.backoff(c.eventFailures_));
                                return;
                            }
                            // Sent, or refused for what they are: either way they go.
                            c.eventFailures_ = 0;
                            c.events_.erase(c.events_.begin(), c.events_.begin() + long(std::min(sent, c.events_.size())));
                            if (!c.events_.empty()) c.scheduleFlush(0);
                        });
}

// ---- messaging ----

Subscription HttpCloud::onTokenReceived(World& world, std::function<void(std::string_view)> handler) {
    auto h = std::make_shared<TokenHandler>(world, std::move(handler));
    const bool wasWanted = messagingWanted();
    tokenHandlers_.push_back(h);
    if (token_) deliver(h, [t = *token_](auto& fn) { fn(t); });
    if (!wasWanted) scheduleOpen(0);
    return Subscription(h);
}

Subscription HttpCloud::onMessageReceived(World& world, std::function<void(const Message&)> handler) {
    auto h = std::make_shared<MessageHandler>(world, std::move(handler));
    const bool wasWanted = messagingWanted();
    messageHandlers_.push_back(h);
    if (!wasWanted) scheduleOpen(0);
    return Subscription(h);
}

// ---- the login check ----

Subscription HttpCloud::verify(std::string_view name, std::string_view password, World& world,
                               std::function<void(LoginResult)> done) {
    auto h = std::make_shared<BoundHandler<std::function<void(LoginResult)>>>(world, std::move(done));
    std::string body = nlohmann::json{{"name", std::string(name)}, {"password", std::string(password)}}.dump();
    std::weak_ptr<HttpCloud*> self = self_;
    std::weak_ptr<BoundHandler<std::function<void(LoginResult)>>> weak = h;
    auto attempt = std::make_shared<Attempt>(name, password);
    transport_->request("POST", url("/login"), body, {}, [self, weak, attempt](HttpTransport::Response r) mutable {
        auto s = self.lock();
        HttpCloud* cloud = s ? *s : nullptr;
        auto finish = [weak](LoginResult result) {
            if (auto hh = weak.lock())
                deliver(
                    hh, [result](auto& fn) { fn(result); }, true);
        };
        std::string session;
        if (r.status == 200) {
            auto j = nlohmann::json::parse(r.body, nullptr, false);
            if (j.is_object() && j.contains("session") && j["session"].is_string()) session = j["session"].get<std::string>();
            wipe(r.body);
            if (session.empty()) return finish(LoginResult::Unavailable);
            if (!cloud) return finish(LoginResult::Accepted);
            cloud->session_ = std::move(session);
            // The acceptance is told once the verifier is kept, so that a
            // page closed right after a login can still log in offline.
            return cloud->rememberAccount(std::move(attempt), [finish] { finish(LoginResult::Accepted); });
        }
        wipe(r.body);
        if (r.status == 401) return finish(LoginResult::Refused);
        // No answer at all: the server is out of reach, not refusing.
        if (r.status == 0 && cloud) return cloud->checkOffline(std::move(attempt), finish);
        finish(LoginResult::Unavailable);
    });
    wipe(body);
    return Subscription(h);
}

Subscription HttpCloud::resume(World& world, std::function<void(bool)> done) {
    auto h = std::make_shared<BoundHandler<std::function<void(bool)>>>(world, std::move(done));
    std::weak_ptr<HttpCloud*> self = self_;
    std::weak_ptr<BoundHandler<std::function<void(bool)>>> weak = h;
    transport_->request("GET", url("/session"), {}, {}, [self, weak](HttpTransport::Response r) {
        // Only a plain yes counts; no answer (offline) leaves the login to
        // the login screen, where the offline check can still admit it.
        const bool kept = r.status == 204;
        if (auto s = self.lock(); s && *s) (*s)->cookieSession_ = kept;
        if (auto hh = weak.lock())
            deliver(
                hh, [kept](auto& fn) { fn(kept); }, true);
    });
    return Subscription(h);
}

Subscription HttpCloud::logout(World& world, std::function<void()> done) {
    auto h = std::make_shared<BoundHandler<std::function<void()>>>(world, std::move(done));
    std::weak_ptr<BoundHandler<std::function<void()>>> weak = h;
    const std::string authorization = session_.empty() ? std::string() : "Bearer " + session_;
    // Over here at once: nothing more is written under this login, whatever
    // the server says.
    session_.clear();
    cookieSession_ = false;
    transport_->request("POST", url("/logout"), {}, authorization, [weak](HttpTransport::Response) {
        if (auto hh = weak.lock())
            deliver(
                hh, [](auto& fn) { fn(); }, true);
    });
    return Subscription(h);
}

void HttpCloud::rememberAccount(std::shared_ptr<Attempt> attempt, std::function<void()> then) {
    std::string salt = transport_->randomBytes(kSaltBytes);
    // Without a strong salt no verifier is made; the one kept before stays.
    if (salt.size() != kSaltBytes) return then();
    const unsigned generation = ++verifierGeneration_;
    std::weak_ptr<HttpCloud*> self = self_;
    transport_->deriveKey(attempt->password, salt, kOfflineLoginIterations, wire::kHashBytes,
                          [self, attempt, salt, generation, then = std::move(then)](std::string hash) {
                              auto s = self.lock();
                              HttpCloud* cloud = s ? *s : nullptr;
                              if (cloud && hash.size() == wire::kHashBytes && generation == cloud->verifierGeneration_) {
                                  const wire::AccountRecord verifier{attempt->name, salt, hash, kOfflineLoginIterations};
                                  cloud->transport_->store(cloud->config_.storagePrefix + "account", verifier.toJson().dump());
                              }
                              then();
                          });
}

void HttpCloud::checkOffline(std::shared_ptr<Attempt> attempt, std::function<void(LoginResult)> done) {
    const auto text = transport_->load(config_.storagePrefix + "account");
    if (!text) return done(LoginResult::Unavailable);  // nobody has logged in on this install
    wire::AccountRecord verifier;
    try {
        verifier = wire::AccountRecord::fromJson(nlohmann::json::parse(*text));
    } catch (const std::exception&) {
        return done(LoginResult::Unavailable);  // not a verifier this client wrote
    }
    if (verifier.salt.size() != kSaltBytes || verifier.iterations < kOfflineLoginIterations ||
        verifier.iterations > kMaxOfflineLoginIterations)
        return done(LoginResult::Unavailable);
    const std::string salt = verifier.salt;
    const std::uint32_t iterations = verifier.iterations;
    transport_->deriveKey(attempt->password, salt, iterations, wire::kHashBytes,
                          [verifier = std::move(verifier), attempt, done = std::move(done)](std::string derived) {
                              LoginResult result = LoginResult::Unavailable;
                              if (derived.size() == wire::kHashBytes)
                                  result = verifier.matches(attempt->name, derived) ? LoginResult::Accepted
                                                                                    : LoginResult::Refused;
                              wipe(derived);
                              done(result);
                          });
}

std::unique_ptr<HttpCloud> makeHttpCloud(HttpCloudConfig config, std::unique_ptr<HttpTransport> transport) {
    return std::make_unique<HttpCloud>(std::move(config), std::move(transport));
}

}  // namespace asterism::cloud
