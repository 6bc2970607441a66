// Building database files at a chosen schema version for the store tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "store/connection.h"
#include "store/migrations.h"

namespace zolt::test {

// A file at `version` made by applying the first `version` migrations directly, as an older build would.
inline void make_database_at(const std::string& path, std::uint32_t version) {
  auto connection = store::Connection::open(path).value();
  for (std::uint32_t n = 1; n <= version; ++n) {
    ASSERT_TRUE(connection.exec_script(std::string(store::kMigrations[n - 1].sql)).has_value());
  }
  ASSERT_TRUE(connection.exec_script("PRAGMA user_version = " + std::to_string(version)).has_value());
}

inline std::int64_t query(store::Connection& connection, const std::string& sql) {
  auto value = connection.query_int64(sql);
  EXPECT_TRUE(value.has_value()) << sql << ": " << (value ? "" : value.error().text());
  return value.value_or(-1);
}

inline std::int64_t user_version(const std::string& path) {
  auto connection = store::Connection::open(path).value();
  return query(connection, "PRAGMA user_version");
}

}  // namespace zolt::test
