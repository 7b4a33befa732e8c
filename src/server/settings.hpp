// The server's settings: one JSON file, `settings.json`, in the config folder
// (by default $XDG_CONFIG_HOME/asterism, else ~/.config/asterism; `--config
// DIR` picks another). The file holds the admin key and the account's
// password hash, so it is created with mode 0600 inside a 0700 folder, and is
// rewritten atomically (temporary file, fsync, rename).
//
// kSettingTable is the one list of settings: the loader, the writer and
// `asterism serve --help` all read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "wire/account.hpp"

namespace asterism::server {

// The accepted login account: the name, and a salted PBKDF2-HMAC-SHA256
// hash of its password (the record and its check the app's clients use too).
using Account = wire::AccountRecord;
using wire::kPasswordIterations;

// The bounds the request handler keeps, with their defaults: the settings
// carry them and the handler's configuration takes them as they are.
struct HandlerLimits {
    int session_hours = 168;
    int login_free_failures = 5;
    int login_max_delay_seconds = 900;
    int analytics_events_per_minute = 300;
    std::int64_t analytics_max_rows = 1000000;
    std::int64_t analytics_max_bytes = 256 * 1024 * 1024;
    int registrations_per_hour = 60;
    std::int64_t max_tokens = 100000;
};

// How connections are served, with their defaults: the settings carry them
// and the HTTP server's options start from them (kConnectionDefaults).
struct ConnectionLimits {
    int threads = 2;
    int keepalive_seconds = 15;
    int read_timeout_seconds = 30;
    std::int64_t follower_queue_bytes = 256 * 1024;
    int max_connections = 10000;
    int max_connections_per_address = 64;
    int max_streams_per_address = 16;
    int header_timeout_seconds = 10;
};
inline constexpr ConnectionLimits kConnectionDefaults{};

struct Settings : HandlerLimits, ConnectionLimits {
    std::string listen = "127.0.0.1:8080";
    bool lan = false;
    std::string webroot;                        // empty: <binary>/../web/dist
    std::string database = "asterism.sqlite3";  // relative to the config folder
    std::string tls_certificate;                // empty: made at the first --lan start
    std::string tls_key;
    std::optional<Account> account;
    std::string admin_key;  // hex; empty until the first start makes one
};

enum class SettingKind { Text, Flag, Number, Account, Secret };

struct SettingInfo {
    const char* name;
    SettingKind kind;
    const char* default_text;
    const char* meaning;
};

inline constexpr SettingInfo kSettingTable[] = {
    {"listen", SettingKind::Text, "127.0.0.1:8080", "HOST:PORT to listen on (port 0 picks a free port, printed at start)"},
    {"lan", SettingKind::Flag, "false", "listen on every interface (0.0.0.0) at the port of \"listen\"; see --lan"},
    {"webroot", SettingKind::Text, "<binary folder>/../web/dist",
     "folder of the built web app served at / (a relative path is taken from the current folder)"},
    {"database", SettingKind::Text, "asterism.sqlite3",
     "where the store, sessions, tokens and analytics are kept: a SQLite file (relative to the config "
     "folder), or postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME for a PostgreSQL database that several "
     "servers share"},
    {"threads", SettingKind::Number, "2", "threads serving connections (1 to 64)"},
    {"keepalive_seconds", SettingKind::Number, "15", "seconds between keep-alive comments on event streams (1 to 15)"},
    {"header_timeout_seconds", SettingKind::Number, "10",
     "seconds a connection may take to send a request's line and headers, or stay idle "
     "between requests, before it is closed (1 to 3600)"},
    {"read_timeout_seconds", SettingKind::Number, "30",
     "seconds a connection may take to send a request's body before it is closed (1 to 3600)"},
    {"session_hours", SettingKind::Number, "168", "hours a login session stays valid for writes (1 to 8760)"},
    {"follower_queue_bytes", SettingKind::Number, "262144",
     "unsent bytes an event stream may fall behind before it is closed (4096 to 67108864)"},
    {"max_connections", SettingKind::Number, "10000",
     "open connections accepted at once; more are closed at once (1 to 1000000)"},
    {"max_connections_per_address", SettingKind::Number, "64",
     "open connections one client address (an IPv6 /64) may hold; more get 503 (1 to 1000000)"},
    {"max_streams_per_address", SettingKind::Number, "16",
     "open event streams one client address may hold; more get 429 (1 to 1000000)"},
    {"login_free_failures", SettingKind::Number, "5",
     "failed logins from one address before each further one doubles its wait (1 s, 2 s, "
     "...); four times as many for one account name from anywhere (1 to 1000)"},
    {"login_max_delay_seconds", SettingKind::Number, "900",
     "longest wait after failed logins; a login during the wait gets 429 (1 to 86400)"},
    {"analytics_events_per_minute", SettingKind::Number, "300",
     "analytics events one address may post per minute (a burst of as many); more get 429 "
     "(1 to 1000000)"},
    {"analytics_max_rows", SettingKind::Number, "1000000",
     "analytics events kept; past it the oldest are dropped (1 to 1000000000)"},
    {"analytics_max_bytes", SettingKind::Number, "268435456",
     "bytes of analytics names and parameters kept; past it the oldest events are dropped "
     "(65536 to 1099511627776)"},
    {"registrations_per_hour", SettingKind::Number, "60",
     "new messaging tokens one address may get per hour (a burst of a sixth of it, at least 1), "
     "by /messaging/register or a stream's token=; more get 429 (1 to 1000000)"},
    {"max_tokens", SettingKind::Number, "100000",
     "messaging tokens kept; when reached, new registrations get 429 (1 to 100000000)"},
    {"tls_certificate", SettingKind::Text, "tls-certificate.pem, made at the first --lan start",
     "PEM certificate chain served over HTTPS (relative to the config folder); when given, "
     "the server speaks HTTPS on any address, --lan or not"},
    {"tls_key", SettingKind::Text, "tls-key.pem, made with the certificate",
     "PEM private key of tls_certificate (relative to the config folder; kept mode 0600)"},
    {"account", SettingKind::Account, "made at first start",
     "the accepted login account: {\"name\", \"salt\", \"hash\", \"iterations\"}; set it with "
     "`asterism account set NAME`"},
    {"admin_key", SettingKind::Secret, "made at first start", "key for /admin/push and /admin/rotate, read by `asterism push`"},
};

// $XDG_CONFIG_HOME/asterism, else $HOME/.config/asterism.
std::filesystem::path default_config_dir();

class SettingsFile {
public:
    explicit SettingsFile(std::filesystem::path config_dir);

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path file() const { return dir_ / "settings.json"; }
    std::filesystem::path first_account_file() const { return dir_ / "first-account.txt"; }
    // The HTTPS certificate and key: the settings, made absolute against the
    // config folder, else the self-signed pair's place in it.
    std::filesystem::path tls_certificate_file(const Settings& settings) const;
    std::filesystem::path tls_key_file(const Settings& settings) const;
    // The database file: `database` made absolute against the config folder.
    std::filesystem::path database_file(const Settings& settings) const;
    // What open_database takes: a postgresql:// URI as it is, else
    // database_file().
    std::string database_location(const Settings& settings) const;

    bool exists() const;
    // Throws std::runtime_error naming the file and the setting at fault
    // (unknown name, wrong type, value out of range). A missing file gives the
    // defaults.
    Settings load() const;
    // Creates the folder (0700) when missing and writes the file (0600).
    void save(const Settings& settings) const;

private:
    std::filesystem::path dir_;
};

// Makes the config folder (0700) and the files in it that hold secrets —
// settings, the first-account note, a SQLite database and its journals —
// readable by their owner alone when an earlier version or a hand left them
// open to others. Returns one line for each thing tightened; throws
// std::runtime_error naming the file when one cannot be (another user owns
// it), so the server does not start on files others may read.
std::vector<std::string> tighten_permissions(const SettingsFile& file, const Settings& settings);

// Fills what a first start must make: the admin key, and when there is no
// account, a default one (12-character name, 8-character password) whose
// name and password are written once to first_account_file() (mode 0600).
// Returns true when an account was made. Saves the settings when anything
// changed.
bool complete_first_start(const SettingsFile& file, Settings& settings);

}  // namespace asterism::server
