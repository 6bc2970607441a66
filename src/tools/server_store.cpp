/*
 * Reads and writes the rows behind MCP servers and tool rules, one prepared statement per
 * operation on a connection the caller supplies. Server columns are named once in a shared list,
 * and the row reader and the upsert both depend on its order. List-valued fields travel as JSON
 * text in a single column and are unpacked again on reading. Picking a new id and writing the
 * record are separate steps, so a caller adding a server does them in that order.
 */
#include "tools/server_store.h"

#include <set>

#include <fmt/format.h>

#include "base/time.h"

namespace zolt::tools {

namespace {

// The order is a contract: read_row reads these columns by index 0 to 12, and the upsert's
// placeholders follow the same sequence. A column added or moved here must change in both places.
constexpr std::string_view kColumns =
    "id, name, transport, command, args, cwd, url, env_names, header_names, enabled, timeout_ms, created_ms, "
    "updated_ms";

// A JSON array of strings, or an empty list for anything else.
std::vector<std::string> string_list(const std::string& text) {
  // With exceptions turned off, malformed text parses to a discarded value, which is not an array
  // and so ends as an empty list.
  const Json parsed = Json::parse(text, nullptr, false);
  std::vector<std::string> list;
  if (!parsed.is_array()) return list;
  for (const auto& item : parsed) {
    // One element of another type empties the whole result: ["a", 1] gives no entries, not just
    // "a".
    if (!item.is_string()) return {};
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::string list_text(const std::vector<std::string>& list) { return Json(list).dump(); }

Result<McpServer> read_row(store::Statement& stmt) {
  McpServer record;
  record.id = TRY(stmt.text(0));
  record.name = TRY(stmt.text(1));
  record.transport = TRY(stmt.text(2));
  record.command = TRY(stmt.optional_text(3));
  record.args = string_list(TRY(stmt.text(4)));
  record.cwd = TRY(stmt.optional_text(5));
  record.url = TRY(stmt.optional_text(6));
  record.env_names = string_list(TRY(stmt.text(7)));
  record.header_names = string_list(TRY(stmt.text(8)));
  record.enabled = TRY(stmt.int64(9)) != 0;
  const std::int64_t timeout = TRY(stmt.int64(10));
  // A negative stored number would turn into a huge unsigned timeout if cast directly, so it
  // becomes 0.
  record.timeout_ms = timeout < 0 ? 0 : static_cast<std::uint64_t>(timeout);
  record.created_ms = TRY(stmt.int64(11));
  record.updated_ms = TRY(stmt.int64(12));
  return record;
}

}  // namespace

Result<McpServer> mcp_server_load(store::Connection& connection, std::string_view id) {
  auto stmt = TRY(connection.prepare(fmt::format("SELECT {} FROM mcp_servers WHERE id = ?1", kColumns)));
  TRY(stmt.bind(1, id));
  if (!TRY(stmt.step())) return std::unexpected(AppError::not_found(fmt::format("MCP server {}", id)));
  return read_row(stmt);
}

Result<std::vector<McpServer>> mcp_servers_list(store::Connection& connection) {
  auto stmt =
      TRY(connection.prepare(fmt::format("SELECT {} FROM mcp_servers ORDER BY name COLLATE NOCASE, id", kColumns)));
  std::vector<McpServer> records;
  while (TRY(stmt.step())) records.push_back(TRY(read_row(stmt)));
  return records;
}

// Twelve values fill thirteen columns because ?12, the current time, is used for both created_ms
// and updated_ms. On a conflict the SET list leaves created_ms out, so the first save's time
// survives. The times inside the record are not read.
Result<void> mcp_server_upsert(store::Connection& connection, const McpServer& record) {
  auto stmt = TRY(connection.prepare(fmt::format(
      "INSERT INTO mcp_servers ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12) "
      "ON CONFLICT(id) DO UPDATE SET name = excluded.name, transport = excluded.transport, "
      "command = excluded.command, args = excluded.args, cwd = excluded.cwd, url = excluded.url, "
      "env_names = excluded.env_names, header_names = excluded.header_names, enabled = excluded.enabled, "
      "timeout_ms = excluded.timeout_ms, updated_ms = excluded.updated_ms",
      kColumns)));
  TRY(stmt.bind_all(record.id, record.name, record.transport, record.command, list_text(record.args), record.cwd,
                    record.url, list_text(record.env_names), list_text(record.header_names),
                    static_cast<std::int64_t>(record.enabled ? 1 : 0), static_cast<std::int64_t>(record.timeout_ms),
                    base::now_ms_clamped()));
  return stmt.run();
}

Result<std::string> assign_server_id(store::Connection& connection, std::string_view trimmed_name) {
  const std::string base = server_id_from_name(trimmed_name);
  auto stmt = TRY(connection.prepare("SELECT id FROM mcp_servers"));
  std::set<std::string> taken;
  while (TRY(stmt.step())) taken.insert(TRY(stmt.text(0)));
  std::string candidate = base;
  // With "my-server" and "my-server-2" taken, the counter goes from 2 to 3 and "my-server-3" is
  // returned. Nothing is reserved: an upsert under an id stored in the meantime would replace that
  // row.
  for (std::uint64_t counter = 2; taken.contains(candidate); ++counter) candidate = fmt::format("{}-{}", base, counter);
  return candidate;
}

Result<std::vector<ToolRule>> tool_rules_list(store::Connection& connection) {
  auto stmt = TRY(connection.prepare("SELECT pattern, decision FROM tool_rules ORDER BY pattern"));
  std::vector<ToolRule> rules;
  while (TRY(stmt.step())) {
    std::string pattern = TRY(stmt.text(0));
    const auto decision = tool_decision_from_name(TRY(stmt.text(1)));
    if (decision) rules.push_back(ToolRule{std::move(pattern), *decision});
  }
  return rules;
}

}  // namespace zolt::tools
