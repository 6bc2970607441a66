// Connection: one open SQLite database handle, its statements and its error texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zolt::store {

class Connection {
 public:
  // Opens (creating when missing) read-write, without SQLite's own mutex (callers serialise access)
  // and with extended result codes.
  static Result<Connection> open(const std::string& path);

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A fresh statement, finalised when it goes out of scope.
  Result<Statement> prepare(std::string_view sql);
  // The connection's kept statement for `sql`, prepared once; for statements run again and again.
  Result<Statement> cached(const std::string& sql);
  // Runs a script of statements without parameters (the program's own fixed SQL only).
  Result<void> exec_script(const std::string& sql);

  // A single-value query such as "PRAGMA user_version".
  Result<std::int64_t> query_int64(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  bool in_transaction() const;
  void set_busy_timeout(int ms);

  AppError last_error(int code) const;
  sqlite3* handle() const { return m_db; }

 private:
  explicit Connection(sqlite3* db) : m_db(db) {}
  void close();

  sqlite3* m_db = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> m_cache;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // Begins with "BEGIN DEFERRED".
  static Result<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept : m_connection(std::exchange(other.m_connection, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Connection& connection) : m_connection(&connection) {}
  Connection* m_connection;
};

}  // namespace zolt::store
