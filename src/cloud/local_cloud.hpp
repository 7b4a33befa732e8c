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
// Link target: asterism_cloud_local (native builds only; it brings OpenSSL).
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

namespace asterism::cloud {

// Iterations of PBKDF2-HMAC-SHA256 for new account hashes, as the server
// uses; stored with each hash.
inline constexpr std::uint32_t kPasswordIterations = 600000;

// The accepted account as its setting holds it: never the password itself.
struct AccountRecord {
    std::string name;
    std::string salt;  // raw bytes
    std::string hash;  // raw bytes, 32
    std::uint32_t iterations = 0;

    // A record for `name`/`password` with a fresh random 16-byte salt.
    static AccountRecord create(std::string name, std::string_view password,
                                std::uint32_t iterations = kPasswordIterations);
    // The setting's form: {"name", "salt" (hex), "hash" (hex), "iterations"}.
    nlohmann::json toJson() const;
    // Throws std::invalid_argument naming the field that is missing or wrong.
    static AccountRecord fromJson(const nlohmann::json& j);
    // Exact comparison of both values, in time independent of which differs
    // or where: the password is always hashed and the name compared as a
    // digest, both compared in constant time.
    bool accepts(std::string_view name, std::string_view password) const;
};

// The account hash's primitives: natively OpenSSL's (local_cloud_openssl.cpp),
// in the browser the portable ones of cloud/pbkdf2.hpp
// (local_cloud_portable.cpp).
//
// PBKDF2-HMAC-SHA256 (raw bytes of `length`); throws std::runtime_error when
// the library fails, std::invalid_argument for zero iterations.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                         std::size_t length = 32);
// Same bytes, in time independent of where they differ (lengths may leak).
bool equalConstantTime(std::string_view a, std::string_view b);
// The raw SHA-256 digest of `data`.
std::string sha256Bytes(std::string_view data);
// `n` bytes from the system's secure random source; throws std::runtime_error
// when it fails.
std::string randomBytes(std::size_t n);

struct AnalyticsEvent {
    std::string name;
    nlohmann::json params;
};

class LocalCloud final : public Database, public AppCheck, public Analytics, public Messaging, public Accounts {
public:
    LocalCloud();
    ~LocalCloud() override;
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    // Points every cloud slot of `services` at this object.
    void plugInto(Services& services);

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
    void setAccountRecord(const AccountRecord& record) { account_ = record; }
    void clearAccount() { account_.reset(); }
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
