#include "settings.hpp"

#include "crypto.hpp"
#include "database.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace asterism::server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

[[noreturn]] void fail(const fs::path& file, const std::string& what) {
    throw std::runtime_error("SettingsFile::load(): " + file.string() + ": " + what);
}

std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

std::int64_t number_of(const fs::path& file, const json& value, const SettingInfo& row) {
    if (!value.is_number_integer()) fail(file, quoted(row.name) + " must be a whole number");
    // A positive number is held unsigned: compared as it is, since one past
    // 2^63 would wrap to a negative in the conversion below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(row.max)) {
        fail(file, quoted(row.name) + " is " + value.dump() + "; it must be " + std::to_string(row.min) + " to " +
                       std::to_string(row.max));
    }
    const auto n = value.get<std::int64_t>();
    if (n < row.min || n > row.max) {
        fail(file, quoted(row.name) + " is " + std::to_string(n) + "; it must be " + std::to_string(row.min) + " to " +
                       std::to_string(row.max));
    }
    return n;
}

std::string text_of(const fs::path& file, const json& value, const char* name) {
    if (!value.is_string()) fail(file, quoted(name) + " must be a text");
    return value.get<std::string>();
}

Account account_of(const fs::path& file, const json& value) {
    if (!value.is_object()) fail(file, "\"account\" must be an object");
    for (const char* field : {"name", "salt", "hash", "iterations"}) {
        if (!value.contains(field)) fail(file, std::string("\"account\" lacks \"") + field + "\"");
    }
    Account account;
    try {
        account = Account::fromJson(value);
    } catch (const std::invalid_argument& e) {
        fail(file, std::string("\"account\": ") + e.what());
    }
    if (account.salt.size() < 16) fail(file, "\"account.salt\" must be at least 16 bytes");
    return account;
}

void read_setting(const fs::path& file, const SettingInfo& row, const json& value, Settings& settings) {
    switch (row.kind) {
        case SettingKind::Text:
        case SettingKind::Secret: {
            std::string text = text_of(file, value, row.name);
            if (text.size() < row.min_length) {
                fail(file, quoted(row.name) + (row.min_length == 1
                                                   ? " must not be empty"
                                                   : " must be at least " + std::to_string(row.min_length) + " characters"));
            }
            settings.*row.text = std::move(text);
            break;
        }
        case SettingKind::Flag:
            if (!value.is_boolean()) fail(file, quoted(row.name) + " must be true or false");
            settings.*row.flag = value.get<bool>();
            break;
        case SettingKind::Number: row.set_number(settings, number_of(file, value, row)); break;
        case SettingKind::Account: settings.account = account_of(file, value); break;
    }
}

// Every setting is written out, so the file shows what can be set; the
// account and the admin key only once they exist.
void write_setting(const SettingInfo& row, const Settings& settings, json& doc) {
    switch (row.kind) {
        case SettingKind::Text: doc[row.name] = settings.*row.text; break;
        case SettingKind::Flag: doc[row.name] = settings.*row.flag; break;
        case SettingKind::Number: doc[row.name] = row.number_of(settings); break;
        case SettingKind::Account:
            if (settings.account) doc[row.name] = settings.account->toJson();
            break;
        case SettingKind::Secret:
            if (!(settings.*row.text).empty()) doc[row.name] = settings.*row.text;
            break;
    }
}

void write_all(int fd, std::string_view data, const fs::path& file) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("SettingsFile::save(): cannot write " + file.string() + ": " + std::strerror(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void make_private_dir(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) {
            throw std::runtime_error("SettingsFile::save(): cannot create the config folder " + dir.string() + ": " +
                                     ec.message());
        }
        ::chmod(dir.c_str(), 0700);
    }
}

}  // namespace

fs::path default_config_dir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return fs::path(xdg) / "asterism";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return fs::path(home) / ".config" / "asterism";
    }
    throw std::runtime_error("default_config_dir(): neither XDG_CONFIG_HOME nor HOME is set; pass --config DIR");
}

SettingsFile::SettingsFile(fs::path config_dir) : dir_(std::move(config_dir)) {}

fs::path SettingsFile::database_file(const Settings& settings) const {
    const fs::path db(settings.database);
    return db.is_absolute() ? db : dir_ / db;
}

std::string SettingsFile::database_location(const Settings& settings) const {
    if (is_postgresql(settings.database)) return settings.database;
    return database_file(settings).string();
}

fs::path SettingsFile::tls_certificate_file(const Settings& settings) const {
    if (settings.tls_certificate.empty()) return dir_ / "tls-certificate.pem";
    const fs::path p(settings.tls_certificate);
    return p.is_absolute() ? p : dir_ / p;
}

fs::path SettingsFile::tls_key_file(const Settings& settings) const {
    if (settings.tls_key.empty()) return dir_ / "tls-key.pem";
    const fs::path p(settings.tls_key);
    return p.is_absolute() ? p : dir_ / p;
}

bool SettingsFile::exists() const { return fs::exists(file()); }

