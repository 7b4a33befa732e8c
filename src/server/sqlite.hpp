// A thin RAII layer over the SQLite C API: one connection, prepared
// statements that reset themselves, and errors thrown as SqliteError with the
// failing call and SQLite's own message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace asterism::server {

// Any failure of the durable store, whichever backend.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqliteError : public StoreError {
public:
    using StoreError::StoreError;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds are 1-based, as in SQLite. Text is copied (SQLITE_TRANSIENT).
    Statement& bind(int index, std::string_view text);
    // Binds without a copy: `text` must stay unchanged until the statement is
    // reset.
    Statement& bind_static(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);

    // True while a row is available; false once the statement is done.
    bool step();
    // Runs to completion, ignoring rows; then resets.
    void run();
    void reset();

    std::string text(int column) const;
    std::int64_t integer(int column) const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    enum class Mode { ReadWrite, ReadOnly };

    // Opens (and for ReadWrite creates) the database file. Throws SqliteError
    // naming the file when it cannot.
    Connection(const std::string& file, Mode mode);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs one or more statements without results.
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace asterism::server
