#include "database.hpp"

#include "pg_cluster.hpp"
#include "store_backends.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace asterism::server {
namespace {

using nlohmann::json;
using testing::Backend;
using testing::TempDir;

// Every backend keeps the same tree by the same rules.
class DatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { location_ = testing::fresh_location(GetParam(), dir_); }
    std::unique_ptr<Database> open(Database::Mode mode = Database::Mode::Writer) { return open_database(location_, mode); }
    void put(Database& db, const StorePath& path, const std::string& value) {
        db.begin();
        db.put(path, value);
        db.commit();
    }
    TempDir dir_;
    std::string location_;
};

TEST_P(DatabaseTest, ReadsLeavesAndSubtrees) {
    auto owner = open();
    Database& db = *owner;
    EXPECT_TRUE(db.read({}).is_null());
    EXPECT_TRUE(db.read({"Events"}).is_null());
    put(db, {"Events", "Event 1", "EventDate"}, "2025-03-01");
    put(db, {"Events", "Event 2", "EventDate2"}, "2025-03-02");
    EXPECT_EQ(db.read({"Events", "Event 1", "EventDate"}), json("2025-03-01"));
    EXPECT_EQ(db.read({"Events"}), json::parse(R"({"Event 1":{"EventDate":"2025-03-01"},
                                               "Event 2":{"EventDate2":"2025-03-02"}})"));
    EXPECT_EQ(db.read({}), json::parse(R"({"Events":{"Event 1":{"EventDate":"2025-03-01"},
                                        "Event 2":{"EventDate2":"2025-03-02"}}})"));
    // Below a leaf there is nothing.
    EXPECT_TRUE(db.read({"Events", "Event 1", "EventDate", "x"}).is_null());
}

TEST_P(DatabaseTest, SubtreeRangeExcludesKeysThatOnlyShareAPrefix) {
    auto owner = open();
    Database& db = *owner;
    // Bytes on either side of '/' (0x2F): '-' < '/' < '0' < '~'.
    for (const char* key : {"Events", "Events-x", "Events0", "Events 2", "Events~"}) {
        put(db, {key, "v"}, key);
    }
    EXPECT_EQ(db.read({"Events"}), json::parse(R"({"v":"Events"})"));
    db.begin();
    db.erase({"Events"});
    db.commit();
    EXPECT_TRUE(db.read({"Events"}).is_null());
    EXPECT_EQ(db.read({}).size(), 4u);
}

TEST_P(DatabaseTest, WritesReplaceWhatStoodAboveOrBelow) {
    auto owner = open();
    Database& db = *owner;
    put(db, {"Events", "Event 1", "EventDate"}, "a");
    put(db, {"Events", "Event 1", "Other"}, "b");
    // A leaf written over an inner node replaces its subtree...
    put(db, {"Events", "Event 1"}, "flat");
    EXPECT_EQ(db.read({"Events"}), json::parse(R"({"Event 1":"flat"})"));
    // ...and a value written below a leaf replaces the leaf by an object.
    put(db, {"Events", "Event 1", "EventDate"}, "c");
    EXPECT_EQ(db.read({"Events"}), json::parse(R"({"Event 1":{"EventDate":"c"}})"));
    db.begin();
    db.erase({"Events", "absent"});
    db.erase({"Events", "Event 1", "EventDate"});
    db.commit();
    EXPECT_TRUE(db.read({"Events"}).is_null());
}

TEST_P(DatabaseTest, CommittedWritesSurviveReopeningAndRolledBackOnesDoNot) {
    {
        auto owner = open();
        Database& db = *owner;
        put(db, {"k"}, "kept");
        db.begin();
        db.put({"gone"}, "x");
        db.rollback();
        db.begin();
        db.put({"a"}, "1");
        db.savepoint();
        db.put({"b"}, "2");
        db.rollback_to_savepoint();
        db.commit();
    }
    EXPECT_EQ(open(Database::Mode::Reader)->read({}), json::parse(R"({"k":"kept","a":"1"})"));
}

