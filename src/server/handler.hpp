// Request handling: one HTTP request in, one Response out, with no socket in
// sight, so every route can be tested by calling handle() directly.
//
// handle() answers through `reply`, which runs exactly once: at once for
// reads and refusals, on the hub thread once a write is durable, on a login
// worker once a password is checked. A Response may ask the connection to
// become an event stream (`stream`) or to send a file (`file`).
#pragma once

#include "database.hpp"
#include "hub.hpp"
#include "limits.hpp"
#include "settings.hpp"
#include "static_files.hpp"
#include "wire/limits.hpp"

#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace asterism::server {

namespace http = boost::beast::http;

// The limits the app's clients keep too (a body larger than kMaxBodyBytes
// is refused with 413 before it is read).
using wire::kMaxAnalyticsEvents;
using wire::kMaxBodyBytes;
using wire::kMaxEventNameBytes;
using wire::kMaxFollowsPerStream;

using Request = http::request<http::string_body>;

struct StreamRequest {
    std::vector<StorePath> paths;
    std::optional<std::string> token;  // present when the stream asks for messaging
};

struct Response {
    http::status status = http::status::ok;
    std::string content_type;
    std::string body;
    std::vector<std::pair<http::field, std::string>> headers;
    std::optional<StaticFile> file;       // send this file as the body
    std::optional<StreamRequest> stream;  // turn the connection into an event stream
};

Response json_response(http::status status, const nlohmann::json& body);
// {"error": message}
Response error_response(http::status status, const std::string& message);

// Login sessions for writes: random 32-byte tokens handed out once; only
// their digests are kept (in memory, and in the database so they survive a
// restart). Thread-safe.
class Sessions {
public:
    void add(const std::string& digest, std::int64_t expires_unix);
    bool valid(const std::string& token, std::int64_t now_unix);
    void remove(const std::string& digest);
    void clear();
    // Forgets the sessions expired at `now_unix`.
    void prune(std::int64_t now_unix);
    std::size_t size();

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::int64_t> expiry_;  // digest → unix seconds
};

struct HandlerConfig : HandlerLimits {
    // The database the hub writes (see open_database); read here through a
    // pool of `readers` connections of its own.
    std::string database;
    int readers = 4;
    std::filesystem::path webroot;
    std::string admin_key;
    std::optional<Account> account;
    // Served over HTTPS: the session cookie is marked Secure.
    bool secure_cookies = false;
    // When set, the account is read again from this file whenever the file
    // changes, so `asterism account set` takes effect without a restart.
    std::optional<SettingsFile> settings_file;
    int login_workers = 2;
    // Listening on loopback only: requests must name this machine in their
    // Host header (a page on another site, its name pointed at 127.0.0.1 by
    // its DNS, must not read or write the store).
    bool loopback_only = false;
    // How long /healthz waits for the hub's writer before it answers 503.
    std::chrono::milliseconds health_bound{2000};
    // How often expired sessions are deleted from memory and the database.
    std::chrono::milliseconds session_sweep{60000};
};

class Handler {
public:
    using Reply = std::function<void(Response)>;

    // `hub` must outlive the handler.
    Handler(Hub& hub, HandlerConfig config);
    ~Handler();

    // `client` is the key of the client's address (address_key()); the
    // per-client bounds are counted under it. A login's body is wiped once
    // read, so the request is taken by reference.
    void handle(Request& request, Reply reply, const std::string& client = {});
    // Waits for the login checks under way; later logins are not checked.
    void stop_logins();

    const StaticFiles& static_files() const { return static_files_; }

private:
    void read_store(const Request& request, const StorePath& path, Reply& reply);
    void write_store(const Request& request, StorePath path, Reply& reply);
    void open_stream(std::string_view query, const std::string& client, Reply& reply);
    void login(Request& request, std::string_view query, const std::string& client, Reply& reply);
    void admin(const Request& request, std::string_view route, Reply& reply);
    void analytics(const Request& request, const std::string& client, Reply& reply);
    void register_token(const std::string& client, Reply& reply);
    void logout(const Request& request, Reply& reply);
    void session(const Request& request, Reply& reply);
    // The Set-Cookie value that hands the page its session, or ends it ("").
    std::string session_cookie(const std::string& session) const;
    // The refusal of a request from the wrong place (Host, Origin,
    // Sec-Fetch-Site) or of a change not sent as JSON; nullopt when it may go on.
    std::optional<Response> refusal_of(const Request& request) const;
    void sweep_sessions();
    void health(Reply& reply);
    // Whether `client` may be given one more messaging token; on refusal
    // fills `refusal` with the answer.
    bool may_issue_token(const std::string& client, Response& refusal);
    void serve_file(const Request& request, std::string_view path, Reply& reply);
    bool has_session(const Request& request);
    std::shared_ptr<const Account> current_account();

    Hub& hub_;
    HandlerConfig config_;
    StaticFiles static_files_;
    // Shared with completions that may run on the hub thread after the
    // handler is gone.
    std::shared_ptr<Sessions> sessions_ = std::make_shared<Sessions>();

    DatabasePool readers_;
    // Another server on the same database may have issued the session.
    bool shared_database_ = false;

    std::mutex account_mutex_;
    std::shared_ptr<const Account> account_;
    std::filesystem::file_time_type account_stamp_{};

    // Each check costs a PBKDF2 run (a fraction of a second of one core); the
    // workers keep that off the connection threads, and the bound keeps a
    // flood of attempts from queueing without end.
    boost::asio::thread_pool login_pool_;  // also runs the health check's timers
    std::atomic<int> logins_pending_{0};
    static constexpr int kMaxLoginsPending = 16;
    // Checks one address may have waiting or running: a loop of attempts
    // from one place cannot fill the queue the others need.
    static constexpr int kMaxLoginsPendingPerAddress = 2;
    OpenCounter logins_by_address_{kMaxLoginsPendingPerAddress};
    LoginThrottle login_throttle_;
    RateLimiter analytics_rate_;
    RateLimiter registration_rate_;

    std::mutex sweep_mutex_;
    std::condition_variable sweep_wake_;
    bool sweep_stopping_ = false;
    std::thread sweeper_;  // last: it uses everything above
};

}  // namespace asterism::server
