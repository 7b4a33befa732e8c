#include "database.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace asterism::server {
namespace {

using nlohmann::json;
using testing::TempDir;

class DatabaseTest : public ::testing::Test {
 protected:
  std::string file() const { return (dir_ / "store.sqlite3").string(); }
  void put(Database& db, const StorePath& path, const std::string& value) {
    db.begin();
    db.put(path, value);
    db.commit();
  }
  TempDir dir_;
};

TEST_F(DatabaseTest, ReadsLeavesAndSubtrees) {
  Database db(file(), Database::Mode::Writer);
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

TEST_F(DatabaseTest, SubtreeRangeExcludesKeysThatOnlyShareAPrefix) {
  Database db(file(), Database::Mode::Writer);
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

TEST_F(DatabaseTest, WritesReplaceWhatStoodAboveOrBelow) {
  Database db(file(), Database::Mode::Writer);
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

TEST_F(DatabaseTest, CommittedWritesSurviveReopeningAndRolledBackOnesDoNot) {
  {
    Database db(file(), Database::Mode::Writer);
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
  Database reader(file(), Database::Mode::Reader);
  EXPECT_EQ(reader.read({}), json::parse(R"({"k":"kept","a":"1"})"));
}

TEST_F(DatabaseTest, TokensSessionsAndAnalytics) {
  Database db(file(), Database::Mode::Writer);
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

TEST_F(DatabaseTest, OpeningAMissingFileReadOnlyNamesIt) {
  try {
    Database db((dir_ / "absent.sqlite3").string(), Database::Mode::Reader);
    FAIL() << "opened a missing file";
  } catch (const SqliteError& e) {
    EXPECT_NE(std::string(e.what()).find("absent.sqlite3"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace asterism::server
