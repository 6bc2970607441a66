// Database: the program's one connection behind one lock, taken per statement or short series.
#pragma once

#include <mutex>

#include "store/connection.h"

namespace zolt::store {

// The locked connection: holding it is holding the lock. The lock is not re-entrant, so code that
// holds it passes the Connection& on instead of locking again.
class LockedConnection {
 public:
  LockedConnection(std::mutex& mutex, Connection& connection) : m_lock(mutex), m_connection(&connection) {}
  Connection& operator*() const { return *m_connection; }
  Connection* operator->() const { return m_connection; }

 private:
  std::unique_lock<std::mutex> m_lock;
  Connection* m_connection;
};

class Database {
 public:
  explicit Database(Connection connection) : m_connection(std::move(connection)) {}
  LockedConnection lock() { return LockedConnection(m_mutex, m_connection); }

 private:
  std::mutex m_mutex;
  Connection m_connection;
};

}  // namespace zolt::store
