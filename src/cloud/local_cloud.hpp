// The in-process cloud for headless runs (skysim, unit tests): the realtime
// database as a JSON tree in memory, the dependency check with a settable
// answer, analytics that records what it would send, messaging that delivers
// what the test hands it, and the login check against one accepted account
// kept as the real setting keeps it (name, salt, PBKDF2-HMAC-SHA256 hash).
//
// Plugging it in (the host owns it; it must outlive every world using it):
//
//     cloud::LocalCloud cloud;
//     Services services;
//     cloud.plugInto(services);        // database, appCheck, analytics, messaging, accounts
//     Engine engine(appRegistry(), services, scenes);
//
// Link target: asterism_cloud_local (both builds; the account record and its
// hash are src/wire's).
//
// skysim's commands map onto it one to one:
//
//     db set PATH VALUE       cloud.set("Events/Event 3/EventDate3", "VALUE")
//     db delete PATH          cloud.remove(PATH)
//     db PATH      (query)    cloud.get(PATH): the JSON value, null when nothing is stored
//                             (a string for a leaf, an object for an inner node)
//     push token TEXT         cloud.deliverToken(TEXT)
//     push message SENDER     cloud.deliverMessage(SENDER)          (text optional)
//     analytics    (query)    cloud.analyticsCollectionEnabled()
//     account NAME PASSWORD   cloud.setAccount(NAME, PASSWORD)
//     appcheck ok|missing     cloud.setAppCheck(DependencyStatus::Available / ::Missing)
//
// PATH is keys joined by '/' with the same rules as the server's store; a bad
// path throws std::invalid_argument saying which key is wrong and why, and
// changes nothing. All of these take effect at once and run on the main
// thread between frames; what they cause reaches the controllers at the
// start of the next frame (World::post), as the real clients' results do.
//
// Differences from the server, on purpose: writes need no session (the tree
// belongs to this process alone, and scenarios that load scene 1 directly
// save without a login); the login check runs in the calling thread and its
// answer is posted, so scenarios are deterministic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloud.hpp"
#include "wire/account.hpp"

namespace asterism::cloud {

// The accepted account and its check, as the server keeps them.
using wire::AccountRecord;
using wire::kPasswordIterations;

struct AnalyticsEvent {
    std::string name;
    nlohmann::json params;
};

class LocalCloud final : public Backend {
public:
    LocalCloud();
    ~LocalCloud() override;
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    // ---- the database, as another device changes it ----
    void set(std::string_view path, std::string value);
    void remove(std::string_view path);
    nlohmann::json get(std::string_view path) const;
    // Sends a database error instead of a snapshot to every listener at or
    // below `path` (a read that failed, as a real client can report).
    void failListeners(std::string_view path, std::string error);
    // The whole tree.
    const nlohmann::json& tree() const { return tree_; }

    // ---- the dependency check ----
    void setAppCheck(DependencyStatus status) { appCheck_ = status; }
    int dependencyChecks() const { return checks_; }

    // ---- analytics (collection flag via Analytics) ----
    const std::vector<AnalyticsEvent>& analyticsEvents() const { return events_; }

    // ---- messaging ----
    // A new registration token, handed to every token listener.
    void deliverToken(std::string token);
    // A message; held until a message listener exists when none does yet.
    void deliverMessage(std::string from, std::string text = {});
    const std::optional<std::string>& token() const { return token_; }

    // ---- the accepted account ----
    void setAccount(std::string name, std::string_view password, std::uint32_t iterations = kPasswordIterations);
    const std::optional<AccountRecord>& account() const { return account_; }
    int loginChecks() const { return loginChecks_; }

    // ---- the interfaces ----
    Subscription follow(World& world, const Keys& keys, ValueHandler handler) override;
    Subscription write(const Keys& keys, std::string value, World* world, WriteHandler done) override;
    Subscription checkAndFixDependencies(World& world, std::function<void(DependencyStatus)> done) override;
    void setAnalyticsCollectionEnabled(bool on) override { collection_ = on; }
    bool analyticsCollectionEnabled() const override { return collection_; }
    void logEvent(std::string_view name, const nlohmann::json& params = nullptr) override;
    Subscription onTokenReceived(World& world, std::function<void(std::string_view)> handler) override;
    Subscription onMessageReceived(World& world, std::function<void(const Message&)> handler) override;
    Subscription verify(std::string_view name, std::string_view password, World& world,
                        std::function<void(LoginResult)> done) override;
    bool hasSession() const override { return session_; }
    Subscription logout(World& world, std::function<void()> done) override;

private:
    struct Follower;
    using TokenHandler = BoundHandler<std::function<void(std::string_view)>>;
    using MessageHandler = BoundHandler<std::function<void(const Message&)>>;

    static Keys keysOf(std::string_view path, const char* caller);
    const nlohmann::json* find(const Keys& keys) const;
    void put(const Keys& keys, std::string value);
    bool erase(const Keys& keys);
    void notify(const Keys& changed);
    void sendValue(const std::shared_ptr<Follower>& f);

    nlohmann::json tree_ = nlohmann::json::object();
    std::vector<std::shared_ptr<Follower>> followers_;
    DependencyStatus appCheck_ = DependencyStatus::Available;
    int checks_ = 0;
    bool collection_ = false;
    std::vector<AnalyticsEvent> events_;
    std::optional<std::string> token_;
    std::vector<std::shared_ptr<TokenHandler>> tokenHandlers_;
    std::vector<std::shared_ptr<MessageHandler>> messageHandlers_;
    std::vector<Message> heldMessages_;
    std::optional<AccountRecord> account_;
    int loginChecks_ = 0;
    bool session_ = false;
};

}  // namespace asterism::cloud
