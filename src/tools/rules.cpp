/*
 * Keeps the decision for each pattern in the tool_rules table and reports it as JSON, either as a
 * plain list or resolved into a verdict for each tool of one server. The functions take the
 * database lock in an inner block and let it go before they build JSON or call the manager, so
 * neither happens while the connection is held.
 */
#include "tools/rules.h"

#include "base/time.h"
#include "store/audit.h"
#include "store/database.h"
#include "tools/server_store.h"
#include "tools/tool_manager.h"

namespace zolt::tools {

Result<void> tool_rule_write(ToolManager& manager, store::Database& db, std::string_view pattern,
                             std::optional<ToolDecision> decision) {
  TRY(check_rule_pattern(pattern));
  {
    auto connection = db.lock();
    if (decision) {
      // Writing a pattern again changes its decision and leaves created_ms at the time of the
      // first insert. A pattern that was removed and then written again gets a new time.
      auto stmt = TRY(connection->prepare(
          "INSERT INTO tool_rules (pattern, decision, created_ms) VALUES (?1, ?2, ?3)\n"
          "ON CONFLICT(pattern) DO UPDATE SET decision = excluded.decision"));
      TRY(stmt.bind_all(pattern, tool_decision_name(*decision), base::now_ms_clamped()));
      TRY(stmt.run());
    } else {
      // Clearing a pattern that has no rule deletes no row and still succeeds, with the same audit
      // entry and event.
      auto stmt = TRY(connection->prepare("DELETE FROM tool_rules WHERE pattern = ?1"));
      TRY(stmt.bind(1, pattern));
      TRY(stmt.run());
    }
    const std::string_view detail = decision ? tool_decision_name(*decision) : std::string_view("removed");
    (void)store::audit_insert(*connection, "user", "tool.rule", pattern, detail);
  }
  manager.emit_tool_event("mcp-changed", Json{{"rules", true}});
  return {};
}

Result<Json> tool_rules_json(store::Database& db) {
  std::vector<ToolRule> rules;
  {
    auto connection = db.lock();
    rules = TRY(tool_rules_list(*connection));
  }
  Json list = Json::array();
  for (const auto& rule : rules) {
    list.push_back(Json{{"pattern", rule.pattern}, {"decision", tool_decision_name(rule.decision)}});
  }
  return list;
}

Result<Json> mcp_tools_json(ToolManager& manager, store::Database& db, std::string_view id) {
  std::vector<ToolRule> rules;
  {
    auto connection = db.lock();
    // One read of the rules serves the whole loop, so the verdicts in one answer agree with each
    // other even when a rule is written meanwhile.
    rules = TRY(tool_rules_list(*connection));
  }
  Json list = Json::array();
  for (const auto& tool : manager.tools_of(id)) {
    const std::string full_name = tool_full_name(id, tool.name);
    list.push_back(Json{{"server", id},
                        {"name", tool.name},
                        {"fullName", full_name},
                        {"title", optional_json(tool.title)},
                        {"description", optional_json(tool.description)},
                        {"inputSchema", tool.input_schema},
                        {"outputSchema", tool.output_schema ? *tool.output_schema : Json()},
                        {"annotations", annotations_json(tool.annotations)},
                        {"verdict", tool_verdict_json(tool_verdict(rules, full_name))}});
  }
  return list;
}

}  // namespace zolt::tools