Settings SettingsFile::load() const {
    Settings settings;
    const fs::path path = file();
    if (!fs::exists(path)) return settings;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        // The file holds the admin key and the password hash: others must not
        // read it. Close it off rather than refuse to start.
        ::chmod(path.c_str(), 0600);
    }
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::parse_error& e) {
        // Not e.what(): it quotes the text last read, which may be the admin key.
        fail(path, "is not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!doc.is_object()) fail(path, "must hold one JSON object");
    for (const auto& [name, value] : doc.items()) {
        const SettingInfo* row = find_setting(name);
        if (!row) fail(path, "unknown setting \"" + name + "\" (see asterism serve --help)");
        read_setting(path, *row, value, settings);
    }
    return settings;
}

void SettingsFile::save(const Settings& settings) const {
    make_private_dir(dir_);
    json doc = json::object();
    for (const SettingInfo& row : kSettingTable) write_setting(row, settings, doc);
    const std::string text = doc.dump(2) + "\n";

    const fs::path target = file();
    const fs::path temp = dir_ / ("settings.json.tmp" + std::to_string(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("SettingsFile::save(): cannot create " + temp.string() + ": " + std::strerror(errno));
    }
    try {
        ::fchmod(fd, 0600);
        write_all(fd, text, temp);
        if (::fsync(fd) != 0) {
            throw std::runtime_error("SettingsFile::save(): cannot flush " + temp.string() + ": " + std::strerror(errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw std::runtime_error("SettingsFile::save(): cannot replace " + target.string() + ": " + why);
    }
    const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

std::vector<std::string> tighten_permissions(const SettingsFile& file, const Settings& settings) {
    std::vector<std::string> notes;
    const auto tighten = [&notes](const fs::path& path, mode_t wanted) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return;  // not there (yet)
        const mode_t mode = st.st_mode & 0777;
        if ((mode & 077) == 0) return;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        if (st.st_uid != ::geteuid()) {
            throw std::runtime_error(path.string() + " belongs to another user and is open to others (mode " + octal +
                                     "); make it yours and private (chmod " + (wanted == 0700 ? "700" : "600") +
                                     ") or use another --config folder");
        }
        if (::chmod(path.c_str(), wanted) != 0) {
            throw std::runtime_error("cannot make " + path.string() + " private (it is mode " + octal +
                                     "): " + std::strerror(errno));
        }
        notes.push_back(path.string() + " was open to others (mode " + octal + "); it is now " +
                        (wanted == 0700 ? "0700" : "0600"));
    };
    tighten(file.dir(), 0700);
    tighten(file.file(), 0600);
    tighten(file.first_account_file(), 0600);
    tighten(file.tls_key_file(settings), 0600);
    const std::string database = file.database_location(settings);
    if (!database.starts_with("postgres")) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) tighten(database + suffix, 0600);
    }
    return notes;
}

namespace {

// A first account name a person can read and type: two words and digits,
// twelve characters ("CalmComet428"), every part drawn at random.
std::string readable_account_name() {
    static constexpr std::string_view kFirst[] = {"Calm",  "Deep",  "Dark",  "Bold",  "Warm",  "Cool",  "Wild",  "Kind",
                                                  "Swift", "Quiet", "Clear", "Misty", "Sunny", "Lucky", "Brave", "Happy"};
    static constexpr std::string_view kSecond[] = {"Comet", "Nova", "Moon", "Star",  "Owl",  "Lynx", "Hare",  "Crane",
                                                   "Orbit", "Dawn", "Dusk", "Cloud", "Wolf", "Swan", "Ridge", "Vale"};
    // 16 of each: one character of a 16-letter alphabet picks a word uniformly.
    static constexpr std::string_view kIndex = "0123456789abcdef";
    auto pick = [](std::string_view index) { return std::size_t(kIndex.find(index[0])); };
    std::string name(kFirst[pick(random_text(1, kIndex))]);
    name += kSecond[pick(random_text(1, kIndex))];
    name += random_text(12 - name.size(), "0123456789");
    return name;
}

}  // namespace

bool complete_first_start(const SettingsFile& file, Settings& settings) {
    bool changed = false;
    bool made_account = false;
    if (settings.admin_key.empty()) {
        settings.admin_key = wire::toHex(wire::randomBytes(32));
        changed = true;
    }
    if (!settings.account) {
        make_private_dir(file.dir());
        const std::string name = readable_account_name();
        const std::string password = random_text(8, kAlphanumeric);
        const fs::path path = file.first_account_file();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            throw std::runtime_error("complete_first_start(): cannot create " + path.string() + ": " + std::strerror(errno));
        }
        try {
            ::fchmod(fd, 0600);
            write_all(fd,
                      "The login account made at the first start of asterism serve.\n"
                      "name: " +
                          name + "\npassword: " + password +
                          "\n\nChange it with: asterism account set NAME\n"
                          "(then delete this file)\n",
                      path);
            ::fsync(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        settings.account = Account::create(name, password);
        changed = made_account = true;
    }
    if (changed) file.save(settings);
    return made_account;
}

}  // namespace asterism::server
