// The server's settings: one JSON file, `settings.json`, in the config folder
// (by default $XDG_CONFIG_HOME/asterism, else ~/.config/asterism; `--config
// DIR` picks another). The file holds the admin key and the account's
// password hash, so it is created with mode 0600 inside a 0700 folder, and is
// rewritten atomically (temporary file, fsync, rename).
//
// kSettingTable is the one list of settings: the loader and its errors, the
// writer and `asterism serve --help` all read it, so a new setting is a
// member of Settings (with its default) and one row.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// One setting: its name in settings.json, the member it fills, what the
// loader accepts and what `--help` says. Rows are made by the helpers below,
// one per kind, so that a number's default is the one its struct starts with
// and its range is stated once for the loader, its error and the help.
struct SettingInfo {
    const char* name;
    SettingKind kind;
    const char* meaning;                            // --help's words; a number's range is added after them
    const char* default_text = nullptr;             // --help's default, except for numbers (default_number)
    std::string Settings::*text = nullptr;          // Text, Secret
    std::size_t min_length = 0;                     // Text, Secret: a shorter value is refused
    bool Settings::*flag = nullptr;                 // Flag
    int Settings::*number = nullptr;                // Number held in an int,
    std::int64_t Settings::*wide_number = nullptr;  // or in 64 bits
    std::int64_t min = 0, max = 0;                  // Number: the values accepted, both ends included
    std::int64_t default_number = 0;                // Number: the value a server without the setting runs with

    std::int64_t number_of(const Settings& settings) const { return number ? settings.*number : settings.*wide_number; }
    // The value must lie in [min, max].
    void set_number(Settings& settings, std::int64_t value) const {
        if (number) settings.*number = static_cast<int>(value);
        else settings.*wide_number = value;
    }
    // What --help prints after "default: ".
    std::string default_shown() const { return kind == SettingKind::Number ? std::to_string(default_number) : default_text; }
    // What --help prints after the name: the meaning, and for a number its range.
    std::string help() const {
        if (kind != SettingKind::Number) return meaning;
        return std::string(meaning) + " (" + std::to_string(min) + " to " + std::to_string(max) + ")";
    }
};

namespace setting_row {

constexpr SettingInfo text(const char* name, std::string Settings::*member, const char* default_text, const char* meaning,
                           std::size_t min_length = 0) {
    SettingInfo row{name, SettingKind::Text, meaning, default_text};
    row.text = member;
    row.min_length = min_length;
    return row;
}

constexpr SettingInfo flag(const char* name, bool Settings::*member, const char* default_text, const char* meaning) {
    SettingInfo row{name, SettingKind::Flag, meaning, default_text};
    row.flag = member;
    return row;
}

// The default is read from the struct that declares the member, so it is
// written once, where the handler's and the server's own defaults come from.
template <class Limits, class T>
constexpr SettingInfo number(const char* name, T Limits::*member, std::int64_t min, std::int64_t max, const char* meaning) {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, std::int64_t>);
    SettingInfo row{name, SettingKind::Number, meaning};
    if constexpr (std::is_same_v<T, int>) row.number = member;
    else row.wide_number = member;
    row.min = min;
    row.max = max;
    row.default_number = Limits{}.*member;
    return row;
}

constexpr SettingInfo account(const char* name, const char* default_text, const char* meaning) {
    return SettingInfo{name, SettingKind::Account, meaning, default_text};
}

// Written only once it has a value; never shown.
constexpr SettingInfo secret(const char* name, std::string Settings::*member, std::size_t min_length, const char* default_text,
                             const char* meaning) {
    SettingInfo row{name, SettingKind::Secret, meaning, default_text};
    row.text = member;
    row.min_length = min_length;
    return row;
}

}  // namespace setting_row

