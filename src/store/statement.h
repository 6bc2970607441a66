// Statement: one prepared SQLite statement with numbered parameters and typed column reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zolt::store {

class Statement {
 public:
  // `owned` statements are finalised on destruction; borrowed ones (from the connection's cache)
  // are reset and their parameters cleared so the next user starts clean.
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool owned) : m_db(db), m_stmt(stmt), m_owned(owned) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as "?1" in the SQL text.
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, std::nullopt_t);
  template <typename T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, std::int64_t> && !std::is_same_v<T, bool>)
  Result<void> bind(int index, T value) {
    return bind(index, static_cast<std::int64_t>(value));
  }

  // Binds each value to ?1, ?2, ... in order.
  template <typename... Values>
  Result<void> bind_all(const Values&... values) {
    int index = 0;
    Result<void> result;
    ((result = result ? bind(++index, values) : result), ...);
    return result;
  }

  // Advances to the next row: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Runs the statement to its end, ignoring any rows.
  Result<void> run();

  bool is_null(int column) const;
  // Reads a column, failing when it holds another type (NULL in a text column included).
  Result<std::int64_t> int64(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::optional<std::int64_t>> optional_int64(int column) const;

 private:
  AppError error(int code) const;
  AppError type_error(int column, std::string_view expected) const;
  void release();

  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
  bool m_owned = true;
};

}  // namespace zolt::store
