/*
 * Wraps one SQLite connection and its prepared statements so that handles are released by
 * destructors and failed calls become SqliteError. A Connection opens the database and hands out
 * Statements, which are bound, stepped, read by column and then reset for the next use. Each
 * Statement keeps the connection's raw handle beside its own, because SQLite stores the error text
 * on the connection.
 */
#include "sqlite.hpp"

#include <utility>

namespace asterism::server {

namespace {
[[noreturn]] void fail(sqlite3* db, std::string_view where, std::string_view what) {
    throw SqliteError(std::string(where) + ": " + std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
}  // namespace

// Only the first statement in `sql` is compiled, since the tail pointer is passed as null.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        fail(db, "Statement::Statement()", "cannot prepare \"" + std::string(sql) + "\"");
    }
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
    // SQLite binds NULL for a null pointer, so an empty view without data is given "" and stays
    // empty text.
    if (sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        fail(db_, "Statement::bind()", "cannot bind text " + std::to_string(index));
    }
    return *this;
}

Statement& Statement::bind_static(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_STATIC) !=
        SQLITE_OK) {
        fail(db_, "Statement::bind_static()", "cannot bind text " + std::to_string(index));
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        fail(db_, "Statement::bind()", "cannot bind integer " + std::to_string(index));
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const std::string sql = sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "";
    // SQLite keeps the step's error on the connection across this reset, so fail() can still read
    // the message. The bindings stay in place.
    sqlite3_reset(stmt_);
    fail(db_, "Statement::step()", "\"" + sql + "\" failed");
}

void Statement::run() {
    while (step()) {}
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // A reset alone keeps the old values; clearing them makes parameters NULL until they are bound
    // again, and ends the use of text given to bind_static().
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
    // Fetch the text before the size: this call may convert the value, and the byte count must be
    // that of the converted form. The integer 42 gives "42" and size 2. A NULL column comes back
    // as an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

Connection::Connection(const std::string& file, Mode mode) {
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // A failed open can still leave a handle. It is closed here, after its message is copied,
        // because the destructor does not run when a constructor throws.
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError("Connection::Connection(): cannot open the database \"" + file + "\": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another connection (the reader, or `asterism analytics`) may hold a lock
    // for a moment; wait for it rather than failing.
    sqlite3_busy_timeout(db_, 5000);
}

// With close_v2 a Statement may outlive its Connection: SQLite puts off the real close until the
// last statement is finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::exec(std::string_view sql) {
    char* error = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw SqliteError("Connection::exec(): \"" + text + "\" failed: " + message);
    }
}

}  // namespace asterism::server