// The one list of settings, in the order --help gives them.
inline constexpr SettingInfo kSettingTable[] = {
    setting_row::text("listen", &Settings::listen, "127.0.0.1:8080",
                      "HOST:PORT to listen on (port 0 picks a free port, printed at start)"),
    setting_row::flag("lan", &Settings::lan, "false", "listen on every interface (0.0.0.0) at the port of \"listen\"; see --lan"),
    setting_row::text("webroot", &Settings::webroot, "<binary folder>/../web/dist",
                      "folder of the built web app served at / (a relative path is taken from the current folder)"),
    setting_row::text("database", &Settings::database, "asterism.sqlite3",
                      "where the store, sessions, tokens and analytics are kept: a SQLite file (relative to the config "
                      "folder), or postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME for a PostgreSQL database that several "
                      "servers share",
                      1),
    setting_row::number("threads", &ConnectionLimits::threads, 1, 64, "threads serving connections"),
    setting_row::number("keepalive_seconds", &ConnectionLimits::keepalive_seconds, 1, 15,
                        "seconds between keep-alive comments on event streams"),
    setting_row::number("header_timeout_seconds", &ConnectionLimits::header_timeout_seconds, 1, 3600,
                        "seconds a connection may take to send a request's line and headers, or stay idle "
                        "between requests, before it is closed"),
    setting_row::number("read_timeout_seconds", &ConnectionLimits::read_timeout_seconds, 1, 3600,
                        "seconds a connection may take to send a request's body before it is closed"),
    setting_row::number("session_hours", &HandlerLimits::session_hours, 1, 8760, "hours a login session stays valid for writes"),
    setting_row::number("follower_queue_bytes", &ConnectionLimits::follower_queue_bytes, 4096, 67108864,
                        "unsent bytes an event stream may fall behind before it is closed"),
    setting_row::number("max_connections", &ConnectionLimits::max_connections, 1, 1000000,
                        "open connections accepted at once; more are closed at once"),
    setting_row::number("max_connections_per_address", &ConnectionLimits::max_connections_per_address, 1, 1000000,
                        "open connections one client address (an IPv6 /64) may hold; more get 503"),
    setting_row::number("max_streams_per_address", &ConnectionLimits::max_streams_per_address, 1, 1000000,
                        "open event streams one client address may hold; more get 429"),
    setting_row::number("login_free_failures", &HandlerLimits::login_free_failures, 1, 1000,
                        "failed logins from one address before each further one doubles its wait (1 s, 2 s, "
                        "...); four times as many for one account name from anywhere"),
    setting_row::number("login_max_delay_seconds", &HandlerLimits::login_max_delay_seconds, 1, 86400,
                        "longest wait after failed logins; a login during the wait gets 429"),
    setting_row::number("analytics_events_per_minute", &HandlerLimits::analytics_events_per_minute, 1, 1000000,
                        "analytics events one address may post per minute (a burst of as many); more get 429"),
    setting_row::number("analytics_max_rows", &HandlerLimits::analytics_max_rows, 1, 1000000000,
                        "analytics events kept; past it the oldest are dropped"),
    setting_row::number("analytics_max_bytes", &HandlerLimits::analytics_max_bytes, 65536, std::int64_t{1} << 40,
                        "bytes of analytics names and parameters kept; past it the oldest events are dropped"),
    setting_row::number("registrations_per_hour", &HandlerLimits::registrations_per_hour, 1, 1000000,
                        "new messaging tokens one address may get per hour (a burst of a sixth of it, at least 1), "
                        "by /messaging/register or a stream's token=; more get 429"),
    setting_row::number("max_tokens", &HandlerLimits::max_tokens, 1, 100000000,
                        "messaging tokens kept; when reached, new registrations get 429"),
    setting_row::text("tls_certificate", &Settings::tls_certificate, "tls-certificate.pem, made at the first --lan start",
                      "PEM certificate chain served over HTTPS (relative to the config folder); when given, "
                      "the server speaks HTTPS on any address, --lan or not"),
    setting_row::text("tls_key", &Settings::tls_key, "tls-key.pem, made with the certificate",
                      "PEM private key of tls_certificate (relative to the config folder; kept mode 0600)"),
    setting_row::account("account", "made at first start",
                         "the accepted login account: {\"name\", \"salt\", \"hash\", \"iterations\"}; set it with "
                         "`asterism account set NAME`"),
    setting_row::secret("admin_key", &Settings::admin_key, 32, "made at first start",
                        "key for /admin/push and /admin/rotate, read by `asterism push`"),
};

// The row named `name`, or nullptr.
constexpr const SettingInfo* find_setting(std::string_view name) {
    for (const SettingInfo& row : kSettingTable) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

namespace detail {
constexpr bool setting_table_is_sound() {
    for (const SettingInfo& row : kSettingTable) {
        if (find_setting(row.name) != &row) return false;  // a name given twice
        if (row.kind == SettingKind::Number) {
            if (row.min > row.max || row.default_number < row.min || row.default_number > row.max) return false;
            if (row.number && (row.min < INT_MIN || row.max > INT_MAX)) return false;
        } else if (!row.default_text) {
            return false;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::setting_table_is_sound(),
              "kSettingTable: a name given twice, a default outside its range, or an int setting whose range needs 64 bits");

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
