// The server's durable state in one SQLite file: the event store's JSON tree,
// the digests of messaging tokens and write sessions, and analytics events.
//
// The tree is kept as its leaves: one row per string value, keyed by the
// canonical path text (keys joined by '/'). Inner nodes exist only through
// the leaves below them, so an object left without leaves disappears, and a
// subtree is the range of rows whose key starts with "PATH/". Invariant: no
// row's path lies above another row's path.
//
// Opened in WAL mode with synchronous=FULL: once commit() returns, the change
// is on disk and survives a killed process (and a power cut). A Database is
// one connection and is not thread-safe; the writer and each reader own
// their own.
#pragma once

#include "sqlite.hpp"
#include "store_path.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace asterism::server {

class Database {
 public:
  enum class Mode { Writer, Reader };

  // Writer creates the file and its tables when missing; Reader expects an
  // existing file (the server creates it first).
  Database(const std::string& file, Mode mode);

  // --- transactions (Writer) -------------------------------------------
  void begin();
  void commit();
  void rollback();
  // Nested scopes inside a transaction, so one failing step of a group can
  // be undone without undoing the others.
  void savepoint();
  void release();
  void rollback_to_savepoint();

  // --- the tree ----------------------------------------------------------
  // The value at `path`: a string for a leaf, an object for an inner node,
  // null when nothing is stored at or below it.
  nlohmann::json read(const StorePath& path);
  // Stores `value` at `path` (not the root), replacing whatever stood at or
  // below it and any leaf above it.
  void put(const StorePath& path, const std::string& value);
  // Removes whatever is at or below `path` (not the root).
  void erase(const StorePath& path);

  // --- messaging tokens (digests only) ---------------------------------
  void add_token(const std::string& digest);
  bool has_token(const std::string& digest);
  void remove_token(const std::string& digest);
  void clear_tokens();
  std::int64_t token_count();

  // --- write sessions (digests only) -----------------------------------
  void add_session(const std::string& digest, std::int64_t expires_unix);
  // Sessions still valid at `now_unix`; removes the expired ones first.
  std::vector<std::pair<std::string, std::int64_t>> live_sessions(std::int64_t now_unix);

  // --- analytics ---------------------------------------------------------
  void add_event(const std::string& day, const std::string& name, const std::string& params_json);
  // Event counts by name, most frequent first (ties by name).
  std::vector<std::pair<std::string, std::int64_t>> event_counts();

 private:
  Connection db_;
  Mode mode_;
  Statement read_one_, read_range_, read_all_;
  Statement erase_one_, erase_range_, insert_leaf_;
  Statement add_token_, has_token_, remove_token_, clear_tokens_, count_tokens_;
  Statement add_session_, prune_sessions_, list_sessions_;
  Statement add_event_, count_events_;
};

}  // namespace asterism::server
