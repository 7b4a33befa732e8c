/*
 * Keeps a JSON tree, token and session digests and analytics events in SQLite, and picks the
 * PostgreSQL backend instead when the location is such a URI. The tree is stored as one row per
 * string leaf; read() rebuilds nested objects from a key range, and put() and erase() clear that
 * same range before anything is inserted. Statements are prepared in the constructor, after the
 * schema exists, and reset after use. Writers group changes through begin(), savepoint() and
 * commit(). DatabasePool lends connections to threads, opening new ones up to its size.
 */
#include "database.hpp"

#include "postgres.hpp"
#include "wire/encoding.hpp"

#include <algorithm>

namespace asterism::server {

// For "a/b" the range runs from "a/b/" up to but not including "a/b0". Siblings such as "a/b-c" or
// "a/bc" sort outside it, and so does "a/b" itself, which callers handle with a separate
// statement.
void subtree_range(const std::string& text, std::string& low, std::string& high) {
    low.assign(text).push_back('/');
    high.assign(text).push_back('0');
}

// Keys b, c with value "x" turn a null tree into {"b":{"c":"x"}}. An empty `relative` replaces the
// tree itself with the string.
void insert_leaf(nlohmann::json& tree, const StorePath& relative, std::string value) {
    nlohmann::json* node = &tree;
    for (const std::string& key : relative) {
        if (!node->is_object()) *node = nlohmann::json::object();
        node = &(*node)[key];
    }
    *node = std::move(value);
}

namespace {

// WITHOUT ROWID stores the rows in primary key order, so a subtree is one contiguous scan. The
// analytics id is the rowid, which grows as rows are inserted, so the smallest id is the oldest
// event.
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

void path_text_into(const StorePath& path, std::size_t keys, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < keys; ++i) {
        if (i > 0) out.push_back('/');
        out += path[i];
    }
}

}  // namespace

