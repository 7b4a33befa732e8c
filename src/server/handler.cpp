/*
 * Turns one HTTP request into one reply: handle() applies the origin and host checks of
 * refusal_of(), then picks a method by path and maps a thrown store failure to a 503. Reads borrow
 * a connection from readers_; changes go to the hub with a closure that holds the reply and is
 * called with the result. Logins are checked on login_pool_, and a new session is saved through
 * the hub before it is put in sessions_, which maps token digests to expiry times.
 * current_account() watches the settings file, and a background thread drops expired sessions.
 */
#include "handler.hpp"

#include "crypto.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <iostream>

namespace asterism::server {

using nlohmann::json;

namespace {

// Expiry times are stored and compared across restarts and servers, so they are wall-clock seconds
// since 1970, not a steady clock's.
std::int64_t now_unix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string today_utc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the caller's own tm, where gmtime would share one buffer between request
    // threads. The text is 10 characters and a NUL, within the 16.
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// The token of "Authorization: Bearer TOKEN", or "" when absent.
std::string bearer(const Request& request) {
    const auto it = request.find(http::field::authorization);
    if (it == request.end()) return {};
    const std::string_view value(it->value().data(), it->value().size());
    // Seven characters hold "bearer " with its space. The scheme is compared without regard to
    // case and extra spaces are dropped, so "BEARER   abc" gives "abc" and "Basic abc" gives
    // nothing.
    if (value.size() < 7) return {};
    std::string scheme(value.substr(0, 7));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return {};
    std::string_view token = value.substr(7);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    return std::string(token);
}

// The page's copy of its session: an HttpOnly cookie, so that a reload (or
// the next start) is still logged in while no script can read the token and
// nothing of it is kept in the page's storage.
constexpr std::string_view kSessionCookie = "asterism-session";

// The value of the session cookie, or "" when the request has none.
std::string cookie_session(const Request& request) {
    // A request may carry several Cookie fields, so each is walked in turn; the first pair with
    // the right name wins.
    const auto cookies = request.equal_range(http::field::cookie);
    for (auto it = cookies.first; it != cookies.second; ++it) {
        std::string_view rest(it->value().data(), it->value().size());
        while (!rest.empty()) {
            const std::size_t semi = rest.find(';');
            std::string_view pair = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == kSessionCookie) return std::string(pair.substr(eq + 1));
        }
    }
    return {};
}

// The session a request carries: its bearer token, or where it sends no
// Authorization at all, its session cookie.
std::string session_of(const Request& request) {
    // A present but unusable Authorization, such as a Basic one, yields "" and does not fall back
    // to the cookie.
    if (request.find(http::field::authorization) != request.end()) return bearer(request);
    return cookie_session(request);
}

Response method_not_allowed(const char* allowed) {
    Response r = error_response(http::status::method_not_allowed, std::string("this path accepts only ") + allowed);
    r.headers.emplace_back(http::field::allow, allowed);
    return r;
}

// Deeper than any body the app sends. The parser itself keeps its own
// stack, but copying and writing out a value recurse once per level: a
// 16 KiB body of brackets would take a connection thread's stack with it.
constexpr int kMaxJsonDepth = 64;

// Whether `text` opens more than kMaxJsonDepth arrays and objects inside one
// another (brackets in strings do not count).
bool nests_too_deep(std::string_view text) {
    // Runs before the text is known to be JSON. Unmatched closers can take depth below zero, which
    // does no harm: the parser stops at the first one.
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Parses the body as JSON; on failure fills `fault` and returns null.
std::optional<json> parse_body(const Request& request, std::string& fault) {
    // The depth check must come before the parse, since a value already built that deep is what
    // would exhaust the stack.
    if (nests_too_deep(request.body())) {
        fault = "the body nests arrays and objects more than " + std::to_string(kMaxJsonDepth) + " levels deep";
        return std::nullopt;
    }
    try {
        return json::parse(request.body());
    } catch (const json::parse_error& e) {
        // e.what() quotes the text last read, which may be a password: name
        // only the place.
        fault = "the body is not valid JSON (at byte " + std::to_string(e.byte) + ")";
        return std::nullopt;
    } catch (const json::exception&) {
        // A number beyond a double's range (1e400, thousands of digits). The
        // message quotes the number: it is neither shown nor logged.
        fault = "the body holds a number too large to be read";
        return std::nullopt;
    }
}

// The query's name=value pairs, values still encoded.
std::vector<std::pair<std::string, std::string>> split_query(std::string_view query) {
    // "a=1&&b" gives (a, 1) and (b, ""): empty items are skipped and a name without '=' gets an
    // empty value. Names are compared as written, since they are not decoded here either.
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        const std::string_view item = query.substr(start, amp - start);
        start = amp + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        out.emplace_back(std::string(item.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : std::string(item.substr(eq + 1)));
    }
    return out;
}

// What the client is told when a write fails; the store's own error text goes to the log at each
// place that uses this.
const char* kStoreFailed = "the store could not save the change; try again";

Response too_many(const std::string& message, double retry_after_seconds) {
    Response r = error_response(http::status::too_many_requests, message);
    // Retry-After takes whole seconds: 0.3 is raised to 1, so a client is never told to come back
    // at once, and 2.7 is cut to 2.
    r.headers.emplace_back(http::field::retry_after, std::to_string(static_cast<long long>(std::max(1.0, retry_after_seconds))));
    return r;
}

using wire::wipe;

}  // namespace

Response json_response(http::status status, const json& body) {
    Response r;
    r.status = status;
    r.content_type = "application/json";
    // Replacing invalid UTF-8 keeps an answer that quotes client text (a
    // file path, a key) from failing to be written at all.
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

Response error_response(http::status status, const std::string& message) {
    return json_response(status, json{{"error", message}});
}

void Sessions::add(const std::string& digest, std::int64_t expires_unix) {
    std::lock_guard lock(mutex_);
    // Keyed by digest, so the map never holds a usable token; adding the same digest again moves
    // its expiry.
    expiry_[digest] = expires_unix;
}

void Sessions::remove(const std::string& digest) {
    std::lock_guard lock(mutex_);
    expiry_.erase(digest);
}

void Sessions::clear() {
    std::lock_guard lock(mutex_);
    expiry_.clear();
}

void Sessions::prune(std::int64_t now) {
    std::lock_guard lock(mutex_);
    std::erase_if(expiry_, [now](const auto& entry) { return entry.second <= now; });
}

std::size_t Sessions::size() {
    std::lock_guard lock(mutex_);
    return expiry_.size();
}

bool Sessions::valid(const std::string& token, std::int64_t now) {
    if (token.empty()) return false;
    const std::string digest = token_digest(token);
    std::lock_guard lock(mutex_);
    const auto it = expiry_.find(digest);
    if (it == expiry_.end()) return false;
    if (it->second <= now) {
        // An expired entry is removed as soon as it is met; prune() covers those nobody asks for
        // again.
        expiry_.erase(it);
        return false;
    }
    return true;
}

// At least one reader is kept whatever the setting says. The first registration limit is a sixth
// of the hourly number in integer division: 60 gives 10, while 3 would give 0 and is raised to 1.
Handler::Handler(Hub& hub, HandlerConfig config)
    : hub_(hub),
      config_(std::move(config)),
      static_files_(config_.webroot),
      readers_([location = config_.database] { return open_database(location, Database::Mode::Reader); },
               static_cast<std::size_t>(std::max(1, config_.readers))),
      login_pool_(static_cast<std::size_t>(config_.login_workers)),
      login_throttle_(config_.login_free_failures, std::chrono::seconds(config_.login_max_delay_seconds)),
      analytics_rate_(config_.analytics_events_per_minute, config_.analytics_events_per_minute / 60.0),
      registration_rate_(std::max(1, config_.registrations_per_hour / 6), config_.registrations_per_hour / 3600.0) {
    // The first lease opens a reader at once, so a database that cannot be opened fails the
    // construction and not a later request.
    auto reader = readers_.lease();
    shared_database_ = reader->shared();
    for (const auto& [digest, expires] : reader->live_sessions(now_unix())) {
        sessions_->add(digest, expires);
    }
    // Held as a shared pointer to const, so a login being checked keeps its account while
    // current_account() swaps in another.
    if (config_.account) account_ = std::make_shared<const Account>(*config_.account);
    if (config_.settings_file) {
        std::error_code ec;
        account_stamp_ = std::filesystem::last_write_time(config_.settings_file->file(), ec);
    }
    sweeper_ = std::thread([this] { sweep_sessions(); });
}

Handler::~Handler() {
    {
        // Set under the mutex, so the sweeper cannot check the flag, miss the notify and sleep
        // through another full interval.
        std::lock_guard lock(sweep_mutex_);
        sweep_stopping_ = true;
    }
    sweep_wake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
    // Waits for the tasks already posted: a login's closure uses this object, which must not go
    // away under it.
    login_pool_.join();
}

// Blocks until the tasks already posted have finished. The pool has no threads after that, so it
// belongs at the end, when no more requests arrive.
void Handler::stop_logins() { login_pool_.join(); }

void Handler::sweep_sessions() {
    std::unique_lock lock(sweep_mutex_);
    // wait_for returns false when the interval passes, which runs a sweep, and true once stopping
    // is set, which ends the loop.
    while (!sweep_wake_.wait_for(lock, config_.session_sweep, [this] { return sweep_stopping_; })) {
        const std::int64_t now = now_unix();
        sessions_->prune(now);
        // The callback captures nothing, so it may run after this handler is gone. An empty error
        // means success, as in the write callbacks below.
        hub_.prune_sessions(now, [](const std::string& error) {
            if (!error.empty()) std::cerr << "asterism serve: Handler::sweep_sessions(): " << error << "\n";
        });
    }
}

// With a settings file, asks for its time on each call and loads it when that time moved. The
// mutex lets one thread do the reload while others wait for its result.
std::shared_ptr<const Account> Handler::current_account() {
    std::lock_guard lock(account_mutex_);
    if (config_.settings_file) {
        std::error_code ec;
        const auto stamp = std::filesystem::last_write_time(config_.settings_file->file(), ec);
        // An unreadable time, say while the file is being replaced, leaves the account in force.
        if (!ec && stamp != account_stamp_) {
            try {
                Settings fresh = config_.settings_file->load();
                const auto same = [](const Account* a, const Account* b) {
                    // Two missing accounts are equal; one missing and one present differ, so
                    // adding or removing the account counts as a change.
                    if (!a || !b) return a == b;
                    return a->name == b->name && a->salt == b->salt && a->hash == b->hash && a->iterations == b->iterations;
                };
                // An edit of some other setting moves the file's time too, but must not log
                // everyone out.
                if (!same(account_.get(), fresh.account ? &*fresh.account : nullptr)) {
                    // Sessions belong to the account that logged in: a new account
                    // (or a new password) ends all of them, here and in the database.
                    sessions_->clear();
                    hub_.end_sessions(std::nullopt, [](const std::string& error) {
                        if (!error.empty()) std::cerr << "asterism serve: Handler::current_account(): " << error << "\n";
                    });
                }
                account_ = fresh.account ? std::make_shared<const Account>(*fresh.account) : nullptr;
                // Stored after a successful load, so a file that fails to parse is tried again on
                // the next call. The stamp was read before loading, so a change made during the
                // load is noticed next time.
                account_stamp_ = stamp;
            } catch (const std::exception& e) {
                // Keep the account in force; a half-edited file must not lock out
                // or open up the store.
                std::cerr << "asterism serve: Handler::current_account(): " << e.what() << "\n";
            }
        }
    }
    return account_;
}

bool Handler::has_session(const Request& request) {
    // Notices an account changed by `asterism account set` before any
    // session of the old one is honoured.
    current_account();
    const std::string token = session_of(request);
    const std::int64_t now = now_unix();
    // Without a shared database the map is complete: it was filled at the start and login() and
    // logout() keep it current.
    if (!shared_database_) return sessions_->valid(token, now);
    if (token.empty()) return false;
    // Behind a load balancer the login, or the logout, may have gone to
    // another server: the database is the one that knows, so it is asked
    // every time.
    std::optional<std::int64_t> expires;
    {
        auto reader = readers_.lease();
        expires = reader->session_expiry(token_digest(token));
    }
    return expires && *expires > now;
}

namespace {

// `Name` is a field constant or the field's text, for names looked up as strings. The view points
// into the request and is valid as long as the request is unchanged; an absent field and an empty
// one look the same.
template <class Name>
std::string_view field_of(const Request& request, Name name) {
    const auto it = request.find(name);
    return it == request.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The host part of a Host header ("127.0.0.1:8080" -> "127.0.0.1",
// "[::1]:8080" -> "::1").
std::string host_name(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        return lower(host.substr(1, close == std::string_view::npos ? host.size() - 1 : close - 1));
    }
    const std::size_t colon = host.rfind(':');
    // One colon separates a port. Several mean a bare IPv6 address such as "::1", which is left
    // whole.
    if (colon != std::string_view::npos && host.find(':') == colon) host = host.substr(0, colon);
    return lower(host);
}

bool names_this_machine(std::string_view host) {
    const std::string name = host_name(host);
    if (name == "localhost") return true;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(name, ec);
    return !ec && address.is_loopback();
}

}  // namespace

// Returns the refusal, or nullopt to go on. The Host test covers all methods; the tests after it
// concern changes, so GET, HEAD and OPTIONS leave before them.
std::optional<Response> Handler::refusal_of(const Request& request) const {
    const std::string_view host = field_of(request, http::field::host);
    if (config_.loopback_only && !host.empty() && !names_this_machine(host)) {
        return error_response(http::status::misdirected_request,
                              "this server answers only requests addressed to this machine "
                              "(Host: 127.0.0.1, localhost or [::1])");
    }
    const http::verb method = request.method();
    if (method == http::verb::get || method == http::verb::head || method == http::verb::options) {
        return std::nullopt;
    }
    // A change must come from the app's own pages (or from no page at all,
    // like the asterism commands).
    const std::string site = lower(field_of(request, std::string_view("Sec-Fetch-Site")));
    // Browsers send this field and other clients usually do not, so an empty value passes.
    // "same-site" is refused along with "cross-site"; "none" marks a request the user started
    // directly.
    if (!site.empty() && site != "same-origin" && site != "none") {
        return error_response(http::status::forbidden,
                              "changes are accepted only from this server's own pages (Sec-Fetch-Site: " + site + ")");
    }
    const std::string_view origin = field_of(request, http::field::origin);
    if (!origin.empty()) {
        const std::size_t scheme = origin.find("://");
        // An Origin of "null" has no scheme, so its authority is empty and it is refused.
        const std::string_view authority = scheme == std::string_view::npos ? std::string_view() : origin.substr(scheme + 3);
        // Host and port are compared together: an Origin whose authority is "localhost:8080"
        // matches the Host "localhost:8080" but not "localhost:3000". The scheme is not compared.
        if (authority.empty() || lower(authority) != lower(host)) {
            return error_response(http::status::forbidden,
                                  "changes are accepted only from this server's own pages (Origin is not "
                                  "this server)");
        }
    }
    if (!request.body().empty()) {
        // "Application/JSON ; charset=utf-8" is reduced to "application/json". A body of this type
        // cannot be sent across origins without a CORS preflight, unlike a form's types. Requests
        // with no body, such as a DELETE, need no type.
        const std::string type = lower(field_of(request, http::field::content_type));
        const std::string_view media = std::string_view(type).substr(0, type.find(';'));
        std::string_view trimmed = media;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
        if (trimmed != "application/json") {
            return error_response(http::status::unsupported_media_type,
                                  "the body must be sent as Content-Type: application/json");
        }
    }
    return std::nullopt;
}

// `request` is not const because login() wipes the body. Later steps either answer through `reply`
// now or hand it to the hub or a pool, so returning from here does not mean the answer was sent.
void Handler::handle(Request& request, Reply reply, const std::string& client) {
    if (std::optional<Response> refused = refusal_of(request)) return reply(std::move(*refused));
    const std::string_view target(request.target().data(), request.target().size());
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const http::verb method = request.method();

    try {
        if (path == "/healthz") {
            if (method != http::verb::get && method != http::verb::head) {
                return reply(method_not_allowed("GET, HEAD"));
            }
            return health(reply);
        }
        if (path == "/db" || path.substr(0, 4) == "/db/") {
            // Both "/db" and "/db/" hand an empty text to the parser; "/db/a/b" hands over "a/b".
            PathParse parsed = parse_store_path(path.size() > 4 ? path.substr(4) : std::string_view());
            if (method == http::verb::get || method == http::verb::head) {
                if (!parsed.ok()) return reply(error_response(http::status::bad_request, parsed.fault));
                return read_store(request, parsed.path, reply);
            }
            if (method == http::verb::put || method == http::verb::delete_) {
                // Checked before the path's fault is reported, so a caller without a session gets
                // a 401 whatever the path looks like.
                if (!has_session(request)) {
                    return reply(error_response(http::status::unauthorized,
                                                "writing needs the session of a login "
                                                "(Authorization: Bearer SESSION)"));
                }
                if (!parsed.ok()) return reply(error_response(http::status::bad_request, parsed.fault));
                return write_store(request, std::move(parsed.path), reply);
            }
            return reply(method_not_allowed("GET, HEAD, PUT, DELETE"));
        }
        if (path == "/stream") {
            if (method != http::verb::get) return reply(method_not_allowed("GET"));
            return open_stream(query, client, reply);
        }
        if (path == "/login") {
            if (method != http::verb::post) return reply(method_not_allowed("POST"));
            return login(request, query, client, reply);
        }
        if (path == "/logout") {
            if (method != http::verb::post) return reply(method_not_allowed("POST"));
            return logout(request, reply);
        }
        if (path == "/session") {
            if (method != http::verb::get && method != http::verb::head) return reply(method_not_allowed("GET, HEAD"));
            return session(request, reply);
        }
        if (path == "/messaging/register") {
            if (method != http::verb::post) return reply(method_not_allowed("POST"));
            return register_token(client, reply);
        }
        if (path == "/admin/push" || path == "/admin/rotate") {
            // These routes are guarded by the admin key inside admin(), not by a session.
            if (method != http::verb::post) return reply(method_not_allowed("POST"));
            return admin(request, path, reply);
        }
        if (path == "/analytics") {
            if (method != http::verb::post) return reply(method_not_allowed("POST"));
            return analytics(request, client, reply);
        }
        if (method == http::verb::get || method == http::verb::head) {
            return serve_file(request, path, reply);
        }
        return reply(method_not_allowed("GET, HEAD"));
    } catch (const StoreError& e) {
        // A read of the store (a value, a session, the tokens) failed: the
        // database is gone for now. Nothing was changed; the client may try
        // again, and is told which part failed.
        std::cerr << "asterism serve: Handler::handle(): " << e.what() << "\n";
        Response r = error_response(http::status::service_unavailable, "the store cannot be read just now; try again");
        r.headers.emplace_back(http::field::retry_after, "1");
        return reply(std::move(r));
    } catch (const std::exception& e) {
        std::cerr << "asterism serve: Handler::handle(): " << e.what() << "\n";
        return reply(error_response(http::status::internal_server_error, "the server failed to handle the request"));
    }
}

void Handler::read_store(const Request&, const StorePath& path, Reply& reply) {
    // A path with nothing stored answers 200 with a JSON null, not a 404. The inner scope gives
    // the connection back before the answer is serialized.
    json value;
    {
        auto reader = readers_.lease();
        value = reader->read(path);
    }
    reply(json_response(http::status::ok, value));
}

void Handler::write_store(const Request& request, StorePath path, Reply& reply) {
    if (path.empty()) {
        return reply(error_response(http::status::bad_request, "the root cannot be written; name at least one key"));
    }
    // One closure per write, moved along rather than copied: the busiest path
    // of the server should not allocate more than it must.
    struct Answer {
        Reply reply;
        std::string path;  // for the log, should the store fail
        json value;        // what a success answers
        // Called by the hub with the outcome: an empty error means success, and then `value` is
        // echoed.
        void operator()(const std::string& error) const {
            if (!error.empty()) {
                std::cerr << "asterism serve: Handler::write_store(): \"" << path << "\": " << error << "\n";
                return reply(error_response(http::status::internal_server_error, kStoreFailed));
            }
            reply(json_response(http::status::ok, value));
        }
    };
    if (request.method() == http::verb::delete_) {
        // The text is taken before the path is moved away. A delete reads no body and answers
        // null.
        std::string text = path_text(path);
        return hub_.erase(std::move(path), Answer{std::move(reply), std::move(text), nullptr});
    }
    std::string fault;
    std::optional<json> body = parse_body(request, fault);
    if (!body) return reply(error_response(http::status::bad_request, fault));
    // The tree's leaves are strings, so an object or a number is refused here; a subtree is
    // written one leaf at a time.
    if (!body->is_string()) {
        return reply(error_response(http::status::bad_request,
                                    std::string("the body must be a single JSON string, not ") + body->type_name()));
    }
    // Copied, because the parsed body itself moves into the answer and is sent back on success.
    std::string value = body->get<std::string>();
    std::string text = path_text(path);
    hub_.put(std::move(path), std::move(value), Answer{std::move(reply), std::move(text), std::move(*body)});
}

void Handler::open_stream(std::string_view query, const std::string& client, Reply& reply) {
    StreamRequest stream;
    for (const auto& [name, raw] : split_query(query)) {
        if (name == "follow") {
            if (stream.paths.size() == kMaxFollowsPerStream) {
                return reply(error_response(http::status::bad_request,
                                            "a stream follows at most " + std::to_string(kMaxFollowsPerStream) + " paths"));
            }
            PathParse parsed = parse_follow_path(raw);
            if (!parsed.ok()) {
                // Numbers count the follow= parameters from 1, skipping token=, so the client can
                // find the faulty one.
                return reply(error_response(http::status::bad_request,
                                            "follow=" + std::to_string(stream.paths.size() + 1) + ": " + parsed.fault));
            }
            stream.paths.push_back(std::move(parsed.path));
        } else if (name == "token") {
            if (stream.token) {
                return reply(error_response(http::status::bad_request, "token= is given more than once"));
            }
            const std::optional<std::string> token = wire::percentDecode(raw, true);
            if (!token) return reply(error_response(http::status::bad_request, "token=: a malformed %-escape"));
            stream.token = *token;
        } else {
            return reply(error_response(http::status::bad_request,
                                        "unknown query parameter \"" + name + "\"; a stream takes follow= and token="));
        }
    }
    // token= with an empty value counts as given: such a stream asks for a new token.
    if (stream.paths.empty() && !stream.token) {
        return reply(error_response(http::status::bad_request, "the stream follows nothing: give follow=PATH or token=TOKEN"));
    }
    if (stream.token) {
        // A token not registered is replaced by a new one: that is a
        // registration, bounded like one.
        bool known = false;
        // An empty token is not looked up; it goes straight to the limits for a new one. A known
        // token costs nothing there.
        if (!stream.token->empty()) known = readers_.lease()->has_token(token_digest(*stream.token));
        Response refusal;
        if (!known && !may_issue_token(client, refusal)) return reply(std::move(refusal));
    }
    Response r;
    r.content_type = "text/event-stream";
    r.stream = std::move(stream);
    reply(std::move(r));
}

void Handler::login(Request& request, std::string_view query, const std::string& client, Reply& reply) {
    for (const auto& [name, value] : split_query(query)) {
        if (name == "password" || name == "name") {
            // Refused before anything is checked, so a password sent this way is
            // never compared and so never "works".
            return reply(error_response(http::status::bad_request,
                                        "the account is never accepted in the URL; send "
                                        "{\"name\", \"password\"} in the body"));
        }
    }
    std::string fault;
    std::optional<json> body = parse_body(request, fault);
    // Done straight after parsing and before the fault is looked at, so the raw text is cleared on
    // failure too.
    wipe(request.body());
    if (!body) return reply(error_response(http::status::bad_request, fault));
    // Wipes the parsed copy of the password however this function leaves.
    struct WipeOnExit {
        json& body;
        ~WipeOnExit() {
            // Tested step by step because the body may be any JSON value, and a throw from a
            // destructor ends the program.
            if (body.is_object() && body.contains("password") && body["password"].is_string()) {
                wipe(body["password"].get_ref<std::string&>());
            }
        }
    } wipe_body{*body};
    // is_object() must come first, since looking up a key in another kind of value throws. In an
    // object a missing key is added as null, which then fails is_string().
    if (!body->is_object() || !(*body)["name"].is_string() || !(*body)["password"].is_string()) {
        return reply(error_response(http::status::bad_request, "the body must be {\"name\": TEXT, \"password\": TEXT}"));
    }
    // Failures are counted under a digest of the typed name: a password
    // typed into the name field is not kept.
    const std::string name_key = wire::sha256((*body)["name"].get_ref<const std::string&>());
    // A caller still being delayed is answered before any password is hashed and before a slot is
    // claimed.
    if (const auto wait = login_throttle_.wait(client, name_key, Clock::now())) {
        return reply(too_many("too many failed logins; wait before trying again", *wait));
    }
    // One check at a time per address, so parallel tries cannot slip past the delay that a failure
    // is about to set.
    if (!logins_by_address_.acquire(client)) {
        return reply(too_many("a login from this address is being checked already", 1));
    }
    // fetch_add returns the count before this login, so with kMaxLoginsPending already waiting the
    // test holds and both claims are undone.
    if (logins_pending_.fetch_add(1) >= kMaxLoginsPending) {
        --logins_pending_;
        logins_by_address_.release(client);
        Response r = error_response(http::status::service_unavailable,
                                    "too many logins are being checked; try again in a moment");
        r.headers.emplace_back(http::field::retry_after, "1");
        return reply(std::move(r));
    }
    struct Attempt {
        std::string name, password;
        // Clears the password even when the task is dropped without running.
        ~Attempt() { wipe(password); }
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->name = (*body)["name"].get<std::string>();
    attempt->password = (*body)["password"].get<std::string>();
    std::shared_ptr<const Account> account = current_account();
    // Password checks are slow by design, so they run on the pool and leave the connection's
    // thread free. `reply` is copied into the closure.
    boost::asio::post(login_pool_, [this, account, reply, attempt, client, name_key]() {
        bool accepted = false;
        try {
            // No account set means no login is accepted; an exception counts as a refusal too, as
            // `accepted` stays false.
            accepted = account && account->accepts(attempt->name, attempt->password);
        } catch (const std::exception& e) {
            std::cerr << "asterism serve: Handler::login(): " << e.what() << "\n";
        }
        // The password and both claims are let go before the outcome is handled, so the paths
        // below need not release them.
        wipe(attempt->password);
        --logins_pending_;
        logins_by_address_.release(client);
        if (!accepted) {
            // The answer is the same for a wrong name and a wrong password, so it does not tell
            // which accounts exist.
            login_throttle_.failed(client, name_key, Clock::now());
            return reply(error_response(http::status::unauthorized, "unknown account"));
        }
        login_throttle_.succeeded(client, name_key);
        try {
            const std::string session = random_token(32);
            // Only the client gets the token itself; the database and the map hold its digest.
            const std::string digest = token_digest(session);
            // 12 hours give now + 43200. Widening first keeps the product in 64 bits.
            const std::int64_t expires = now_unix() + std::int64_t{config_.session_hours} * 3600;
            // The callback holds sessions_ and the cookie text by value instead of `this`, so it
            // can run after the handler is gone.
            hub_.add_session(digest, expires,
                             [sessions = sessions_, reply, session, digest, expires,
                              cookie = session_cookie(session)](const std::string& error) {
                                 if (!error.empty()) {
                                     std::cerr << "asterism serve: Handler::login(): cannot keep the session: " << error << "\n";
                                     return reply(error_response(http::status::internal_server_error, kStoreFailed));
                                 }
                                 // Added after the database has it, so a session the client was
                                 // told about survives a restart.
                                 sessions->add(digest, expires);
                                 Response r = json_response(http::status::ok, json{{"session", session}});
                                 r.headers.emplace_back(http::field::set_cookie, cookie);
                                 r.headers.emplace_back(http::field::cache_control, "no-store");
                                 reply(std::move(r));
                             });
        } catch (const std::exception& e) {
            std::cerr << "asterism serve: Handler::login(): " << e.what() << "\n";
            reply(error_response(http::status::internal_server_error, "the session could not be made; try again"));
        }
    });
}

// Tests both sides of the store: a query on a reader here, then a ping through the writer,
// answered with "ok", a 503 on error, or a 503 when the bound runs out.
void Handler::health(Reply& reply) {
    const auto unavailable = [](const std::string& why) {
        Response r = error_response(http::status::service_unavailable, why);
        r.headers.emplace_back(http::field::cache_control, "no-store");
        return r;
    };
    try {
        readers_.lease()->has_token("");
    } catch (const std::exception& e) {
        std::cerr << "asterism serve: Handler::health(): " << e.what() << "\n";
        return reply(unavailable("the store cannot be read"));
    }
    // Whichever comes first answers: the writer, or the end of the bound.
    struct Probe {
        std::mutex mutex;
        Reply reply;
        bool answered = false;
        bool answer() {
            std::lock_guard lock(mutex);
            // exchange returns the old flag, so the first caller gets true and the other gets
            // false and stays silent.
            return !std::exchange(answered, true);
        }
    };
    auto probe = std::make_shared<Probe>();
    probe->reply = reply;
    // A steady_timer is not thread-safe; arming and cancelling both go through this strand, so
    // they cannot overlap.
    auto strand = boost::asio::make_strand(login_pool_);
    auto timer = std::make_shared<boost::asio::steady_timer>(strand);
    const auto bound = config_.health_bound;
    // Posted before the ping, so the strand arms the timer before it can run the cancel.
    boost::asio::post(strand, [timer, probe, bound, unavailable] {
        timer->expires_after(bound);
        timer->async_wait([timer, probe, bound, unavailable](boost::system::error_code ec) {
            // `ec` is set when the ping cancelled the wait. If the timer had already fired,
            // answer() decides.
            if (ec || !probe->answer()) return;
            probe->reply(unavailable("the store's writer did not answer within " + std::to_string(bound.count()) +
                                     " ms (it is stuck or far behind)"));
        });
    });
    // The hub may answer after this handler and its pool are gone: it holds
    // the timer only weakly, and a timer still there means a pool still there.
    std::weak_ptr<boost::asio::steady_timer> weak_timer = timer;
    hub_.ping([probe, weak_timer, unavailable](const std::string& error) {
        if (auto timer = weak_timer.lock()) {
            boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
        }
        // A writer that answers after the bound finds the reply already given and stops.
        if (!probe->answer()) return;
        if (!error.empty()) {
            std::cerr << "asterism serve: Handler::health(): " << error << "\n";
            return probe->reply(unavailable("the store's writer cannot read the store"));
        }
        Response r;
        r.content_type = "text/plain; charset=utf-8";
        r.headers.emplace_back(http::field::cache_control, "no-store");
        r.body = "ok";
        probe->reply(std::move(r));
    });
}

std::string Handler::session_cookie(const std::string& session) const {
    // Strict: no other site's page, link or form sends it along. Max-Age 0
    // ends it in the browser.
    const std::int64_t age = session.empty() ? 0 : std::int64_t{config_.session_hours} * 3600;
    // "T" and 12 hours give asterism-session=T with Max-Age=43200. Secure keeps the browser from
    // sending the cookie over plain HTTP, so it is added only when the setting asks for it.
    return std::string(kSessionCookie) + "=" + session + "; Path=/; Max-Age=" + std::to_string(age) +
           "; HttpOnly; SameSite=Strict" + (config_.secure_cookies ? "; Secure" : "");
}

void Handler::logout(const Request& request, Reply& reply) {
    if (!has_session(request)) {
        Response r = error_response(http::status::unauthorized,
                                    "there is no such session to end (Authorization: Bearer SESSION)");
        // A cookie of a session that ended elsewhere is no use to the page either.
        if (!cookie_session(request).empty()) r.headers.emplace_back(http::field::set_cookie, session_cookie(""));
        return reply(std::move(r));
    }
    const std::string digest = token_digest(session_of(request));
    // Ended in the map first, so a server that decides from the map refuses the token before the
    // database has caught up.
    sessions_->remove(digest);
    hub_.end_sessions(digest, [reply, cookie = session_cookie("")](const std::string& error) {
        if (!error.empty()) {
            std::cerr << "asterism serve: Handler::logout(): " << error << "\n";
            return reply(error_response(http::status::internal_server_error, kStoreFailed));
        }
        Response r;
        r.status = http::status::no_content;
        r.headers.emplace_back(http::field::set_cookie, cookie);
        reply(std::move(r));
    });
}

// Lets the page ask whether it is logged in: 204 with a session, 401 without. A cookie that no
// longer works is cleared in the same answer.
void Handler::session(const Request& request, Reply& reply) {
    Response r;
    if (has_session(request)) {
        r.status = http::status::no_content;
    } else {
        r = error_response(http::status::unauthorized, "no session: log in first");
        if (!cookie_session(request).empty()) r.headers.emplace_back(http::field::set_cookie, session_cookie(""));
    }
    r.headers.emplace_back(http::field::cache_control, "no-store");
    reply(std::move(r));
}

// Fills `refusal` when it returns false. The rate is charged first, so a try that then meets the
// full server has still used one.
bool Handler::may_issue_token(const std::string& client, Response& refusal) {
    if (const auto wait = registration_rate_.take(client, 1, Clock::now())) {
        refusal = too_many("this address registered " + std::to_string(config_.registrations_per_hour) +
                               " times in the last hour; try again later",
                           *wait);
        return false;
    }
    const std::int64_t tokens = readers_.lease()->token_count();
    if (tokens >= config_.max_tokens) {
        refusal = too_many("the server keeps at most " + std::to_string(config_.max_tokens) +
                               " messaging registrations and holds that many",
                           3600);
        return false;
    }
    return true;
}

void Handler::register_token(const std::string& client, Reply& reply) {
    Response refusal;
    if (!may_issue_token(client, refusal)) return reply(std::move(refusal));
    hub_.register_token([reply](const std::string& error, const std::string& token) {
        if (!error.empty()) {
            std::cerr << "asterism serve: Handler::register_token(): " << error << "\n";
            return reply(error_response(http::status::internal_server_error, kStoreFailed));
        }
        reply(json_response(http::status::ok, json{{"token", token}}));
    });
}

void Handler::admin(const Request& request, std::string_view route, Reply& reply) {
    // The session cookie is not looked at, so a logged-in page cannot use these routes by its
    // cookie.
    const std::string key = bearer(request);
    if (key.empty()) {
        return reply(error_response(http::status::unauthorized, "the admin key is required (Authorization: Bearer ADMIN_KEY)"));
    }
    // Digests have one length, so the comparison time says nothing about the
    // key's length either.
    if (config_.admin_key.empty() || !wire::equalConstantTime(wire::sha256(key), wire::sha256(config_.admin_key))) {
        // An empty configured key is refused here as well, so the admin routes stay closed until a
        // key is set.
        return reply(error_response(http::status::unauthorized, "wrong admin key"));
    }
    if (route == "/admin/rotate") {
        return hub_.rotate([reply](const std::string& error, std::size_t rotated) {
            if (!error.empty()) {
                std::cerr << "asterism serve: Handler::admin(): " << error << "\n";
                return reply(error_response(http::status::internal_server_error, kStoreFailed));
            }
            reply(json_response(http::status::ok, json{{"rotated", rotated}}));
        });
    }
    std::string fault;
    std::optional<json> body = parse_body(request, fault);
    if (!body) return reply(error_response(http::status::bad_request, fault));
    if (!body->is_object() || !(*body)["from"].is_string() || !(*body)["text"].is_string()) {
        return reply(error_response(http::status::bad_request, "the body must be {\"from\": TEXT, \"text\": TEXT}"));
    }
    if ((*body)["from"].get_ref<const std::string&>().empty()) {
        return reply(error_response(http::status::bad_request, "\"from\" must not be empty"));
    }
    // push reports a count and no error, so its callback answers 200 even when nobody was reached.
    hub_.push((*body)["from"].get<std::string>(), (*body)["text"].get<std::string>(), [reply](std::size_t delivered) {
        reply(json_response(http::status::ok, json{{"delivered", delivered}}));
    });
}

// Events are checked as a group before the rate is charged or anything is recorded, so one bad
// event refuses the whole request and changes nothing.
void Handler::analytics(const Request& request, const std::string& client, Reply& reply) {
    std::string fault;
    std::optional<json> body = parse_body(request, fault);
    if (!body) return reply(error_response(http::status::bad_request, fault));
    if (!body->is_object() || !body->contains("events") || !(*body)["events"].is_array()) {
        return reply(error_response(http::status::bad_request, "the body must be {\"events\": [{\"name\", \"params\"}, ...]}"));
    }
    const json& list = (*body)["events"];
    if (list.size() > kMaxAnalyticsEvents) {
        return reply(error_response(http::status::bad_request, "at most " + std::to_string(kMaxAnalyticsEvents) +
                                                                   " events per request; this one has " +
                                                                   std::to_string(list.size())));
    }
    std::vector<AnalyticsEvent> events;
    events.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& e = list[i];
        const std::string where = "event " + std::to_string(i + 1) + ": ";
        // `e` is const, and looking up a missing key in a const object is undefined, so contains()
        // has to come before it.
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) {
            return reply(error_response(http::status::bad_request, where + "needs a \"name\" text"));
        }
        const std::string& name = e["name"].get_ref<const std::string&>();
        if (name.empty() || name.size() > kMaxEventNameBytes) {
            return reply(error_response(http::status::bad_request,
                                        where + "\"name\" must be 1 to " + std::to_string(kMaxEventNameBytes) + " bytes"));
        }
        // PostgreSQL keeps no NUL in a text: refused here, it would fail the
        // store's write (a 500) instead of naming what was wrong.
        if (name.find('\0') != std::string::npos) {
            return reply(error_response(http::status::bad_request, where + "\"name\" must not hold a NUL character"));
        }
        // A missing "params" is stored as {}, so what is kept is an object either way.
        json params = json::object();
        if (e.contains("params")) {
            if (!e["params"].is_object()) {
                return reply(error_response(http::status::bad_request, where + "\"params\" must be an object"));
            }
            params = e["params"];
        }
        // Only the name and the parameters are kept: nothing about the
        // connection (no address, no headers) reaches the database.
        events.push_back(AnalyticsEvent{name, params.dump()});
    }
    // 20 events cost 20 and an empty list costs 1, so empty posts are limited too.
    if (const auto wait = analytics_rate_.take(client, static_cast<double>(std::max<std::size_t>(1, events.size())),
                                               Clock::now())) {
        return reply(too_many("this address posts more than " + std::to_string(config_.analytics_events_per_minute) +
                                  " analytics events a minute",
                              *wait));
    }
    const EventLimits limits{config_.analytics_max_rows, config_.analytics_max_bytes};
    // The day is taken once for the whole batch, in UTC, so it does not depend on the server's
    // time zone.
    hub_.record(std::move(events), today_utc(), limits, [reply](const std::string& error) {
        if (!error.empty()) {
            std::cerr << "asterism serve: Handler::analytics(): " << error << "\n";
            return reply(error_response(http::status::internal_server_error, kStoreFailed));
        }
        Response r;
        r.status = http::status::no_content;
        reply(std::move(r));
    });
}

void Handler::serve_file(const Request& request, std::string_view path, Reply& reply) {
    const auto accept = request.find(http::field::accept_encoding);
    const std::string_view accept_encoding = accept == request.end()
                                                 ? std::string_view()
                                                 : std::string_view(accept->value().data(), accept->value().size());
    StaticFile file = static_files_.lookup(path, accept_encoding);
    if (file.status != 200) {
        return reply(error_response(static_cast<http::status>(file.status), file.error));
    }
    Response r;
    r.headers.emplace_back(http::field::etag, file.etag);
    // The app shell must be checked on every load so a new build is picked up;
    // the revalidation is cheap thanks to the ETag.
    r.headers.emplace_back(http::field::cache_control, "no-cache");
    // The bytes depend on Accept-Encoding here, so a cache must keep the variants apart.
    if (file.compressible_variants) r.headers.emplace_back(http::field::vary, "Accept-Encoding");
    if (!file.content_encoding.empty()) {
        r.headers.emplace_back(http::field::content_encoding, file.content_encoding);
    }
    const auto match = request.find(http::field::if_none_match);
    if (match != request.end() && std::string_view(match->value().data(), match->value().size()) == file.etag) {
        // The ETag and caching headers added above go with the 304, as the client needs them to
        // refresh its copy.
        r.status = http::status::not_modified;
        return reply(std::move(r));
    }
    r.content_type = file.content_type;
    r.file = std::move(file);
    reply(std::move(r));
}

}  // namespace asterism::server
