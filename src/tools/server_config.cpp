/*
 * Lists, saves, removes and switches MCP servers, keeping three places in step: the database row,
 * the credential store and the manager's live entry. A save validates first, then under the
 * database lock writes credentials before the row, and undoes the credentials if a later step
 * fails. Events go out after the lock is released and the change is in the database. Secret values
 * live in the credential store, while the row holds their names, which is why those name lists
 * drive each cleanup.
 */
#include "tools/server_config.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/time.h"
#include "store/audit.h"
#include "store/database.h"
#include "store/secrets.h"
#include "tools/server_store.h"
#include "tools/tool_manager.h"

namespace zolt::tools {

namespace {

// The credential values a save changed, with what they held before, so a failed save can put them back.
class SecretUndo {
 public:
  Result<void> set(const std::string& name, const std::string& value) {
    // The old value is read before the change. If that read fails, nothing is written, so no value
    // is replaced without a copy to put back.
    TRY(remember(name));
    return store::secret_set(name, value);
  }
  Result<void> erase(const std::string& name) {
    TRY(remember(name));
    return store::secret_delete(name);
  }
  void roll_back() {
    // Undone newest first, so a name changed twice ends at its oldest value: after A to B to C,
    // the first step restores B and the second restores A.
    for (auto it = m_before.rbegin(); it != m_before.rend(); ++it) {
      if (it->second) {
        (void)store::secret_set(it->first, *it->second);
      } else {
        (void)store::secret_delete(it->first);
      }
    }
    m_before.clear();
  }

