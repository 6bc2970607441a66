/*
 * Wraps one prepared SQLite statement: bind the parameters, step to a row, then read its columns
 * by type, with failures returned as database errors. The statement pointer carries the duty to
 * clean up: a move empties the source and release() skips an empty pointer, so cleanup happens
 * once. Column reads need a preceding step() that returned true.
 */
#include "store/statement.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <utility>

namespace zolt::store {

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)), m_owned(other.m_owned) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is given up before its pointer is overwritten, or it would leak.
    // The self-check above keeps this from dropping the very statement being assigned.
    release();
    m_db = other.m_db;
    m_stmt = std::exchange(other.m_stmt, nullptr);
    m_owned = other.m_owned;
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (!m_stmt) return;
  if (m_owned) {
    sqlite3_finalize(m_stmt);
  } else {
    sqlite3_reset(m_stmt);
    // A reset alone keeps the bound values, so the next user of a cached statement could run with
    // an old parameter it did not set.
    sqlite3_clear_bindings(m_stmt);
  }
  m_stmt = nullptr;
}

AppError Statement::error(int code) const {
  // SQLite's message describes the latest call on the connection, so it is read before another
  // call can replace it.
  return AppError::db(DbError{code, sqlite3_errmsg(m_db)});
}

AppError Statement::type_error(int column, std::string_view expected) const {
  // Indexed by SQLite's type codes, 1 for integer to 5 for null, so slot 0 is only filler.
  static constexpr const char* kTypeNames[] = {"", "integer", "real", "text", "blob", "null"};
  const int type = sqlite3_column_type(m_stmt, column);
  return AppError::db(DbError{SQLITE_MISMATCH, fmt::format("invalid column type {} at index {}, expected {}",
                                                           kTypeNames[type], column, expected)});
}

Result<void> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(m_stmt, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may be gone by the
  // time of step().
  const int rc = sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> Statement::bind(int index, std::nullopt_t) {
  const int rc = sqlite3_bind_null(m_stmt, index);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error(rc));
}

Result<void> Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Result<std::int64_t> Statement::int64(int column) const {
  // Without this test SQLite would convert silently, reading the text "12" as 12.
  if (sqlite3_column_type(m_stmt, column) != SQLITE_INTEGER) return std::unexpected(type_error(column, "integer"));
  return sqlite3_column_int64(m_stmt, column);
}

Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT) return std::unexpected(type_error(column, "text"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  // The byte count, taken after the text call, keeps any NUL bytes inside the value.
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  return TRY(text(column));
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>();
  return TRY(int64(column));
}

}  // namespace zolt::store
