// The cloud clients the controllers call: the realtime database, the app
// dependency check, analytics, push messaging and the login check.
//
// Delivery contract (every backend keeps it):
//   - Every result and notice reaches the controller on the main thread,
//     between frames, through World::post (it runs at the start of the next
//     frame), never inside another controller's step. Controllers therefore
//     name the world they report to when they register.
//   - Calls that deliver later return a Subscription. The delivery happens
//     only while that handle is alive; destroying it (with the component that
//     keeps it) or reset() cancels it, so no result reaches a component that
//     is gone. Keep the handle in the component.
//   - Nothing here allocates per frame: registering, writing and checking
//     happen in a controller's first frame or in a control call-back; the
//     backends allocate when a change arrives, not when a frame runs.
//
// Two backends implement these interfaces: the in-process one for headless
// runs (cloud/local_cloud.hpp) and the one over HTTP and an event stream to
// `asterism serve` for the browser (cloud/http_cloud.hpp). The host owns the
// backend, which outlives every world that uses it.
//
// Store paths: a list of keys below the database root, written as text with
// '/' between keys ("Events/Event 1/EventDate"). A key is 1 to 768 bytes of
// UTF-8 with no control characters and none of . # $ [ ] /; a path has at
// most 32 keys. Leaves hold strings; inner nodes exist through the leaves
// below them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wire/store_keys.hpp"
#include "platform/world.hpp"

namespace asterism::cloud {

using store::keyFault;
using store::kMaxKeyBytes;
using store::kMaxPathKeys;

using Keys = std::vector<std::string>;

// What is wrong with a list of keys (the first fault, naming the key's
// position), or nullopt when every key is acceptable.
std::optional<std::string> keysFault(const Keys& keys);
// Splits "A/B/C" into keys and checks each; "" is the root. Returns what was
// wrong (naming the key's position), or nullopt and fills `keys`.
std::optional<std::string> parsePath(std::string_view path, Keys& keys);
// Keys joined by '/' ("" for the root).
std::string pathText(const Keys& keys);

// ---------------------------------------------------------------------------
// Delivery handles.

// What a backend and the handle in a controller share: the world to report to
// and whether the delivery is still wanted.
struct Delivery {
    explicit Delivery(World& w) : world(&w) {}
    virtual ~Delivery() = default;
    World* world;
    std::atomic<bool> wanted{true};
};

// Keeps a listener or a pending result wanted; see the delivery contract.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<Delivery> d) : delivery_(std::move(d)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            delivery_ = std::move(other.delivery_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (delivery_) delivery_->wanted = false;
        delivery_.reset();
    }
    bool active() const { return delivery_ && delivery_->wanted; }

private:
    std::shared_ptr<Delivery> delivery_;
};

// ---------------------------------------------------------------------------
// Realtime database.

// An immutable view of the value at one node, as it stood after a change.
// Copies and children share the value (child() does not allocate).
class Snapshot {
public:
    // An absent value.
    Snapshot() = default;
    // The value `value` at the node whose last key is `key`.
    Snapshot(std::string key, nlohmann::json value);

    // The node's own key ("" for the root or an absent child of nothing).
    std::string_view key() const { return key_; }
    bool exists() const { return node_ != nullptr && !node_->is_null(); }
    // The node at `path` ("A" or "A/B") below this one; absent when any key
    // on the way is missing or a leaf stands in the way.
    Snapshot child(std::string_view path) const;
    // The value in its export form: the stored JSON exactly as it stands
    // (strings for leaves, objects for inner nodes, null when absent); the
    // store keeps no metadata beside the values, so nothing is added.
    const nlohmann::json& exportValue() const;
    // The value turned into text: a string as it stands, an absent value as
    // "", anything else as compact JSON.
    std::string text() const;

private:
    struct Data {
        std::string key;
        nlohmann::json value;
    };
    std::shared_ptr<const Data> data_;
    const nlohmann::json* node_ = nullptr;
    std::string_view key_;
};

// A change notice: the snapshot after the change, or a database error instead.
struct ValueChange {
    Snapshot snapshot;
    std::string error;  // empty unless the database could not give the value
    bool failed() const { return !error.empty(); }
};

struct WriteResult {
    std::string error;  // empty when the write was applied
    bool ok() const { return error.empty(); }
};

using ValueHandler = std::function<void(const ValueChange&)>;
using WriteHandler = std::function<void(const WriteResult&)>;

class Database;

// A place in the database: the client plus a path. Cheap to copy; an
// unbound reference (default) names no database and does nothing.
class Reference {
public:
    Reference() = default;
    Reference(Database* db, Keys keys) : db_(db), keys_(std::move(keys)) {}

    bool valid() const { return db_ != nullptr; }
    Database* database() const { return db_; }
    const Keys& keys() const { return keys_; }
    std::string path() const { return pathText(keys_); }
    // The reference `path` ("A" or "A/B/C") below this one. The keys are
    // checked when the reference is used, and a bad one is reported there.
    Reference child(std::string_view path) const;
    Reference root() const { return Reference(db_, {}); }