bool is_postgresql(std::string_view location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

namespace {

// Where a URI holds a password: the user part's (from the first ':' after
// the scheme to the last '@' — a password written without escapes may hold
// '/', '?' or '@', and cutting too much is the safe side) and each
// password= parameter's value. Sorted from the last to the first, without
// overlaps.
std::vector<std::pair<std::size_t, std::size_t>> password_spans(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (!is_postgresql(text)) return spans;
    const std::size_t scheme = text.find("://") + 3;
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos && at >= scheme) {
        const std::size_t colon = text.find(':', scheme);
        if (colon != std::string_view::npos && colon < at) spans.emplace_back(colon + 1, at);
    }
    for (std::size_t pos = text.find("password=", scheme); pos != std::string_view::npos; pos = text.find("password=", pos + 1)) {
        // Skips longer names that merely end the same way, such as sslpassword=. The index is
        // valid because pos lies past the scheme.
        if (text[pos - 1] != '?' && text[pos - 1] != '&') continue;
        const std::size_t end = std::min(text.find('&', pos + 9), text.size());
        spans.emplace_back(pos + 9, end);
    }
    std::sort(spans.begin(), spans.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    for (const auto& span : spans) {
        if (!kept.empty() && span.second > kept.back().first) continue;
        kept.push_back(span);
    }
    return kept;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    // The search resumes after the inserted text, so a password of "*" replaced by "***" does not
    // match its own replacement forever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::string redacted(std::string_view location) {
    std::string text(location);
    // Spans come last to first, so a replacement that changes the length leaves the offsets still
    // to be used valid.
    for (const auto& [begin, end] : password_spans(location)) text.replace(begin, end - begin, "***");
    return text;
}

std::string without_passwords(std::string message, std::string_view location) {
    replace_all(message, location, redacted(location));
    for (const auto& [begin, end] : password_spans(location)) {
        const std::string_view raw = location.substr(begin, end - begin);
        replace_all(message, raw, "***");
        // A client may quote the password decoded: for "p%40ss" in the URI the message can hold
        // "p@ss". A malformed escape yields no decoded form and is skipped.
        if (const std::optional<std::string> decoded = wire::percentDecode(raw, false)) replace_all(message, *decoded, "***");
    }
    return message;
}

std::unique_ptr<Database> open_database(const std::string& location, Database::Mode mode) {
    if (is_postgresql(location)) return std::make_unique<PgDatabase>(location, mode);
    return std::make_unique<SqliteDatabase>(location, mode);
}

SqliteDatabase::SqliteDatabase(const std::string& file, Mode mode)
    : db_(file, mode == Mode::Writer ? Connection::Mode::ReadWrite : Connection::Mode::ReadOnly), mode_(mode) {
    // The tables must exist before the statements below are prepared against them, so the writer
    // creates them here first.
    if (mode == Mode::Writer) {
        db_.exec("PRAGMA journal_mode=WAL");
        db_.exec("PRAGMA synchronous=FULL");
        db_.exec(kSchema);
    }
    read_one_ = db_.prepare("SELECT value FROM leaves WHERE path = ?1");
    read_range_ = db_.prepare("SELECT path, value FROM leaves WHERE path >= ?1 AND path < ?2 ORDER BY path");
    read_all_ = db_.prepare("SELECT path, value FROM leaves ORDER BY path");
    has_token_ = db_.prepare("SELECT 1 FROM tokens WHERE digest = ?1");
    count_tokens_ = db_.prepare("SELECT count(*) FROM tokens");
    // Strictly later than now, the exact complement of the pruning statement's <=: a session
    // expiring at this second is already over.
    list_sessions_ = db_.prepare("SELECT digest, expires FROM sessions WHERE expires > ?1");
    session_expiry_ = db_.prepare("SELECT expires FROM sessions WHERE digest = ?1");
    count_events_ = db_.prepare("SELECT name, count(*) AS n FROM analytics GROUP BY name ORDER BY n DESC, name");
    if (mode == Mode::Writer) {
        // Prepared once: a group commit runs a savepoint pair per write, and
        // parsing them each time cost more than the writes themselves.
        begin_ = db_.prepare("BEGIN IMMEDIATE");
        commit_ = db_.prepare("COMMIT");
        rollback_ = db_.prepare("ROLLBACK");
        savepoint_ = db_.prepare("SAVEPOINT step");
        release_ = db_.prepare("RELEASE step");
        rollback_to_ = db_.prepare("ROLLBACK TO step");
        erase_one_ = db_.prepare("DELETE FROM leaves WHERE path = ?1");
        erase_range_ = db_.prepare("DELETE FROM leaves WHERE path >= ?1 AND path < ?2");
        insert_leaf_ = db_.prepare("INSERT INTO leaves (path, value) VALUES (?1, ?2)");
        add_token_ = db_.prepare("INSERT OR IGNORE INTO tokens (digest) VALUES (?1)");
        remove_token_ = db_.prepare("DELETE FROM tokens WHERE digest = ?1");
        clear_tokens_ = db_.prepare("DELETE FROM tokens");
        add_session_ = db_.prepare("INSERT OR REPLACE INTO sessions (digest, expires) VALUES (?1, ?2)");
        prune_sessions_ = db_.prepare("DELETE FROM sessions WHERE expires <= ?1");
        remove_session_ = db_.prepare("DELETE FROM sessions WHERE digest = ?1");
        clear_sessions_ = db_.prepare("DELETE FROM sessions");
        add_event_ = db_.prepare("INSERT INTO analytics (day, name, params) VALUES (?1, ?2, ?3)");
        // The casts make length() count bytes, as add_event() does with size(); on text it counts
        // characters. coalesce turns the NULL sum of an empty table into 0.
        total_events_ = db_.prepare(
            "SELECT count(*), coalesce(sum(length(CAST(name AS BLOB)) + length(CAST(params AS BLOB))), 0) "
            "FROM analytics");
        oldest_events_ = db_.prepare(
            "SELECT id, length(CAST(name AS BLOB)) + length(CAST(params AS BLOB)) FROM analytics "
            "ORDER BY id LIMIT 256");
        drop_events_ = db_.prepare("DELETE FROM analytics WHERE id <= ?1");
    }
}

// BEGIN IMMEDIATE takes the write lock at once, so a competing writer is met here and not halfway
// through the changes.
void SqliteDatabase::begin() { begin_.run(); }
void SqliteDatabase::commit() { commit_.run(); }
void SqliteDatabase::rollback() {
    // The cached totals may include rows that the rollback removes, so limit_events() must count
    // afresh.
    event_totals_.reset();
    rollback_.run();
}
void SqliteDatabase::savepoint() { savepoint_.run(); }
void SqliteDatabase::release() { release_.run(); }
void SqliteDatabase::rollback_to_savepoint() {
    event_totals_.reset();
    rollback_to_.run();
    // ROLLBACK TO undoes the changes but leaves the savepoint open; releasing it closes the scope
    // so the next one does not nest inside it.
    release_.run();
}

nlohmann::json SqliteDatabase::read(const StorePath& path) {
    nlohmann::json tree;  // null
    const std::string text = path_text(path);
    if (!path.empty()) {
        read_one_.bind_static(1, text);
        // A row at the path itself is a leaf, and by the invariant nothing lies below it, so the
        // range need not be read.
        if (read_one_.step()) {
            tree = read_one_.text(0);
            read_one_.reset();
            return tree;
        }
        read_one_.reset();
    }
    Statement& rows = path.empty() ? read_all_ : read_range_;
    std::string low, high;
    if (!path.empty()) {
        subtree_range(text, low, high);
        rows.bind_static(1, low).bind_static(2, high);
    }
    // For "a/b" the skip is 4, which turns the row "a/b/c/d" into the relative path "c/d".
    const std::size_t skip = path.empty() ? 0 : text.size() + 1;
    while (rows.step()) {
        const std::string row_path = rows.text(0);
        insert_leaf(tree, split_path_text(std::string_view(row_path).substr(skip)), rows.text(1));
    }
    rows.reset();
    return tree;
}

void SqliteDatabase::erase_text(const std::string& text) {
    erase_one_.bind_static(1, text).run();
    subtree_range(text, low_, high_);
    erase_range_.bind_static(1, low_).bind_static(2, high_).run();
}

// Takes several statements, so it must run inside a transaction or savepoint to be all or nothing.
// Clearing the path first lets the plain INSERT at the end meet no duplicate key.
void SqliteDatabase::put(const StorePath& path, std::string_view value) {
    path_text_into(path, path.size(), text_);
    erase_text(text_);
    // A leaf above the new value would break the invariant; it is replaced by
    // the object that now holds the value.
    for (std::size_t keys = 1; keys < path.size(); ++keys) {
        // For a/b/c this deletes "a" and "a/b". low_ is free again, as the range erase that used
        // it has finished.
        path_text_into(path, keys, low_);
        erase_one_.bind_static(1, low_).run();
    }
    insert_leaf_.bind_static(1, text_).bind_static(2, value).run();
}

void SqliteDatabase::erase(const StorePath& path) {
    path_text_into(path, path.size(), text_);
    erase_text(text_);
}

void SqliteDatabase::add_token(const std::string& digest) { add_token_.bind(1, digest).run(); }

bool SqliteDatabase::has_token(const std::string& digest) {
    has_token_.bind(1, digest);
    const bool found = has_token_.step();
    has_token_.reset();
    return found;
}

void SqliteDatabase::remove_token(const std::string& digest) { remove_token_.bind(1, digest).run(); }

void SqliteDatabase::clear_tokens() { clear_tokens_.run(); }

std::int64_t SqliteDatabase::token_count() {
    count_tokens_.step();
    const std::int64_t n = count_tokens_.integer(0);
    count_tokens_.reset();
    return n;
}

void SqliteDatabase::add_session(const std::string& digest, std::int64_t expires_unix) {
    add_session_.bind(1, digest).bind(2, expires_unix).run();
}

std::vector<std::pair<std::string, std::int64_t>> SqliteDatabase::live_sessions(std::int64_t now_unix) {
    // A reader's connection is read-only, so it relies on the query's own filter to leave expired
    // sessions out.
    if (mode_ == Mode::Writer) prune_sessions_.bind(1, now_unix).run();
    std::vector<std::pair<std::string, std::int64_t>> out;
    list_sessions_.bind(1, now_unix);
    while (list_sessions_.step()) out.emplace_back(list_sessions_.text(0), list_sessions_.integer(1));
    list_sessions_.reset();
    return out;
}

void SqliteDatabase::remove_session(const std::string& digest) { remove_session_.bind(1, digest).run(); }
void SqliteDatabase::clear_sessions() { clear_sessions_.run(); }
void SqliteDatabase::prune_sessions(std::int64_t now_unix) { prune_sessions_.bind(1, now_unix).run(); }

std::optional<std::int64_t> SqliteDatabase::session_expiry(const std::string& digest) {
    session_expiry_.bind(1, digest);
    std::optional<std::int64_t> out;
    if (session_expiry_.step()) out = session_expiry_.integer(0);
    session_expiry_.reset();
    return out;
}

void SqliteDatabase::add_event(const std::string& day, const std::string& name, const std::string& params_json) {
    add_event_.bind(1, day).bind(2, name).bind(3, params_json).run();
    if (event_totals_) {
        event_totals_->first += 1;
        event_totals_->second += static_cast<std::int64_t>(name.size() + params_json.size());
    }
}

void SqliteDatabase::limit_events(std::int64_t max_rows, std::int64_t max_bytes) {
    if (!event_totals_) {
        total_events_.step();
        event_totals_.emplace(total_events_.integer(0), total_events_.integer(1));
        total_events_.reset();
    }
    auto& [rows, bytes] = *event_totals_;
    // Each round walks up to 256 of the oldest rows, then deletes them in one statement. With 1000
    // rows and room for 700, the first round leaves 744 and the second stops after 44 more.
    while (rows > max_rows || bytes > max_bytes) {
        std::int64_t last = -1;
        while ((rows > max_rows || bytes > max_bytes) && oldest_events_.step()) {
            last = oldest_events_.integer(0);
            rows -= 1;
            bytes -= oldest_events_.integer(1);
        }
        oldest_events_.reset();
        if (last < 0) break;  // the table is empty
        drop_events_.bind(1, last).run();
    }
}

std::vector<std::pair<std::string, std::int64_t>> SqliteDatabase::event_counts() {
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (count_events_.step()) out.emplace_back(count_events_.text(0), count_events_.integer(1));
    count_events_.reset();
    return out;
}

// A size of 0 would leave lease() waiting forever, so it becomes 1.
DatabasePool::DatabasePool(Open open, std::size_t size) : open_(std::move(open)), size_(size == 0 ? 1 : size) {}

DatabasePool::Lease DatabasePool::lease() {
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || open_count_ < size_; });
        if (!idle_.empty()) {
            std::unique_ptr<Database> db = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(db));
        }
        // The slot is claimed while the lock is held, so threads opening at the same time cannot
        // exceed size_ together.
        ++open_count_;
    }
    // Opened outside the lock: a connection to a remote database can take a
    // while, and the other readers need not wait for it.
    try {
        return Lease(*this, open_());
    } catch (...) {
        // Gives the claimed slot back, else each failed open would shrink the pool for good.
        std::lock_guard lock(mutex_);
        --open_count_;
        freed_.notify_one();
        throw;
    }
}

DatabasePool::Lease::~Lease() {
    if (!pool_) return;
    std::lock_guard lock(pool_->mutex_);
    if (db_) {
        pool_->idle_.push_back(std::move(db_));
    } else {
        // After discard() the connection is gone; lowering the count lets a waiting thread open a
        // fresh one.
        --pool_->open_count_;
    }
    pool_->freed_.notify_one();
}

}  // namespace asterism::server
