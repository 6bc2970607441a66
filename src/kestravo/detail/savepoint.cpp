/*
 * Brackets a group of writes in a named savepoint: begin opens it and hands out the owning object,
 * and commit releases it, while destroying an uncommitted object undoes the writes.
 */
#include "kestravo/detail/savepoint.h"

namespace zolt::kestravo::detail {

namespace {
constexpr const char* kName = "kestravo_write";
}

Result<Savepoint> Savepoint::begin(store::Connection& connection) {
  TRY(connection.exec_script(std::string("SAVEPOINT ") + kName));
  return Savepoint(connection);
}

Savepoint::~Savepoint() {
  if (!m_connection) return;
  // Undo this savepoint's writes, then drop it; a transaction it opened ends with it.
  (void)m_connection->exec_script(std::string("ROLLBACK TO ") + kName);
  (void)m_connection->exec_script(std::string("RELEASE ") + kName);
}

Result<void> Savepoint::commit() {
  // Clearing the pointer first keeps the destructor from rolling back a second time, whatever
  // RELEASE answers. Call commit at most once.
  store::Connection* connection = std::exchange(m_connection, nullptr);
  auto released = connection->exec_script(std::string("RELEASE ") + kName);
  if (!released) {
    (void)connection->exec_script(std::string("ROLLBACK TO ") + kName);
    (void)connection->exec_script(std::string("RELEASE ") + kName);
  }
  return released;
}

}  // namespace zolt::kestravo::detail
