// The audit log: an append-only record of operations with consequences, and its listing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"
#include "store/database.h"

namespace zolt::store {

// Writes one row on a connection the caller already holds; reports failure.
Result<void> audit_insert(Connection& connection, std::string_view actor, std::string_view action,
                          std::optional<std::string_view> target, std::optional<std::string_view> detail);

// Writes one row with actor "user", taking the lock itself. A failure is dropped silently: the
// caller's operation goes on as if the record had been written. Never call it holding the lock.
void audit_record(Database& db, std::string_view action, std::optional<std::string_view> target = std::nullopt,
                  std::optional<std::string_view> detail = std::nullopt);

// As audit_record, on a thread of its own, for callers whose answer should not wait for the write:
// a commit waits for the disk, which now and then takes tens of milliseconds. The row is written
// inline when no thread can be started.
void audit_record_in_background(std::shared_ptr<Database> db, std::string action,
                                std::optional<std::string> target = std::nullopt,
                                std::optional<std::string> detail = std::nullopt);

// The newest entries first: at most 200 without a limit, never more than 5,000.
Result<Json> audit_entries(Connection& connection, std::optional<std::uint32_t> limit);

}  // namespace zolt::store
