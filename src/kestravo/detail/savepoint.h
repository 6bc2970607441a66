// A savepoint: on its own connection state a transaction, inside a caller's transaction a nested part
// of it. Rolled back (and released) unless committed.
#pragma once

#include "base/result.h"
#include "store/connection.h"

namespace zolt::kestravo::detail {

class Savepoint {
 public:
  static Result<Savepoint> begin(store::Connection& connection);
  Savepoint(Savepoint&& other) noexcept : m_connection(std::exchange(other.m_connection, nullptr)) {}
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint();

  Result<void> commit();

 private:
  explicit Savepoint(store::Connection& connection) : m_connection(&connection) {}
  store::Connection* m_connection;
};

}  // namespace zolt::kestravo::detail
