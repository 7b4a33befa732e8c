/*
 * Tests how the server's settings are created, saved, loaded, refused and kept private on disk.
 * Each test works in its own temporary folder, puts settings.json there through
 * SettingsFile::save, through complete_first_start or as raw text, and reads it back with load.
 * Refusals arrive as std::runtime_error, and the tests look for pieces of its message. Several
 * tests walk kSettingTable instead of naming settings, so a new row is covered by them at once;
 * the test that compares struct members is written out by hand and counts the rows to notice when
 * it falls behind.
 */
#include "settings.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace asterism::server {
namespace {

using testing::mode_of;
using testing::TempDir;

// Returns the whole content as text. A file that cannot be opened gives an empty string and no
// error, so comparing two results proves something only when the content is also checked
// elsewhere.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cuts out what follows "name: " up to the end of that line. In "name: Abc\n" the label is found
// at 0, the value starts at 0 + 4 + 2 = 6 and the newline is at 9, so 9 - 0 - 4 - 2 = 3 characters
// are taken. The label must occur in the text, and its first occurrence counts.
std::string field(const std::string& text, const std::string& name) {
    const std::size_t at = text.find(name + ": ");
    return text.substr(at + name.size() + 2, text.find('\n', at) - at - name.size() - 2);
}

TEST(Settings, FirstStartMakesAnAccountWrittenOnceAndKeepsOnlyItsHash) {
    TempDir dir;
    // A subfolder that does not exist yet, because the folder mkdtemp makes is 0700 already and
    // would satisfy the mode check below by itself.
    const SettingsFile file(dir / "config");
    Settings settings = file.load();  // no file yet: defaults
    EXPECT_EQ(settings.listen, "127.0.0.1:8080");
    ASSERT_TRUE(complete_first_start(file, settings));

    const std::string note = slurp(file.first_account_file());
    const std::string name = field(note, "name");
    const std::string password = field(note, "password");
    // Two words of 3 to 5 letters take 6 to 10 of the 12 characters, which leaves the 2 to 6
    // digits the pattern below allows.
    EXPECT_EQ(name.size(), 12u);
    // Readable: two capitalised words, then digits.
    EXPECT_TRUE(std::regex_match(name, std::regex("[A-Z][a-z]{2,4}[A-Z][a-z]{2,4}[0-9]{2,6}"))) << name;
    EXPECT_EQ(password.size(), 8u);
    EXPECT_EQ(mode_of(file.first_account_file()), 0600u);
    EXPECT_EQ(mode_of(file.file()), 0600u);
    EXPECT_EQ(mode_of(file.dir()), 0700u);

    const std::string stored = slurp(file.file());
    // Searches the raw text and not one parsed field, so a password stored under any key would be
    // found.
    EXPECT_EQ(stored.find(password), std::string::npos) << "the password is in settings.json";
    const Settings loaded = file.load();
    // Stops the test here when no account was stored, since the checks below dereference the
    // optional.
    ASSERT_TRUE(loaded.account);
    EXPECT_EQ(loaded.account->name, name);
    EXPECT_GE(loaded.account->iterations, 600000u);
    EXPECT_TRUE(loaded.account->accepts(name, password));
    // Twice the 32 characters that load demands of an admin key.
    EXPECT_EQ(loaded.admin_key.size(), 64u);

    // A second start changes nothing and writes no new password.
    Settings again = file.load();
    // The account loaded from disk is what marks the first start as done, so the call reports
    // false. Both files are then compared byte for byte: even the same password hashed with a new
    // salt would show.
    EXPECT_FALSE(complete_first_start(file, again));
    EXPECT_EQ(slurp(file.first_account_file()), note);
    EXPECT_EQ(slurp(file.file()), stored);
}

TEST(Settings, SavedSettingsLoadBack) {
    TempDir dir;
    const SettingsFile file(dir.path());
    Settings s;
    s.listen = "127.0.0.1:9000";
    s.keepalive_seconds = 5;
    s.account = Account::create("Name With Space", "pw");
    // Must have at least 32 characters, or load would refuse the file that save has just written.
    s.admin_key = std::string(64, 'a');
    file.save(s);
    const Settings back = file.load();
    EXPECT_EQ(back.listen, "127.0.0.1:9000");
    EXPECT_EQ(back.keepalive_seconds, 5);
    EXPECT_EQ(back.account->name, "Name With Space");
    EXPECT_EQ(back.account->hash, s.account->hash);
    EXPECT_EQ(back.admin_key, s.admin_key);
    // The settings leave the database at its default, which resolves to a file inside the config
    // folder.
    EXPECT_EQ(file.database_file(back), dir.path() / "asterism.sqlite3");
}

// `serve --help` prints each setting's default from the table's text; for
// numbers and flags it must be the value a server without a settings file
// runs with.
TEST(Settings, TheHelpsDefaultsAreTheOnesAServerStartsWith) {
    TempDir dir;
    const SettingsFile file(dir.path());
    // A default-constructed Settings carries the values a server runs with when no file exists;
    // saving it turns them into JSON that can be compared with the table.
    file.save(Settings{});
    const nlohmann::json saved = nlohmann::json::parse(slurp(file.file()));
    int checked = 0;
    for (const SettingInfo& info : kSettingTable) {
        // Texts are left out: their JSON form carries quotes, while a number or a flag dumps as
        // the bare 15 or true.
        if (info.kind != SettingKind::Number && info.kind != SettingKind::Flag) continue;
        SCOPED_TRACE(info.name);
        // Must come before the lookup: operator[] on a const JSON object has undefined behaviour
        // for a missing key.
        ASSERT_TRUE(saved.contains(info.name));
        EXPECT_EQ(saved[info.name].dump(), info.default_shown());
        ++checked;
    }
    // Fails when the filter matched no row, in which case the loop would have passed without
    // comparing anything.
    EXPECT_GT(checked, 0);
}

// Loads `text` as a settings file and returns the message of the refusal. When load accepts it,
// the result is the word "accepted", which holds none of the expected messages, so the caller's
// search fails and can print it.
std::string load_error(const std::string& text) {
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load opens it.
    std::ofstream(dir / "settings.json") << text;
    try {
        SettingsFile(dir.path()).load();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

// Every number row, through the file: both ends of its range load and are
// written back, one past either end and a fraction are refused naming the
// setting and its range, and --help states the same range.
TEST(Settings, EveryNumberTakesItsRangeAndNothingOutsideIt) {
    int checked = 0;
    for (const SettingInfo& row : kSettingTable) {
        if (row.kind != SettingKind::Number) continue;
        SCOPED_TRACE(row.name);
        const std::string name = std::string("\"") + row.name + "\"";
        const std::string range = std::to_string(row.min) + " to " + std::to_string(row.max);
        // The file holds this one setting alone, so load also has to accept that all the others
        // are absent. Saving and loading again shows that the end of the range survives the writer
        // as well as the reader.
        for (const std::int64_t end : {row.min, row.max}) {
            TempDir dir;
            const SettingsFile file(dir.path());
            std::ofstream(file.file()) << nlohmann::json{{row.name, end}}.dump();
            Settings loaded = file.load();
            EXPECT_EQ(row.number_of(loaded), end);
            file.save(loaded);
            EXPECT_EQ(row.number_of(file.load()), end);
        }
        // A row's range must stay clear of the limits of int64, or one step past its end would
        // overflow here.
        for (const std::int64_t outside : {row.min - 1, row.max + 1}) {
            const std::string what = load_error(nlohmann::json{{row.name, outside}}.dump());
            // For a range of 1 to 15 and the value 16 the message reads: "keepalive_seconds" is
            // 16; it must be 1 to 15.
            EXPECT_NE(what.find(name + " is " + std::to_string(outside) + "; it must be " + range), std::string::npos) << what;
        }
        EXPECT_NE(load_error("{" + name + ": 2.5}").find(name + " must be a whole number"), std::string::npos);
        // Digits inside quotes are a text and are not converted to a number.
        EXPECT_NE(load_error("{" + name + ": \"10\"}").find(name + " must be a whole number"), std::string::npos);
        EXPECT_NE(row.help().find("(" + range + ")"), std::string::npos) << row.help();
        ++checked;
    }
    EXPECT_GE(checked, 16);
}

// Each number reaches its own member: a file giving every one a different
// value loads each where the server reads it from.
TEST(Settings, EachNumberFillsItsOwnMember) {
    TempDir dir;
    const SettingsFile file(dir.path());
    nlohmann::json doc = nlohmann::json::object();
    std::int64_t k = 0;
    for (const SettingInfo& row : kSettingTable) {
        // The k-th number gets its minimum plus k, so rows that share a minimum still differ: with
        // minimum 1 the first gets 1 and the next 2. The offset has to stay inside the row's
        // range, or load refuses the whole file.
        if (row.kind == SettingKind::Number) doc[row.name] = row.min + k++;
    }
    std::ofstream(file.file()) << doc.dump();
    const Settings s = file.load();
    // at() throws when the table has no number of that name, so a renamed setting fails here too.
    const auto given = [&doc](const char* name) { return doc.at(name).get<std::int64_t>(); };
    EXPECT_EQ(s.threads, given("threads"));
    EXPECT_EQ(s.keepalive_seconds, given("keepalive_seconds"));
    EXPECT_EQ(s.header_timeout_seconds, given("header_timeout_seconds"));
    EXPECT_EQ(s.read_timeout_seconds, given("read_timeout_seconds"));
    EXPECT_EQ(s.session_hours, given("session_hours"));
    EXPECT_EQ(s.follower_queue_bytes, given("follower_queue_bytes"));
    EXPECT_EQ(s.max_connections, given("max_connections"));
    EXPECT_EQ(s.max_connections_per_address, given("max_connections_per_address"));
    EXPECT_EQ(s.max_streams_per_address, given("max_streams_per_address"));
    EXPECT_EQ(s.login_free_failures, given("login_free_failures"));
    EXPECT_EQ(s.login_max_delay_seconds, given("login_max_delay_seconds"));
    EXPECT_EQ(s.analytics_events_per_minute, given("analytics_events_per_minute"));
    EXPECT_EQ(s.analytics_max_rows, given("analytics_max_rows"));
    EXPECT_EQ(s.analytics_max_bytes, given("analytics_max_bytes"));
    EXPECT_EQ(s.registrations_per_hour, given("registrations_per_hour"));
    EXPECT_EQ(s.max_tokens, given("max_tokens"));
    // k has counted the number rows, and the list above must have one line for each.
    EXPECT_EQ(k, 16) << "a number setting was added or removed: check its member here";
}

TEST(Settings, BadFilesAreRefusedNamingTheSetting) {
    // The value 18446744073709551615 is the largest unsigned 64-bit number. It does not fit int64,
    // so the message must show it as written and not wrapped to -1.
    const struct {
        const char* text;
        const char* fault_part;
    } cases[] = {
        {"{\"listen\": 8080}", "\"listen\" must be a text"},
        {"{\"lan\": \"yes\"}", "\"lan\" must be true or false"},
        {"{\"keepalive_seconds\": 60}", "\"keepalive_seconds\" is 60; it must be 1 to 15"},
        {"{\"threads\": 1.5}", "\"threads\" must be a whole number"},
        {"{\"listne\": \"127.0.0.1:1\"}", "unknown setting \"listne\""},
        {"{\"account\": {\"name\": \"x\"}}", "\"account\" lacks \"salt\""},
        {"{\"admin_key\": \"short\"}", "\"admin_key\" must be at least 32 characters"},
        {"{\"database\": \"\"}", "\"database\" must not be empty"},
        {"{\"analytics_max_bytes\": 18446744073709551615}",
         "\"analytics_max_bytes\" is 18446744073709551615; it must be 65536 to 1099511627776"},
        {"[1, 2]", "must hold one JSON object"},
        {"{\"listen\": ", "is not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        std::ofstream(dir / "settings.json") << c.text;
        try {
            SettingsFile(dir.path()).load();
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.fault_part), std::string::npos) << what;
            // Whatever the fault is, the message also has to say which file it is in.
            EXPECT_NE(what.find("settings.json"), std::string::npos) << what;
        }
    }
}

TEST(Settings, AReadableSettingsFileIsClosedOff) {
    TempDir dir;
    const SettingsFile file(dir.path());
    // chmod sets the starting mode outright, because the mode a new file gets from ofstream
    // depends on the umask of whoever runs the test.
    std::ofstream(file.file()) << "{}";
    ::chmod(file.file().c_str(), 0644);
    file.load();
    EXPECT_EQ(mode_of(file.file()), 0600u);
}

TEST(Settings, AConfigFolderAndDatabaseOpenToOthersAreMadePrivate) {
    TempDir dir;
    const SettingsFile file(dir / "config");
    std::filesystem::create_directories(file.dir());
    Settings settings;
    const std::filesystem::path db = file.database_file(settings);
    // The "-wal" file is SQLite's write-ahead log. It holds database content that has not been
    // moved into the main file yet, so it needs the same mode as the database.
    for (const std::filesystem::path& p : {db, std::filesystem::path(db.string() + "-wal"), file.first_account_file()}) {
        std::ofstream(p) << "x";
        ::chmod(p.c_str(), 0644);
    }
    ::chmod(file.dir().c_str(), 0755);
    const std::vector<std::string> notes = tighten_permissions(file, settings);
    EXPECT_EQ(mode_of(file.dir()), 0700u);
    EXPECT_EQ(mode_of(db), 0600u);
    EXPECT_EQ(mode_of(db.string() + "-wal"), 0600u);
    EXPECT_EQ(mode_of(file.first_account_file()), 0600u);
    // One note for each thing changed: the folder and the three files made above. The folder comes
    // first, and it is the only one that had mode 0755.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_NE(notes[0].find("mode 0755"), std::string::npos) << notes[0];
    // Once private, nothing more is said.
    EXPECT_TRUE(tighten_permissions(file, settings).empty());
}

}  // namespace
}  // namespace asterism::server