TEST_P(DatabaseTest, TokensSessionsAndAnalytics) {
    auto owner = open();
    Database& db = *owner;
    db.add_token("d1");
    db.add_token("d1");
    db.add_token("d2");
    EXPECT_EQ(db.token_count(), 2);
    EXPECT_TRUE(db.has_token("d2"));
    db.remove_token("d2");
    EXPECT_FALSE(db.has_token("d2"));
    db.clear_tokens();
    EXPECT_EQ(db.token_count(), 0);

    db.add_session("old", 100);
    db.add_session("new", 300);
    const auto live = db.live_sessions(200);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].first, "new");

    db.add_event("2025-01-01", "open", "{}");
    db.add_event("2025-01-01", "save", "{}");
    db.add_event("2025-01-02", "open", R"({"scene":1})");
    const auto counts = db.event_counts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], (std::pair<std::string, std::int64_t>{"open", 2}));
    EXPECT_EQ(counts[1], (std::pair<std::string, std::int64_t>{"save", 1}));
}

TEST_P(DatabaseTest, AnalyticsKeepsTheNewestEventsWithinItsBounds) {
    {
        auto db = open();
        for (int i = 0; i < 10; ++i) db->add_event("d", "e" + std::to_string(i), "{}");  // 4 bytes each
    }
    // Reopened: the bounds hold for what was there before.
    auto owner = open();
    Database& db = *owner;
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& [name, n] : db.event_counts()) out.push_back(name);
        std::sort(out.begin(), out.end());
        return out;
    };
    db.limit_events(6, 1000);
    EXPECT_EQ(names(), (std::vector<std::string>{"e4", "e5", "e6", "e7", "e8", "e9"}));
    db.add_event("d", "big", std::string(30, 'x'));  // 33 bytes
    db.limit_events(6, 45);                          // 33 + 4 + 4 + 4 at most
    EXPECT_EQ(names(), (std::vector<std::string>{"big", "e7", "e8", "e9"}));
    // A rolled-back insert does not count.
    db.begin();
    db.savepoint();
    db.add_event("d", "gone", std::string(100, 'y'));
    db.rollback_to_savepoint();
    db.limit_events(6, 45);
    db.commit();
    EXPECT_EQ(names(), (std::vector<std::string>{"big", "e7", "e8", "e9"}));
}

TEST_P(DatabaseTest, KeysAndValuesKeepEveryByte) {
    auto owner = open();
    Database& db = *owner;
    // Quotes, backslashes, braces and commas in keys (they are escaped on
    // their way into a query), and any bytes at all in a value.
    const StorePath odd = {"a\"b\\c", "{x,y}", "é ☾"};
    const char raw[] = "nul \0 byte, \"quoted\", \\x41 and \\";
    const std::string value(raw, sizeof raw - 1);
    put(db, {odd[0], odd[1]}, "leaf above");
    put(db, odd, value);
    EXPECT_EQ(db.read(odd), json(value));
    EXPECT_EQ(db.read({odd[0]}), (json{{odd[1], {{odd[2], value}}}}));
    put(db, odd, "");
    EXPECT_EQ(db.read(odd), json(""));
}

TEST_P(DatabaseTest, SessionExpiryIsReadBack) {
    auto owner = open();
    owner->add_session("digest", 500);
    EXPECT_EQ(owner->session_expiry("digest"), std::optional<std::int64_t>(500));
    owner->add_session("digest", 900);  // renewed
    EXPECT_EQ(open(Database::Mode::Reader)->session_expiry("digest"), std::optional<std::int64_t>(900));
    EXPECT_EQ(owner->session_expiry("other"), std::nullopt);
}

