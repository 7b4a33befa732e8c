/*
 * Plays the cloud services inside the process: one JSON tree is the database, and members hold the
 * account, token, messages and events. A change enters through set, remove or write, alters the
 * tree in put or erase, and notify then sends the followers it concerns a copy of their own value.
 * Results leave through deliver, with true as its last argument for handlers that are called once
 * and without it for those that stay registered. Methods taking a path as text throw on a bad one,
 * while follow and write report the fault to their handler.
 */
#include "cloud/local_cloud.hpp"

#include "wire/limits.hpp"

#include <algorithm>
#include <stdexcept>

namespace asterism::cloud {

namespace {

using wire::kMaxEventNameBytes;
// Messages that arrive before anyone listens are held, up to this many (the
// oldest go first), as a push service holds them for a device.
constexpr std::size_t kMaxHeldMessages = 100;

// True for equal paths too, and an empty prefix matches everything. The size test must come first,
// because std::equal reads as many keys from `whole` as `prefix` has.
bool startsWith(const Keys& whole, const Keys& prefix) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

}  // namespace

// ---- LocalCloud ----

struct LocalCloud::Follower : BoundHandler<ValueHandler> {
    Follower(World& w, ValueHandler fn, Keys k) : BoundHandler(w, std::move(fn)), keys(std::move(k)) {}
    Keys keys;
};

LocalCloud::LocalCloud() = default;
LocalCloud::~LocalCloud() = default;

// `caller` only names the public method in the exception, so the message points at the call that
// passed the bad path.
Keys LocalCloud::keysOf(std::string_view path, const char* caller) {
    Keys keys;
    if (auto fault = parsePath(path, keys)) throw std::invalid_argument(std::string("LocalCloud::") + caller + "(): " + *fault);
    return keys;
}

// No keys gives the whole tree; a missing key, or a leaf where an inner node is needed, gives
// nullptr. The pointer leads into tree_, so use it before the next put or erase.
const nlohmann::json* LocalCloud::find(const Keys& keys) const {
    const nlohmann::json* node = &tree_;
    for (const std::string& k : keys) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(k);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

// `keys` must not be empty, since the last one names the leaf; set and write refuse the root
// first. With "1" stored at key a, putting "2" at a, b turns a into an object holding only b.
void LocalCloud::put(const Keys& keys, std::string value) {
    // Replaces whatever stands at or below the path, and a leaf above it.
    nlohmann::json* node = &tree_;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        nlohmann::json& next = (*node)[keys[i]];
        if (!next.is_object()) next = nlohmann::json::object();
        node = &next;
    }
    (*node)[keys.back()] = std::move(value);
}

bool LocalCloud::erase(const Keys& keys) {
    // Walk down keeping the chain, so inner nodes left without leaves go too.
    std::vector<nlohmann::json*> chain{&tree_};
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        nlohmann::json* node = chain.back();
        if (!node->is_object()) return false;
        auto it = node->find(keys[i]);
        if (it == node->end()) return false;
        chain.push_back(&*it);
    }
    if (!chain.back()->is_object() || chain.back()->erase(keys.back()) == 0) return false;
    // chain[i] is the node reached through keys[i - 1]. After erasing the only leaf at Events,
    // Event 1, EventDate, i = 2 removes the empty "Event 1" and i = 1 removes "Events". The loop
    // stops at the first node that still has children, and the root itself stays.
    for (std::size_t i = chain.size() - 1; i > 0 && chain[i]->empty(); --i) chain[i - 1]->erase(keys[i - 1]);
    return true;
}

void LocalCloud::sendValue(const std::shared_ptr<Follower>& f) {
    const nlohmann::json* node = find(f->keys);
    // A path with nothing stored is still reported, with a null value. The value is copied out of
    // the tree now, so a later put cannot alter a change already handed to deliver.
    ValueChange change{Snapshot(f->keys.empty() ? std::string() : f->keys.back(), node ? *node : nullptr), {}};
    deliver(std::static_pointer_cast<BoundHandler<ValueHandler>>(f),
            [change = std::move(change)](ValueHandler& fn) { fn(change); });
}

// For a change at Events, Event 1, followers of "Events" and of Events, Event 1, EventDate are
// both told, each with the value at its own path; one at Events, Event 2 is not.
void LocalCloud::notify(const Keys& changed) {
    std::erase_if(followers_, [](const std::shared_ptr<Follower>& f) { return !f->wanted; });
    // A change concerns a follower when one path lies at or above the other.
    for (const auto& f : followers_)
        if (startsWith(changed, f->keys) || startsWith(f->keys, changed)) sendValue(f);
}

void LocalCloud::set(std::string_view path, std::string value) {
    Keys keys = keysOf(path, "set");
    if (keys.empty()) throw std::invalid_argument("LocalCloud::set(): the root cannot be written; name at least one key");
    put(keys, std::move(value));
    notify(keys);
}

void LocalCloud::remove(std::string_view path) {
    Keys keys = keysOf(path, "remove");
    if (keys.empty()) throw std::invalid_argument("LocalCloud::remove(): the root cannot be removed; name at least one key");
    // Removing what is not there notifies nobody. Parents pruned by erase need no notice of their
    // own, because their followers lie above this path and are reached anyway.
    if (erase(keys)) notify(keys);
}

nlohmann::json LocalCloud::get(std::string_view path) const {
    const nlohmann::json* node = find(keysOf(path, "get"));
    return node ? *node : nlohmann::json();
}

void LocalCloud::failListeners(std::string_view path, std::string error) {
    Keys keys = keysOf(path, "failListeners");
    for (const auto& f : followers_) {
        // Reaches followers at or below the path, not those above it. The tree is untouched, and
        // the followers stay registered for later changes.
        if (!startsWith(f->keys, keys)) continue;
        ValueChange change{Snapshot(), error};
        deliver(std::static_pointer_cast<BoundHandler<ValueHandler>>(f),
                [change = std::move(change)](ValueHandler& fn) { fn(change); });
    }
}

