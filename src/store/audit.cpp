/*
 * Writes audit rows and lists them as JSON. A background record runs audit_record on another
 * thread, which takes the database lock and hands the connection to audit_insert; code already
 * holding a connection calls audit_insert directly and learns whether the write failed.
 */
#include "store/audit.h"

#include <algorithm>
#include <utility>

#include "base/thread.h"
#include "store/db_open.h"

namespace zolt::store {

namespace {
constexpr std::uint32_t kDefaultLimit = 200;
constexpr std::uint32_t kMaxLimit = 5000;
}  // namespace

Result<void> audit_insert(Connection& connection, std::string_view actor, std::string_view action,
                          std::optional<std::string_view> target, std::optional<std::string_view> detail) {
  auto stmt = TRY(
      connection.cached("INSERT INTO audit_log (ts_ms, actor, action, target, detail) VALUES (?1, ?2, ?3, ?4, ?5)"));
  TRY(stmt.bind_all(static_cast<std::int64_t>(wall_clock_ms()), actor, action, target, detail));
  TRY(stmt.run());
  return {};
}

void audit_record(Database& db, std::string_view action, std::optional<std::string_view> target,
                  std::optional<std::string_view> detail) {
  // The lock lasts until the function returns, so preparing, binding and running the insert happen
  // under one hold.
  auto connection = db.lock();
  (void)audit_insert(*connection, "user", action, target, detail);
}

void audit_record_in_background(std::shared_ptr<Database> db, std::string action, std::optional<std::string> target,
                                std::optional<std::string> detail) {
  if (!db) return;
  // The captured shared_ptr keeps the database alive until the thread has written, even if the
  // caller drops its own.
  auto write = [db, action = std::move(action), target = std::move(target), detail = std::move(detail)] {
    audit_record(*db, action, target, detail);
  };
  // The thread takes a copy, so `write` is still whole when none could be started.
  if (!base::start_thread("zolt-audit", write)) write();
}

Result<Json> audit_entries(Connection& connection, std::optional<std::uint32_t> limit) {
  // A limit of 9000 becomes 5000, and 0 stays 0 and gives an empty array.
  const std::uint32_t rows = limit ? std::min(*limit, kMaxLimit) : kDefaultLimit;
  auto stmt = TRY(
      connection.cached("SELECT id, ts_ms, actor, action, target, detail FROM audit_log ORDER BY id DESC LIMIT ?1"));
  TRY(stmt.bind(1, static_cast<std::int64_t>(rows)));
  Json entries = Json::array();
  while (TRY(stmt.step())) {
    const std::int64_t ts = TRY(stmt.int64(1));
    // A negative time would turn into a huge number in the unsigned cast below, so one such row
    // fails the whole listing.
    if (ts < 0) return std::unexpected(AppError::db(DbError{0, "ts_ms is negative"}));
    // Appended in their fixed order without searching the members (see bookmark_row_read).
    Json entry(Json::value_t::object);
    auto& members = static_cast<Json::object_t::Container&>(entry.get_ref<Json::object_t&>());
    members.reserve(6);
    members.emplace_back("id", TRY(stmt.int64(0)));
    members.emplace_back("tsMs", static_cast<std::uint64_t>(ts));
    members.emplace_back("actor", TRY(stmt.text(2)));
    members.emplace_back("action", TRY(stmt.text(3)));
    auto target = TRY(stmt.optional_text(4));
    // SQL NULL becomes JSON null, so the key is present in every entry.
    members.emplace_back("target", target ? Json(std::move(*target)) : Json());
    auto detail = TRY(stmt.optional_text(5));
    members.emplace_back("detail", detail ? Json(std::move(*detail)) : Json());
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace zolt::store