TEST_P(DatabaseTest, SessionsEndOneAtATimeAllAtOnceOrWhenExpired) {
    auto db = open();
    for (const char* digest : {"a", "b", "c", "d"}) db->add_session(digest, 100);
    db->add_session("late", 300);
    db->remove_session("a");
    EXPECT_FALSE(db->session_expiry("a"));
    EXPECT_TRUE(db->session_expiry("b"));
    db->prune_sessions(200);
    EXPECT_FALSE(db->session_expiry("b"));
    EXPECT_TRUE(db->session_expiry("late"));
    db->clear_sessions();
    EXPECT_TRUE(db->live_sessions(0).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, testing::kBackends, testing::backend_name);

TEST(SqliteDatabaseTest, OpeningAMissingFileReadOnlyNamesIt) {
    TempDir dir_;
    try {
        SqliteDatabase db((dir_ / "absent.sqlite3").string(), Database::Mode::Reader);
        FAIL() << "opened a missing file";
    } catch (const SqliteError& e) {
        EXPECT_NE(std::string(e.what()).find("absent.sqlite3"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace asterism::server

namespace asterism::server {
namespace {

TEST(RedactedTest, HidesEveryPasswordOfAUri) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://club:s3cret@db.example:5432/stars", "postgresql://club:***@db.example:5432/stars"},
        {"postgres://club:p@ss@host/stars", "postgres://club:***@host/stars"},
        {"postgresql://club@host/stars?password=s3cret&sslmode=require",
         "postgresql://club@host/stars?password=***&sslmode=require"},
        {"postgresql://host/stars", "postgresql://host/stars"},
        {"postgresql://club:@host/stars", "postgresql://club:***@host/stars"},
        // Written without escapes, a password may hold what ends other parts.
        {"postgresql://club:p/ss@host/stars", "postgresql://club:***@host/stars"},
        {"postgresql://club:pa?ss@host/stars", "postgresql://club:***@host/stars"},
        {"postgresql://club:pw@host/stars?password=two&password=three",
         "postgresql://club:***@host/stars?password=***&password=***"},
        {"/var/lib/asterism/store.sqlite3", "/var/lib/asterism/store.sqlite3"},
    };
    for (const auto& [uri, shown] : cases) EXPECT_EQ(redacted(uri), shown) << uri;
}

TEST(RedactedTest, AClientErrorQuotingThePasswordIsCleaned) {
    // What a client library may say of a URI it cannot read: it quotes the
    // part, decoded or not.
    const std::string uri = "postgresql://club:s%zz3cret@host/stars";
    EXPECT_EQ(without_passwords("invalid percent-encoded token: \"s%zz3cret\" in " + uri, uri),
              "invalid percent-encoded token: \"***\" in postgresql://club:***@host/stars");
    EXPECT_EQ(without_passwords("password \"p@ss w\" refused", "postgresql://c:p%40ss%20w@h/d"), "password \"***\" refused");
}

TEST(RedactedTest, AnUnreadablePasswordIsNeverInTheConnectionError) {
    for (const char* uri :
         {"postgresql://club:s%zz3cret@127.0.0.1:1/stars", "postgresql://club@127.0.0.1:1/stars?password=s%zz3cret"}) {
        try {
            PgConnection connection(uri);
            ADD_FAILURE() << "connected to " << uri;
        } catch (const PgError& e) {
            EXPECT_EQ(std::string(e.what()).find("3cret"), std::string::npos) << e.what();
        }
    }
}

TEST(DatabasePoolTest, ReusesReadersAndOpensNoMoreThanItsSize) {
    testing::TempDir dir;
    const std::string file = (dir / "pool.sqlite3").string();
    SqliteDatabase writer(file, Database::Mode::Writer);
    std::atomic<int> opened{0};
    DatabasePool pool(
        [&] {
            ++opened;
            return open_database(file, Database::Mode::Reader);
        },
        2);
    std::thread third;
    {
        auto a = pool.lease();
        auto b = pool.lease();
        EXPECT_EQ(opened.load(), 2);
        // A third reader waits for one of the two to come back.
        third = std::thread([&] { EXPECT_TRUE(pool.lease()->read({}).is_null()); });
        b.discard();  // a broken one is dropped, and its place opens anew
    }
    third.join();
    for (int i = 0; i < 10; ++i) pool.lease()->read({});
    EXPECT_LE(opened.load(), 3);
}

}  // namespace
}  // namespace asterism::server
