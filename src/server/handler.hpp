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
#include "settings.hpp"
#include "static_files.hpp"

#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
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

// Bodies larger than this are refused with 413 before they are read.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;
inline constexpr std::size_t kMaxAnalyticsEvents = 100;
inline constexpr std::size_t kMaxFollowsPerStream = 64;
inline constexpr std::size_t kMaxEventNameBytes = 100;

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
  std::optional<StaticFile> file;        // send this file as the body
  std::optional<StreamRequest> stream;   // turn the connection into an event stream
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

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::int64_t> expiry_;  // digest → unix seconds
};

struct HandlerConfig {
  // The database the hub writes (see open_database); read here through a
  // pool of `readers` connections of its own.
  std::string database;
  int readers = 4;
  std::filesystem::path webroot;
  std::string admin_key;
  std::optional<Account> account;
  int session_hours = 168;
  // When set, the account is read again from this file whenever the file
  // changes, so `asterism account set` takes effect without a restart.
  std::optional<SettingsFile> settings_file;
  int login_workers = 2;
};

class Handler {
 public:
  using Reply = std::function<void(Response)>;

  // `hub` must outlive the handler.
  Handler(Hub& hub, HandlerConfig config);
  ~Handler();

  void handle(const Request& request, Reply reply);
  // Waits for the login checks under way; later logins are not checked.
  void stop_logins();

  const StaticFiles& static_files() const { return static_files_; }

 private:
  void read_store(const Request& request, const StorePath& path, Reply& reply);
  void write_store(const Request& request, const StorePath& path, Reply& reply);
  void open_stream(std::string_view query, Reply& reply);
  void login(const Request& request, std::string_view query, Reply& reply);
  void admin(const Request& request, std::string_view route, Reply& reply);
  void analytics(const Request& request, Reply& reply);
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
  boost::asio::thread_pool login_pool_;
  std::atomic<int> logins_pending_{0};
  static constexpr int kMaxLoginsPending = 16;
};

}  // namespace asterism::server
