// The store backends a test runs against: the SQLite file and the shared
// PostgreSQL database (a fresh database on the test program's throwaway
// cluster).
#pragma once

#include "pg_cluster.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

namespace asterism::server::testing {

enum class Backend { Sqlite, Postgres };

inline const auto kBackends = ::testing::Values(Backend::Sqlite, Backend::Postgres);

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Where a test's store lives: a file in `dir`, or a new database.
inline std::string fresh_location(Backend backend, const TempDir& dir) {
    if (backend == Backend::Sqlite) return (dir / "store.sqlite3").string();
    return PgCluster::shared().fresh_database();
}

}  // namespace asterism::server::testing