    // Follows the value here: the handler gets the current value once the
    // listener is registered, and again after every change at, below or
    // above this node. Unbound: an inactive handle, nothing is delivered.
    Subscription addValueListener(World& world, ValueHandler handler) const;
    // Starts an asynchronous write of a string; its completion is not awaited.
    void setValueAsync(std::string value) const;
    // The same, with the outcome delivered to `done` on the main thread.
    Subscription setValueAsync(std::string value, World& world, WriteHandler done) const;

private:
    Database* db_ = nullptr;
    Keys keys_;
};

class Database {
public:
    virtual ~Database() = default;
    Reference rootReference() { return Reference(this, {}); }

    // What Reference calls. `keys` may hold faults; a backend reports them
    // through the handler (a failed ValueChange / WriteResult) and changes
    // nothing. `done` may be empty (nobody waits), and so may `world` then.
    virtual Subscription follow(World& world, const Keys& keys, ValueHandler handler) = 0;
    virtual Subscription write(const Keys& keys, std::string value, World* world, WriteHandler done) = 0;
};

// ---------------------------------------------------------------------------
// App dependency check.

enum class DependencyStatus { Available, Missing };

class AppCheck {
public:
    virtual ~AppCheck() = default;
    // Checks (and where it can, repairs) what the cloud services need on this
    // device; the status goes to `done` on the main thread.
    virtual Subscription checkAndFixDependencies(World& world, std::function<void(DependencyStatus)> done) = 0;
};

// ---------------------------------------------------------------------------
// Analytics.

class Analytics {
public:
    virtual ~Analytics() = default;
    // Collection on: events are queued and sent. Off: events are dropped, and
    // queued ones that were not sent yet are discarded.
    virtual void setAnalyticsCollectionEnabled(bool on) = 0;
    virtual bool analyticsCollectionEnabled() const = 0;
    // `name` 1 to 40 bytes; `params` a JSON object (or null). No personal data.
    virtual void logEvent(std::string_view name, const nlohmann::json& params = nullptr) = 0;
};

// ---------------------------------------------------------------------------
// Push messaging.

struct Message {
    std::string from;  // the sender, as text
    std::string text;
};

class Messaging {
public:
    virtual ~Messaging() = default;
    // The handler gets the registration token whenever the client obtains one
    // (also the current one, once, if the client already holds one).
    virtual Subscription onTokenReceived(World& world, std::function<void(std::string_view token)> handler) = 0;
    // The handler gets each message received.
    virtual Subscription onMessageReceived(World& world, std::function<void(const Message&)> handler) = 0;
};

// ---------------------------------------------------------------------------
// The login check.

enum class LoginResult {
    Accepted,     // both values match the accepted account; a session for writes is kept (when the check was made online)
    Refused,      // either value differs (the same answer whichever it was)
    Unavailable,  // the check could not be made (no account service reachable)
};

class Accounts {
public:
    virtual ~Accounts() = default;
    // Compares `name` and `password` exactly (same characters, case counts, no
    // trimming) with the one accepted account. The password is used for this
    // check only: never logged, stored or put in a URL. The result goes to
    // `done` on the main thread.
    virtual Subscription verify(std::string_view name, std::string_view password, World& world,
                                std::function<void(LoginResult)> done) = 0;
    // Whether a successful check left a session that authorises writes.
    virtual bool hasSession() const = 0;
    // A login kept from an earlier start of the app (the server's session
    // cookie, which outlives a reload): `done` gets whether it is still good,
    // on the main thread. A backend that keeps no logins across starts
    // returns an inactive handle and never calls `done`.
    virtual Subscription resume(World& world, std::function<void(bool kept)> done) {
        (void)world;
        (void)done;
        return {};
    }
    // Ends the session here and where it is kept; `done` runs on the main
    // thread once it is over, whatever the server answered.
    virtual Subscription logout(World& world, std::function<void()> done) = 0;
};

// ---------------------------------------------------------------------------
// Helpers for backends.

// A backend that is every client at once, as both backends are.
class Backend : public Database, public AppCheck, public Analytics, public Messaging, public Accounts {
public:
    // Points every cloud slot of `services` at this object.
    void plugInto(Services& services) {
        services.database = this;
        services.appCheck = this;
        services.analytics = this;
        services.messaging = this;
        services.accounts = this;
    }
};

// A handler bound to a world through a shared Delivery.
template <class Fn>
struct BoundHandler : Delivery {
    BoundHandler(World& w, Fn f) : Delivery(w), fn(std::move(f)) {}
    Fn fn;
};

// Posts `call(fn)` to the handler's world, to run only if still wanted then.
// `call` receives the handler's function and must own what it needs. A
// one-shot delivery (`once`) leaves the handle inactive once it has run.
// Backends call this on the main thread: a wanted handle means its component,
// and so its world, is alive.
template <class Fn, class Call>
void deliver(const std::shared_ptr<BoundHandler<Fn>>& h, Call call, bool once = false) {
    if (!h || !h->wanted) return;
    h->world->post([h, call = std::move(call), once]() mutable {
        if (!h->wanted) return;
        if (once) h->wanted = false;
        call(h->fn);
    });
}

}  // namespace asterism::cloud
