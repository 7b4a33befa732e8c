#include "database.hpp"

namespace asterism::server {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS leaves (path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS tokens (digest TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sessions (digest TEXT PRIMARY KEY, expires INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS analytics (
  id INTEGER PRIMARY KEY,
  day TEXT NOT NULL,
  name TEXT NOT NULL,
  params TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS analytics_by_name ON analytics(name);
)sql";

// Rows strictly below `text` have keys in ["text/", "text0"): '0' is the
// byte after '/', and SQLite's default collation compares bytes.
std::string range_start(const std::string& text) { return text + "/"; }
std::string range_end(const std::string& text) { return text + "0"; }

// Inserts the leaf at `relative` (keys below the read path) into `tree`.
void insert_leaf(nlohmann::json& tree, const StorePath& relative, std::string value) {
  nlohmann::json* node = &tree;
  for (const std::string& key : relative) {
    if (!node->is_object()) *node = nlohmann::json::object();
    node = &(*node)[key];
  }
  *node = std::move(value);
}

}  // namespace

Database::Database(const std::string& file, Mode mode)
    : db_(file, mode == Mode::Writer ? Connection::Mode::ReadWrite : Connection::Mode::ReadOnly),
      mode_(mode) {
  if (mode == Mode::Writer) {
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=FULL");
    db_.exec(kSchema);
  }
  read_one_ = db_.prepare("SELECT value FROM leaves WHERE path = ?1");
  read_range_ = db_.prepare(
      "SELECT path, value FROM leaves WHERE path >= ?1 AND path < ?2 ORDER BY path");
  read_all_ = db_.prepare("SELECT path, value FROM leaves ORDER BY path");
  has_token_ = db_.prepare("SELECT 1 FROM tokens WHERE digest = ?1");
  count_tokens_ = db_.prepare("SELECT count(*) FROM tokens");
  list_sessions_ = db_.prepare("SELECT digest, expires FROM sessions WHERE expires > ?1");
  count_events_ = db_.prepare(
      "SELECT name, count(*) AS n FROM analytics GROUP BY name ORDER BY n DESC, name");
  if (mode == Mode::Writer) {
    erase_one_ = db_.prepare("DELETE FROM leaves WHERE path = ?1");
    erase_range_ = db_.prepare("DELETE FROM leaves WHERE path >= ?1 AND path < ?2");
    insert_leaf_ = db_.prepare("INSERT INTO leaves (path, value) VALUES (?1, ?2)");
    add_token_ = db_.prepare("INSERT OR IGNORE INTO tokens (digest) VALUES (?1)");
    remove_token_ = db_.prepare("DELETE FROM tokens WHERE digest = ?1");
    clear_tokens_ = db_.prepare("DELETE FROM tokens");
    add_session_ = db_.prepare("INSERT OR REPLACE INTO sessions (digest, expires) VALUES (?1, ?2)");
    prune_sessions_ = db_.prepare("DELETE FROM sessions WHERE expires <= ?1");
    add_event_ = db_.prepare("INSERT INTO analytics (day, name, params) VALUES (?1, ?2, ?3)");
  }
}

void Database::begin() { db_.exec("BEGIN IMMEDIATE"); }
void Database::commit() { db_.exec("COMMIT"); }
void Database::rollback() { db_.exec("ROLLBACK"); }
void Database::savepoint() { db_.exec("SAVEPOINT step"); }
void Database::release() { db_.exec("RELEASE step"); }
void Database::rollback_to_savepoint() { db_.exec("ROLLBACK TO step; RELEASE step"); }

nlohmann::json Database::read(const StorePath& path) {
  nlohmann::json tree;  // null
  const std::string text = path_text(path);
  if (!path.empty()) {
    read_one_.bind(1, text);
    if (read_one_.step()) {
      tree = read_one_.text(0);
      read_one_.reset();
      return tree;
    }
    read_one_.reset();
  }
  Statement& rows = path.empty() ? read_all_ : read_range_;
  if (!path.empty()) rows.bind(1, range_start(text)).bind(2, range_end(text));
  const std::size_t skip = path.empty() ? 0 : text.size() + 1;
  while (rows.step()) {
    const std::string row_path = rows.text(0);
    insert_leaf(tree, split_path_text(std::string_view(row_path).substr(skip)), rows.text(1));
  }
  rows.reset();
  return tree;
}

void Database::put(const StorePath& path, const std::string& value) {
  erase(path);
  // A leaf above the new value would break the invariant; it is replaced by
  // the object that now holds the value.
  std::string prefix;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (i > 0) prefix.push_back('/');
    prefix += path[i];
    erase_one_.bind(1, prefix).run();
  }
  insert_leaf_.bind(1, path_text(path)).bind(2, value).run();
}

void Database::erase(const StorePath& path) {
  const std::string text = path_text(path);
  erase_one_.bind(1, text).run();
  erase_range_.bind(1, range_start(text)).bind(2, range_end(text)).run();
}

void Database::add_token(const std::string& digest) { add_token_.bind(1, digest).run(); }

bool Database::has_token(const std::string& digest) {
  has_token_.bind(1, digest);
  const bool found = has_token_.step();
  has_token_.reset();
  return found;
}

void Database::remove_token(const std::string& digest) { remove_token_.bind(1, digest).run(); }

void Database::clear_tokens() { clear_tokens_.run(); }

std::int64_t Database::token_count() {
  count_tokens_.step();
  const std::int64_t n = count_tokens_.integer(0);
  count_tokens_.reset();
  return n;
}

void Database::add_session(const std::string& digest, std::int64_t expires_unix) {
  add_session_.bind(1, digest).bind(2, expires_unix).run();
}

std::vector<std::pair<std::string, std::int64_t>> Database::live_sessions(std::int64_t now_unix) {
  if (mode_ == Mode::Writer) prune_sessions_.bind(1, now_unix).run();
  std::vector<std::pair<std::string, std::int64_t>> out;
  list_sessions_.bind(1, now_unix);
  while (list_sessions_.step()) out.emplace_back(list_sessions_.text(0), list_sessions_.integer(1));
  list_sessions_.reset();
  return out;
}

void Database::add_event(const std::string& day, const std::string& name,
                         const std::string& params_json) {
  add_event_.bind(1, day).bind(2, name).bind(3, params_json).run();
}

std::vector<std::pair<std::string, std::int64_t>> Database::event_counts() {
  std::vector<std::pair<std::string, std::int64_t>> out;
  while (count_events_.step()) out.emplace_back(count_events_.text(0), count_events_.integer(1));
  count_events_.reset();
  return out;
}

}  // namespace asterism::server