Subscription LocalCloud::follow(World& world, const Keys& keys, ValueHandler handler) {
    auto f = std::make_shared<Follower>(world, std::move(handler), keys);
    if (auto fault = keysFault(keys)) {
        // A listener on a path no store accepts hears why, once, and nothing more.
        ValueChange change{Snapshot(), "Database::follow(): " + *fault};
        deliver(
            std::static_pointer_cast<BoundHandler<ValueHandler>>(f),
            [change = std::move(change)](ValueHandler& fn) { fn(change); }, true);
        return Subscription(f);
    }
    std::erase_if(followers_, [](const std::shared_ptr<Follower>& x) { return !x->wanted; });
    followers_.push_back(f);
    sendValue(f);  // the current value, once registered
    return Subscription(f);
}

Subscription LocalCloud::write(const Keys& keys, std::string value, World* world, WriteHandler done) {
    std::shared_ptr<BoundHandler<WriteHandler>> h;
    // Without a world or a handler there is nobody to answer: the write still happens, but a
    // refused path then goes unreported and the returned Subscription has no handler behind it.
    if (world && done) h = std::make_shared<BoundHandler<WriteHandler>>(*world, std::move(done));
    WriteResult result;
    if (auto fault = keysFault(keys)) {
        result.error = "Database::write(): " + *fault;
    } else if (keys.empty()) {
        result.error = "Database::write(): the root cannot be written; name at least one key";
    } else {
        put(keys, std::move(value));
        notify(keys);
    }
    if (h)
        deliver(
            h, [result = std::move(result)](WriteHandler& fn) { fn(result); }, true);
    return Subscription(h);
}

Subscription LocalCloud::checkAndFixDependencies(World& world, std::function<void(DependencyStatus)> done) {
    ++checks_;
    auto h = std::make_shared<BoundHandler<std::function<void(DependencyStatus)>>>(world, std::move(done));
    deliver(
        h, [status = appCheck_](auto& fn) { fn(status); }, true);
    return Subscription(h);
}

void LocalCloud::logEvent(std::string_view name, const nlohmann::json& params) {
    if (!collection_) return;
    // Events that break these rules are dropped without a word to the caller, as are those logged
    // while collection is off. Missing parameters are recorded as an empty object.
    if (name.empty() || name.size() > kMaxEventNameBytes) return;
    if (!params.is_null() && !params.is_object()) return;
    events_.push_back({std::string(name), params.is_null() ? nlohmann::json::object() : params});
}

void LocalCloud::deliverToken(std::string token) {
    token_ = std::move(token);
    std::erase_if(tokenHandlers_, [](const auto& h) { return !h->wanted; });
    for (const auto& h : tokenHandlers_) deliver(h, [t = *token_](auto& fn) { fn(t); });
}

void LocalCloud::deliverMessage(std::string from, std::string text) {
    // Has to precede the empty() test: a handler no longer wanted would otherwise count as a
    // listener, and the message would not be held.
    std::erase_if(messageHandlers_, [](const auto& h) { return !h->wanted; });
    Message m{std::move(from), std::move(text)};
    if (messageHandlers_.empty()) {
        if (heldMessages_.size() == kMaxHeldMessages) heldMessages_.erase(heldMessages_.begin());
        heldMessages_.push_back(std::move(m));
        return;
    }
    for (const auto& h : messageHandlers_) deliver(h, [m](auto& fn) { fn(m); });
}

Subscription LocalCloud::onTokenReceived(World& world, std::function<void(std::string_view)> handler) {
    auto h = std::make_shared<TokenHandler>(world, std::move(handler));
    tokenHandlers_.push_back(h);
    // The token is kept, so each later listener gets the latest one at once, unlike held messages,
    // which go to one listener.
    if (token_) deliver(h, [t = *token_](auto& fn) { fn(t); });
    return Subscription(h);
}

Subscription LocalCloud::onMessageReceived(World& world, std::function<void(const Message&)> handler) {
    auto h = std::make_shared<MessageHandler>(world, std::move(handler));
    std::erase_if(messageHandlers_, [](const auto& x) { return !x->wanted; });
    messageHandlers_.push_back(h);
    // The first listener to register takes all held messages, oldest first; they are moved out and
    // the list is cleared, so a second listener gets only new ones.
    for (Message& m : heldMessages_) deliver(h, [m = std::move(m)](auto& fn) { fn(m); });
    heldMessages_.clear();
    return Subscription(h);
}

void LocalCloud::setAccount(std::string name, std::string_view password, std::uint32_t iterations) {
    account_ = AccountRecord::create(std::move(name), password, iterations);
}

Subscription LocalCloud::verify(std::string_view name, std::string_view password, World& world,
                                std::function<void(LoginResult)> done) {
    ++loginChecks_;
    auto h = std::make_shared<BoundHandler<std::function<void(LoginResult)>>>(world, std::move(done));
    // No account configured: nobody is accepted.
    const bool ok = account_ && account_->accepts(name, password);
    // A refused login leaves an earlier session as it was; only logout ends it here.
    if (ok) session_ = true;
    deliver(
        h, [r = ok ? LoginResult::Accepted : LoginResult::Refused](auto& fn) { fn(r); }, true);
    return Subscription(h);
}

Subscription LocalCloud::logout(World& world, std::function<void()> done) {
    session_ = false;
    auto h = std::make_shared<BoundHandler<std::function<void()>>>(world, std::move(done));
    deliver(
        h, [](auto& fn) { fn(); }, true);
    return Subscription(h);
}

}  // namespace asterism::cloud
