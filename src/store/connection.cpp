/*
 * Wraps one SQLite handle with its kept statements, and builds transactions on it. The connection
 * owns the handle and the cached statements and releases them in close, which the destructor and
 * move assignment share. A Transaction points at its Connection, which must therefore stay in
 * place until the transaction ends.
 */
#include "store/connection.h"

#include <sqlite3.h>

#include <utility>

namespace zolt::store {

Result<Connection> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, whose message must be read before it is closed.
    // Without one, the text comes from the code alone, and closing null does nothing.
    AppError error = AppError::db(DbError{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)});
    sqlite3_close(db);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_cache(std::move(other.m_cache)) {
  // Emptied explicitly, because a statement left in both maps would be finalised twice.
  other.m_cache.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    m_db = std::exchange(other.m_db, nullptr);
    m_cache = std::move(other.m_cache);
    other.m_cache.clear();
  }
  return *this;
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any is unfinalised and
  // leaves the handle open.
  for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
  m_cache.clear();
  if (m_db) sqlite3_close(m_db);
  m_db = nullptr;
}

AppError Connection::last_error(int code) const {
  return AppError::db(DbError{code, sqlite3_errmsg(m_db)});
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return Statement(m_db, stmt, true);
}

// The key is the exact SQL text. Two calls with the same text share one SQLite statement, so the
// first use must be over before the second begins.
Result<Statement> Connection::cached(const std::string& sql) {
  auto found = m_cache.find(sql);
  if (found == m_cache.end()) {
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    found = m_cache.emplace(sql, stmt).first;
  }
  return Statement(m_db, found->second, false);
}

Result<void> Connection::exec_script(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  AppError error = AppError::db(DbError{rc, message ? message : sqlite3_errstr(rc)});
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

Result<std::int64_t> Connection::query_int64(std::string_view sql) {
  auto stmt = TRY(prepare(sql));
  if (!TRY(stmt.step())) return std::unexpected(AppError::db(DbError{0, "query returned no rows"}));
  return TRY(stmt.int64(0));
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(m_db);
}
std::int64_t Connection::changes() const {
  return sqlite3_changes64(m_db);
}
bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(m_db) == 0;
}
void Connection::set_busy_timeout(int ms) {
  sqlite3_busy_timeout(m_db, ms);
}

Result<Transaction> Transaction::begin(Connection& connection) {
  TRY(connection.exec_script("BEGIN DEFERRED"));
  return Transaction(connection);
}

Transaction::~Transaction() {
  // SQLite rolls back by itself on some errors, and a further ROLLBACK would then fail.
  if (m_connection && m_connection->in_transaction()) (void)m_connection->exec_script("ROLLBACK");
}

Result<void> Transaction::commit() {
  // Clearing the pointer first keeps the destructor out of it, and means commit may be called only
  // once.
  Connection* connection = std::exchange(m_connection, nullptr);
  auto committed = connection->exec_script("COMMIT");
  // A COMMIT refused as busy leaves the transaction open, so it is ended here; the caller still
  // gets the commit's error.
  if (!committed && connection->in_transaction()) (void)connection->exec_script("ROLLBACK");
  return committed;
}

}  // namespace zolt::store
