// `asterism`: the server and the commands that look after it.
//
//   asterism serve [options]              serve the web app and its services
//   asterism push --from SENDER [TEXT]    send a message to every registered client
//   asterism push --rotate                give every registered client a new token
//   asterism analytics                    print analytics event counts by name
//   asterism account set NAME             set the login account (asks the password)
#include "client.hpp"
#include "crypto.hpp"
#include "database.hpp"
#include "handler.hpp"
#include "http_server.hpp"
#include "hub.hpp"
#include "settings.hpp"
#include "tls.hpp"

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace asterism::server;

namespace {

// Goes to standard output when help is asked for, and to standard error when the command is
// missing or unknown.
constexpr const char* kUsage =
    "usage: asterism COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  serve                      serve the web app, the event store, messaging,\n"
    "                             analytics and the login check\n"
    "  push --from SENDER [TEXT]  send a message to every registered client\n"
    "  push --rotate              give every registered client a new token\n"
    "  analytics                  print the number of analytics events per name\n"
    "  account set NAME           set the login account; asks for its password\n"
    "\n"
    "Every command takes --config DIR (default: $XDG_CONFIG_HOME/asterism, else\n"
    "~/.config/asterism). `asterism COMMAND --help` says more.\n";

// serve_help places this between its other options, so it keeps their column layout and ends with
// a newline.
constexpr const char* kLanRisks =
    "  --lan              listen on every network interface (0.0.0.0) instead of\n"
    "                     loopback, over HTTPS: with tls_certificate and tls_key\n"
    "                     when set, else with a self-signed certificate made at the\n"
    "                     first --lan start (DIR/tls-certificate.pem, its key mode\n"
    "                     0600) whose SHA-256 fingerprint is printed at every start:\n"
    "                     compare it with the one the phone's browser shows before\n"
    "                     accepting the certificate. Risks: anyone on the network can\n"
    "                     then read the store, follow it live, register for\n"
    "                     messages, post analytics and try logins against the\n"
    "                     account. Use it only on a network you trust.\n";

// One set of options serves all commands, so an option meant for another command parses without an
// error. The optionals tell "not given" from "given but empty", which push relies on for --from.
struct Args {
    std::vector<std::string> positional;
    std::optional<std::string> config, listen, webroot, from;
    bool lan = false, rotate = false, help = false;
};

// Parses the options every command shares; unknown options are errors.
Args parse_args(int argc, char** argv, int first) {
    Args args;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` on to the value, so the loop does not read it again as an option. The value is
        // taken as it stands, even when it begins with a dash.
        const auto value = [&](const char* name) {
            if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") args.help = true;
        else if (a == "--config") args.config = value("--config");
        else if (a == "--listen") args.listen = value("--listen");
        else if (a == "--webroot") args.webroot = value("--webroot");
        else if (a == "--from") args.from = value("--from");
        else if (a == "--lan") args.lan = true;
        else if (a == "--rotate") args.rotate = true;
        else if (a == "--") {
            // Everything after "--" is positional, which lets push send words that begin with a
            // dash. The inner loop uses up the arguments, so the outer one ends too.
            for (++i; i < argc; ++i) args.positional.emplace_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            // The size test leaves a lone "-" to the branch below, as a positional argument.
            throw std::invalid_argument("unknown option " + a);
        } else {
            args.positional.push_back(a);
        }
    }
    return args;
}

SettingsFile settings_file(const Args& args) { return SettingsFile(args.config ? fs::path(*args.config) : default_config_dir()); }

// Set by main from argv[0] before any command runs; default_webroot reads it.
const char* program_path = "";

// <folder of the binary>/../web/dist. The binary may be reached through a
// link (build/bin/asterism -> ../release/bin/asterism): the folder of the
// path it was started by comes first, then that of the real file; the first
// that holds an index.html wins.
fs::path default_webroot() {
    std::vector<fs::path> candidates;
    std::error_code ec;
    // Without a slash the program was found through PATH, and its bare name says nothing about its
    // folder; made absolute, it would wrongly point into the current directory.
    if (std::strchr(program_path, '/')) {
        // The two parent_path calls remove the file name and its folder: /opt/app/bin/asterism
        // leads to /opt/app/web/dist.
        candidates.push_back(fs::absolute(program_path, ec).parent_path().parent_path() / "web" / "dist");
    }
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back(exe.parent_path().parent_path() / "web" / "dist");
    if (candidates.empty()) return fs::current_path() / "web" / "dist";
    for (const fs::path& c : candidates) {
        // The error_code overload makes a folder that can't be examined count as one without an
        // index, so the search goes on instead of throwing.
        if (fs::exists(c / "index.html", ec)) return c;
    }
    // No candidate has an index.html. The first is still returned, so that serve can name a folder
    // in its "no web app" message.
    return candidates.front();
}

void serve_help() {
    std::cout << "usage: asterism serve [--config DIR] [--listen HOST:PORT] [--lan] [--webroot DIR]\n"
                 "\n"
                 "Serves the built web app and, under the same address, the event store\n"
                 "(/db/...), the live stream (/stream), messaging (/messaging/register,\n"
                 "/admin/push, /admin/rotate), analytics (/analytics), the login check\n"
                 "(/login, /logout) and /healthz.\n"
                 "\n"
                 "options (each overrides its setting for this run):\n"
                 "  --config DIR       the config folder (default: $XDG_CONFIG_HOME/asterism,\n"
                 "                     else ~/.config/asterism)\n"
                 "  --listen HOST:PORT the address to listen on\n"
              << kLanRisks
              << "  --webroot DIR      the folder of the built web app\n"
                 "\n"
                 "settings, in DIR/settings.json (a JSON object; created mode 0600 at the\n"
                 "first start, with every setting written out):\n";
    for (const SettingInfo& s : kSettingTable) {
        // Pads names to a column of 22, which with the two leading spaces lines up with the 24
        // spaces before "default:". A 6-letter name gets 16 spaces; a name of 22 letters or more
        // gets one.
        std::cout << "  " << s.name << std::string(s.name[0] && std::strlen(s.name) < 22 ? 22 - std::strlen(s.name) : 1, ' ')
                  << s.help() << "\n"
                  << std::string(24, ' ') << "default: " << s.default_shown() << "\n";
    }
    std::cout << "\n"
                 "At the first start with no account the server makes one (a 12-character\n"
                 "name, an 8-character password), writes both once to DIR/first-account.txt\n"
                 "(mode 0600) and keeps only a salted hash. Change it with\n"
                 "`asterism account set NAME`; a running server takes it at the next login.\n";
}

void raise_descriptor_limit() {
    // Every follower is an open socket; the soft limit is often 1024.
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. If either call
    // fails, the server simply carries on with the limit it has.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Loads and completes the settings, applies the command line, prepares TLS, then builds hub,
// handler and server and blocks in run(). Errors leave as exceptions, which main turns into a
// message and an exit code.
int serve(const Args& args) {
    if (args.help) {
        serve_help();
        return 0;
    }
    if (!args.positional.empty()) throw std::invalid_argument("serve takes no argument \"" + args.positional[0] + "\"");
    // The database holds session digests and the settings the admin key:
    // everything the server creates is for its user alone.
    ::umask(077);
    const SettingsFile file = settings_file(args);
    Settings settings = file.load();
    for (const std::string& note : tighten_permissions(file, settings)) {
        std::cout << "asterism serve: " << note << std::endl;
    }
    // Runs before the overrides below, so the first-start step sees the values of the settings
    // file and not those meant for this run alone.
    if (complete_first_start(file, settings)) {
        std::cout << "asterism serve: made a login account; its name and password are in " << file.first_account_file().string()
                  << " (readable only by you). Change it with: asterism account set NAME" << std::endl;
    }
    if (args.listen) settings.listen = *args.listen;
    if (args.lan) settings.lan = true;
    if (args.webroot) settings.webroot = *args.webroot;

    auto [host, port] = parse_listen(settings.listen);
    // Only the host is replaced; the port still comes from the listen setting or --listen.
    if (settings.lan) host = "0.0.0.0";
    const fs::path webroot = settings.webroot.empty() ? default_webroot() : fs::path(settings.webroot);
    raise_descriptor_limit();

    // HTTPS for --lan (phones give sensors, location and the camera only to
    // secure pages), or wherever a certificate is given; loopback stays plain.
    std::shared_ptr<boost::asio::ssl::context> tls;
    if (settings.lan || !settings.tls_certificate.empty()) {
        const fs::path certificate = file.tls_certificate_file(settings), key = file.tls_key_file(settings);
        // A certificate is made only when none is configured; files named in the settings are used
        // as they are.
        if (settings.tls_certificate.empty() && ensure_self_signed(certificate, key)) {
            std::cout << "asterism serve: made a self-signed HTTPS certificate: " << certificate.string() << std::endl;
        }
        // Repeated because the overrides may have changed the settings since the first call, and
        // the certificate and key may only just have been written.
        for (const std::string& note : tighten_permissions(file, settings)) {
            std::cout << "asterism serve: " << note << std::endl;
        }
        tls = server_tls_context(certificate, key);
        // Before the listening line, which tells that the start is done.
        std::cout << "asterism serve: HTTPS certificate SHA-256 fingerprint " << certificate_fingerprint(certificate)
                  << std::endl;
    }

    const std::string database = file.database_location(settings);
    // Hub, handler and server are declared in this order so that they are destroyed in reverse:
    // the server first, then the handler it was given, and the hub last.
    Hub hub(database);
    HandlerConfig config;
    // The cast picks the HandlerLimits base of config, so this one assignment fills all the limits
    // from the settings; the handler's other fields follow one by one.
    static_cast<HandlerLimits&>(config) = settings;
    config.database = database;
    // Keeps at least two readers even when the server runs on one thread: 1 thread gives 2, 8
    // threads give 8.
    config.readers = std::max(2, settings.threads);
    config.webroot = webroot;
    config.admin_key = settings.admin_key;
    config.account = settings.account;
    // Follows the TLS context and not the lan setting, because a configured certificate turns
    // HTTPS on for loopback as well. Cookies marked Secure are meant for HTTPS, so a plain server
    // must not ask for them.
    config.secure_cookies = tls != nullptr;
    config.settings_file = file;
    // With lan set, the && stops before make_address. Otherwise make_address throws for a host
    // that isn't a numeric address, and the start ends there with an error.
    config.loopback_only = !settings.lan && boost::asio::ip::make_address(host).is_loopback();
    Handler handler(hub, config);

    ServerOptions options;
    options.host = host;
    options.port = port;
    options.threads = settings.threads;
    options.header_timeout = std::chrono::seconds(settings.header_timeout_seconds);
    options.read_timeout = std::chrono::seconds(settings.read_timeout_seconds);
    options.keepalive = std::chrono::seconds(settings.keepalive_seconds);
    options.follower_queue_bytes = static_cast<std::size_t>(settings.follower_queue_bytes);
    options.max_connections = settings.max_connections;
    options.max_connections_per_address = settings.max_connections_per_address;
    options.max_streams_per_address = settings.max_streams_per_address;
    options.tls = tls;
    Server server(handler, hub, options);

    // A PostgreSQL location can carry a password, so it is printed only through redacted().
    std::cout << "asterism serve: store " << (is_postgresql(database) ? "on PostgreSQL at " : "in ") << redacted(database)
              << std::endl;
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1 is shown
    // as [::1].
    const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::cout << "asterism serve: listening on " << (tls ? "https://" : "http://") << shown_host << ":" << server.port() << "/"
              << std::endl;

    // A missing web app is reported but does not stop the start, since the store and the services
    // don't depend on it.
    if (!fs::exists(webroot / "index.html")) {
        std::cout << "asterism serve: no web app at " << webroot.string()
                  << " yet (build it, or pass --webroot DIR); the store and services work" << std::endl;
    } else {
        std::cout << "asterism serve: web app from " << webroot.string() << std::endl;
    }
    if (settings.lan) {
        std::cout << "asterism serve: --lan: reachable from the network over HTTPS at this machine's "
                     "addresses (see asterism serve --help)"
                  << std::endl;
    }
    // Blocks until the server stops. Logins are then stopped and the hub quiesced, in that order,
    // while all three objects still exist.
    server.run();
    handler.stop_logins();
    hub.quiesce();
    std::cout << "asterism serve: stopped" << std::endl;
    return 0;
}

// Where a command on this machine reaches the server.
std::pair<std::string, unsigned short> loopback_address(const Args& args, const Settings& settings) {
    // A --listen given to the command wins over the setting, as it does in serve.
    auto [host, port] = parse_listen(args.listen ? *args.listen : settings.listen);
    if (host == "0.0.0.0" || settings.lan) host = "127.0.0.1";
    if (host == "::") host = "::1";
    return {host, port};
}

int report(const ClientAnswer& answer, const char* what) {
    // Integer division accepts 200 to 299; a redirect such as 302 counts as a failure. The result
    // doubles as the exit code of push.
    if (answer.status / 100 == 2) return 0;
    // The raw body is the fallback: when it isn't JSON with a string under "error", the parse
    // throws, the catch swallows that, and the body is shown unchanged.
    std::string message = answer.body;
    try {
        message = nlohmann::json::parse(answer.body).at("error").get<std::string>();
    } catch (const std::exception&) {}
    std::cerr << "asterism push: " << what << " failed (" << answer.status << "): " << message << "\n";
    return 1;
}

int push(const Args& args) {
    if (args.help) {
        std::cout << "usage: asterism push [--config DIR] [--listen HOST:PORT] --from SENDER [TEXT...]\n"
                     "       asterism push [--config DIR] [--listen HOST:PORT] --rotate\n"
                     "\n"
                     "Talks to the running server on this machine with the admin key from its\n"
                     "settings. --from sends a message (the TEXT words joined by spaces; empty\n"
                     "when none) to every registered client; --rotate gives every registered\n"
                     "client a new token on its stream.\n";
        return 0;
    }
    // The two flags are equal when both or neither were given, so one comparison refuses both
    // cases.
    if (args.rotate == args.from.has_value()) throw std::invalid_argument("push needs either --from SENDER or --rotate");
    const SettingsFile file = settings_file(args);
    const Settings settings = file.load();
    // Both requests below need this key, so its absence is reported before anything is sent.
    if (settings.admin_key.empty()) {
        throw std::runtime_error("no admin key in " + file.file().string() + "; start `asterism serve` once first");
    }
    const auto [host, port] = loopback_address(args, settings);
    // The server speaks HTTPS with --lan or a certificate: trust exactly its
    // certificate. One started with --lan on its command line is found by a
    // second try over HTTPS.
    const fs::path certificate = file.tls_certificate_file(settings);
    const bool tls = settings.lan || args.lan || !settings.tls_certificate.empty();
    // The lambda hides the function of the same name, which is why the calls inside it are fully
    // qualified. Both --rotate and --from go through it.
    const auto http_request = [&](const std::string& host, unsigned short port, const std::string& method,
                                  const std::string& target, const std::string& body, const std::string& key) {
        // When HTTPS is already known to be in use, no plain attempt is made, so the admin key
        // does not cross the connection unencrypted.
        if (tls) return asterism::server::http_request(host, port, method, target, body, key, pinned_client_context(certificate));
        try {
            return asterism::server::http_request(host, port, method, target, body, key);
        } catch (const std::runtime_error&) {
            // Without a certificate file there is nothing to pin, so the first error is passed on
            // unchanged; it tells more than a second failure would.
            if (!fs::exists(certificate)) throw;
            return asterism::server::http_request(host, port, method, target, body, key, pinned_client_context(certificate));
        }
    };
    if (args.rotate) {
        if (!args.positional.empty()) throw std::invalid_argument("push --rotate takes no text");
        const ClientAnswer answer = http_request(host, port, "POST", "/admin/rotate", "", settings.admin_key);
        if (const int rc = report(answer, "rotate")) return rc;
        const auto body = nlohmann::json::parse(answer.body);
        // A field absent from the answer counts as 0 and is not an error.
        std::cout << "asterism push: new tokens for " << body.value("rotated", 0) << " connected clients\n";
        return 0;
    }
    // Reading args.from is valid here: the check at the top ensured that it is set whenever
    // --rotate is not.
    if (args.from->empty()) throw std::invalid_argument("--from needs a sender name");
    std::string text;
    // Spaces go only between words: "hi" and "there" give "hi there". With no words the text stays
    // empty and is still sent.
    for (std::size_t i = 0; i < args.positional.size(); ++i) {
        if (i > 0) text += " ";
        text += args.positional[i];
    }
    // Building the body as JSON takes care of quotes and line breaks in the text. dump() throws on
    // text that isn't valid UTF-8, and main then reports it and exits with 1.
    const std::string body = nlohmann::json{{"from", *args.from}, {"text", text}}.dump();
    const ClientAnswer answer = http_request(host, port, "POST", "/admin/push", body, settings.admin_key);
    if (const int rc = report(answer, "push")) return rc;
    std::cout << "asterism push: delivered to " << nlohmann::json::parse(answer.body).value("delivered", 0) << " clients\n";
    return 0;
}

int analytics(const Args& args) {
    if (args.help) {
        std::cout << "usage: asterism analytics [--config DIR]\n\n"
                     "Prints how many analytics events of each name are stored, most first.\n";
        return 0;
    }
    const SettingsFile file = settings_file(args);
    const Settings settings = file.load();
    const std::string location = file.database_location(settings);
    // Having no database file yet is an ordinary state, so it ends with 0. A PostgreSQL location
    // is no path, so the file test is skipped for it.
    if (!is_postgresql(location) && !fs::exists(location)) {
        std::cout << "no analytics events (no database at " << location << " yet)\n";
        return 0;
    }
    // Opened for reading only. The database handle is a temporary that is gone after this
    // statement, while the counts are kept for the loop below.
    const auto counts = open_database(location, Database::Mode::Reader)->event_counts();
    if (counts.empty()) std::cout << "no analytics events\n";
    // The rows are printed in the order event_counts gave them; nothing is sorted here.
    for (const auto& [name, count] : counts) std::cout << count << "\t" << name << "\n";
    return 0;
}

using asterism::wire::wipe;

// Global because a signal handler gets no argument through which the saved state could reach it.
termios saved_terminal{};
// True only while saved_terminal holds settings that still have to be put back.
bool terminal_saved = false;

// Runs as a signal handler, so it keeps to tcsetattr and _exit, which are allowed there; _exit
// skips destructors and stream flushing. 130 is 128 plus 2, the number of SIGINT, and is used for
// SIGTERM too.
void restore_terminal_and_exit(int) {
    if (terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    ::_exit(130);
}

// Reads one line from the terminal with echo off.
std::string read_hidden(const char* prompt) {
    // The prompt goes to standard error, so it stays visible when standard output is redirected.
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved_terminal);
    // Must follow the tcgetattr and precede the handlers: set earlier, an interrupt could write an
    // empty termios to the terminal.
    terminal_saved = true;
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_exit;
    // The previous handlers are kept here and put back at the end, so a signal after the password
    // entry acts as it did before.
    struct sigaction old_int {
    }, old_term{};
    ::sigaction(SIGINT, &action, &old_int);
    ::sigaction(SIGTERM, &action, &old_term);
    termios quiet = saved_terminal;
    // Only the echo is switched off. Line mode stays on, so backspace still works, and ECHONL
    // shows the final newline so that the next output starts on its own line.
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::string line;
    // The result is kept and not acted on yet, because throwing here would leave the terminal
    // without echo.
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_saved = false;
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    if (!ok) throw std::runtime_error("no password was typed");
    return line;
}

int account(const Args& args) {
    if (args.help || args.positional.empty()) {
        std::cout << "usage: asterism account set NAME [--config DIR]\n\n"
                     "Sets the login account to NAME with a password asked on the terminal\n"
                     "(not echoed, typed twice), or read as one line from standard input when\n"
                     "that is not a terminal. Only a salted PBKDF2-HMAC-SHA256 hash is kept.\n"
                     "A running server uses the new account from its next login.\n";
        // Both cases print the same text, but only a request for help is a success; a missing
        // argument is a usage error and gives 2.
        return args.help ? 0 : 2;
    }
    if (args.positional[0] != "set" || args.positional.size() != 2) {
        throw std::invalid_argument("usage: asterism account set NAME");
    }
    const std::string name = args.positional[1];
    if (name.empty()) throw std::invalid_argument("the account name must not be empty");
    std::string password;
    // A person types the password twice because it can't be seen on the screen; piped input is
    // read once, as a single line.
    if (::isatty(STDIN_FILENO)) {
        password = read_hidden(("Password for " + name + ": ").c_str());
        std::string again = read_hidden("The same password again: ");
        const bool same = password == again;
        // Wiped as soon as the comparison is done, so the copy is gone on both outcomes.
        wipe(again);
        if (!same) throw std::runtime_error("the two passwords differ; nothing was changed");
    } else if (!std::getline(std::cin, password)) {
        throw std::runtime_error("no password on standard input; nothing was changed");
    }
    // The settings are opened only once a password is in hand, so every failure above leaves the
    // account as it was.
    const SettingsFile file = settings_file(args);
    Settings settings = file.load();
    // Only the account is replaced; the other settings are written back as they were loaded.
    settings.account = Account::create(name, password);
    wipe(password);
    // Saved before the sessions are cleared: in the other order, the old password could still open
    // a session in between. It also means that a database failure below doesn't undo the new
    // account.
    file.save(settings);
    // The password the first start wrote down is no longer the account's.
    std::error_code ec;
    // With the error_code, a file that can't be removed does not throw, and `noted` stays false
    // when there was none. It decides only what the last message says.
    const bool noted = fs::remove(file.first_account_file(), ec);
    // Every session was opened by the old account: end them in the
    // database; a running server forgets its copies when it sees the new
    // account.
    std::string ended;
    const std::string location = file.database_location(settings);
    // With no database file there are no stored sessions to end, so this step is left out.
    if (is_postgresql(location) || fs::exists(location)) {
        try {
            auto db = open_database(location, Database::Mode::Writer);
            db->begin();
            db->clear_sessions();
            db->commit();
            // Set only after the commit, so the closing message claims ended sessions only when
            // that has happened.
            ended = "; every session of the old account has ended";
        } catch (const std::exception& e) {
            // A warning and not a failure: the account is already saved, so the command goes on
            // and returns 0.
            std::cerr << "asterism account: the sessions of the old account could not be ended now (" << e.what()
                      << "); a running server ends them when it sees the new account\n";
        }
    }
    std::cout << "asterism account: the login account is now \"" << name << "\" (in " << file.file().string() << ")" << ended
              << (noted ? "; first-account.txt was removed" : "") << "; a running server uses it from its next request\n";
    return 0;
}

}  // namespace

// Exit codes: 0 for success or help, 2 for a usage error, 1 for a failure at run time. Commands
// throw instead of exiting, so their messages all get the same prefix here.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    program_path = argv[0];
    try {
        // Handled before parse_args, so this help appears whatever follows it on the command line.
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << kUsage;
            return 0;
        }
        // Starts at 2, past the program and the command. Options are parsed before the command
        // name is checked, so `asterism foo --bar` complains about --bar and not about foo.
        const Args args = parse_args(argc, argv, 2);
        if (command == "serve") return serve(args);
        if (command == "push") return push(args);
        if (command == "analytics") return analytics(args);
        if (command == "account") return account(args);
        std::cerr << "asterism: unknown command \"" << command << "\"\n\n" << kUsage;
        return 2;
    } catch (const std::invalid_argument& e) {
        std::cerr << "asterism " << command << ": " << e.what() << "\n";
        // invalid_argument is itself a std::exception, so its handler has to come first; the other
        // way round, usage errors would exit with 1.
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "asterism " << command << ": " << e.what() << "\n";
        return 1;
    }
}