 private:
  Result<void> remember(const std::string& name) {
    m_before.emplace_back(name, TRY(store::secret_get(name)));
    return {};
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> m_before;
};

bool lists_name(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool has_line_break(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

// Writes the values of the used transport's list. A new server's listed names without a value are
// cleared, so an id used before never hands its old values to a new server.
Result<void> store_values(SecretUndo& undo, const std::string& id, std::string_view kind,
                          const std::vector<SecretInput>& entries, bool is_new) {
  for (const auto& entry : entries) {
    const std::string name = server_secret_name(id, kind, entry.name);
    // An entry without a value on an existing server leaves the stored one alone, so an edit need
    // not send secrets again.
    if (entry.value) {
      TRY(undo.set(name, *entry.value));
    } else if (is_new) {
      TRY(undo.erase(name));
    }
  }
  return {};
}

// Must run with the database lock held, on the connection passed in. It does not undo anything
// itself: an error return leaves the credential changes recorded in `undo` for the caller to roll
// back.
Result<McpServer> save_locked(store::Connection& connection, SecretUndo& undo, const ServerInput& input,
                              NormalisedServer normalised) {
  McpServer record = std::move(normalised.record);
  const bool is_new = !input.id.has_value();
  std::optional<McpServer> before;
  if (is_new) {
    record.id = TRY(assign_server_id(connection, record.name));
    record.enabled = normalised.enabled.value_or(true);
  } else {
    before = TRY(mcp_server_load(connection, *input.id));
    record.id = before->id;
    // An input that does not mention `enabled` keeps the current switch on an update, whereas a
    // new server starts out enabled.
    record.enabled = normalised.enabled.value_or(before->enabled);
  }
  // Only the transport in use keeps values: the other list's names are checked but never stored.
  if (record.transport == "stdio") {
    TRY(store_values(undo, record.id, "env", input.env, is_new));
  } else {
    TRY(store_values(undo, record.id, "header", input.headers, is_new));
  }
  TRY(mcp_server_upsert(connection, record));
  (void)store::audit_insert(connection, "user", is_new ? "mcp.server.add" : "mcp.server.update", record.id,
                            record.transport);
  if (before) {
    // Names the server no longer uses lose their values (failures here change nothing the user sees).
    for (const auto& name : before->env_names) {
      if (!lists_name(record.env_names, name)) (void)store::secret_delete(server_secret_name(record.id, "env", name));
    }
    for (const auto& name : before->header_names) {
      if (!lists_name(record.header_names, name)) {
        (void)store::secret_delete(server_secret_name(record.id, "header", name));
      }
    }
  }
  return mcp_server_load(connection, record.id);
}

// LIKE pattern of every rule of the server: "mcp__<id>__" with the wildcards escaped, then "%".
std::string rules_prefix_pattern(const std::string& id) {
  std::string pattern;
  for (const char c : "mcp__" + id + "__") {
    // An unescaped underscore matches any one character. For the id "ab", the plain pattern
    // mcp__ab__% would also match mcp__ab-2__run and delete another server's rules.
    if (c == '\\' || c == '%' || c == '_') pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern + "%";
}

}  // namespace

Result<Json> mcp_servers_json(ToolManager& manager, store::Database& db) {
  std::vector<McpServer> records;
  {
    auto connection = db.lock();
    records = TRY(mcp_servers_list(*connection));
  }
  Json list = Json::array();
  for (const auto& record : records) list.push_back(manager.server_with_status(record));
  return list;
}

Result<Json> mcp_server_save(ToolManager& manager, store::Database& db, const ServerInput& input) {
  auto normalised = TRY(validate_server_input(input));
  // Checked before the lock and before any write, so a refusal here has nothing to undo. A line
  // break would end the header line and let the rest of the value pass as another header.
  for (const auto& header : input.headers) {
    if (header.value && has_line_break(*header.value)) {
      return std::unexpected(AppError::invalid_input(fmt::format("the value of the header {} holds a line break", header.name)));
    }
  }
  SecretUndo undo;
  Result<McpServer> saved = std::unexpected(AppError::internal("the save did not run"));
  {
    auto connection = db.lock();
    saved = save_locked(*connection, undo, input, std::move(normalised));
    // Rolled back while the lock is still held, so another save cannot write the same credentials
    // between the failure and the restore.
    if (!saved) undo.roll_back();
  }
  if (!saved) return std::unexpected(std::move(saved).error());
  manager.emit_mcp_changed(saved->id);
  return manager.server_with_status(*saved);
}

Result<void> mcp_server_remove(ToolManager& manager, store::Database& db, const std::string& id) {
  McpServer record;
  {
    auto connection = db.lock();
    // Loaded first because the row is the record of which credential names belong to the server.
    // An unknown id fails here, before anything is stopped or deleted.
    record = TRY(mcp_server_load(*connection, id));
  }
  manager.stop_mcp_server(id);
  for (const auto& name : record.env_names) (void)store::secret_delete(server_secret_name(id, "env", name));
  for (const auto& name : record.header_names) (void)store::secret_delete(server_secret_name(id, "header", name));
  {
    auto connection = db.lock();
    auto remove = TRY(connection->prepare("DELETE FROM mcp_servers WHERE id = ?1"));
    TRY(remove.bind(1, id));
    TRY(remove.run());
    auto rules = TRY(connection->prepare("DELETE FROM tool_rules WHERE pattern LIKE ?1 ESCAPE '\\'"));
    TRY(rules.bind(1, rules_prefix_pattern(id)));
    TRY(rules.run());
    (void)store::audit_insert(*connection, "user", "mcp.server.remove", id, std::nullopt);
  }
  // The live entry goes last, after stop_mcp_server has used it to find and close the client.
  manager.drop_entry(id);
  manager.emit_mcp_changed(id);
  return {};
}

Result<void> mcp_server_enable(ToolManager& manager, store::Database& db, const std::string& id, bool enabled) {
  {
    auto connection = db.lock();
    auto update = TRY(connection->prepare("UPDATE mcp_servers SET enabled = ?2, updated_ms = ?3 WHERE id = ?1"));
    TRY(update.bind_all(id, static_cast<std::int64_t>(enabled ? 1 : 0), base::now_ms_clamped()));
    TRY(update.run());
    // No matching row means an unknown id, reported before any server is stopped or event sent.
    if (connection->changes() == 0) return std::unexpected(AppError::not_found("MCP server " + id));
  }
  // The row is already switched off at this point, so a start that loads the record from now on is
  // refused.
  if (!enabled) manager.stop_mcp_server(id);
  manager.emit_mcp_changed(id);
  return {};
}

}  // namespace zolt::tools
