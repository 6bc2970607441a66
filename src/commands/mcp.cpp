// The MCP commands: configured servers, their start and stop, logs, tools with verdicts, tool rules,
// approvals and tool calls.
#include <cstdint>
#include <optional>
#include <string>

#include "commands/registry.h"
#include "core/command_binding.h"
#include "store/database.h"
#include "tools/rules.h"
#include "tools/server_config.h"
#include "tools/tool_call.h"
#include "tools/tool_manager.h"

namespace zolt::commands {

namespace {

// The decision argument of tool_rule_set: exactly "allow", "ask" or "deny".
struct DecisionArg {
  // Ask stands only in a default-constructed argument; a successful from_json_value replaces it
  // with the parsed decision.
  tools::ToolDecision value = tools::ToolDecision::Ask;

  // Reports a bad value as plain text instead of an AppError. The type is tested first because the
  // string reads below hold only for a JSON string, so a number such as 1 ends at the type error
  // and "maybe" ends at the unknown-variant text.
  static std::expected<DecisionArg, std::string> from_json_value(const Json& json) {
    if (!json.is_string()) return std::unexpected(base::invalid_type(json, "enum ToolDecision"));
    const auto decision = tools::tool_decision_from_name(json.get<std::string>());
    if (!decision) {
      return std::unexpected(
          "unknown variant `" + json.get<std::string>() + "`, expected one of `allow`, `ask`, `deny`");
    }
    return DecisionArg{*decision};
  }
};

// Dereferences the pointer without a test, so state.tool_manager must be set before a command of
// this table runs.
tools::ToolManager& manager_of(AppState& state) { return *state.tool_manager; }

// A failed look-up of the roots and an empty list both give nullopt, so starting a server or
// calling a tool goes on without a folder here instead of failing.
std::optional<std::string> first_root(const AppState& state) {
  const auto roots = workspace_roots(state);
  if (!roots || roots->empty()) return std::nullopt;
  return roots->front();
}

Result<Json> mcp_servers(AppState& state) { return tools::mcp_servers_json(manager_of(state), *state.db); }

Json mcp_server_log(AppState& state, std::string id) { return Json(manager_of(state).log_lines(id)); }

Result<Json> mcp_server_save(AppState& state, tools::ServerInput input) {
  return tools::mcp_server_save(manager_of(state), *state.db, input);
}

Result<void> mcp_server_remove(AppState& state, std::string id) {
  return tools::mcp_server_remove(manager_of(state), *state.db, id);
}

Result<void> mcp_server_enable(AppState& state, std::string id, bool enabled) {
  return tools::mcp_server_enable(manager_of(state), *state.db, id, enabled);
}

// The root is read anew at each start, so a server gets the first folder of the workspace open at
// that moment, or nullopt when there is none.
Result<Json> mcp_server_start(AppState& state, std::string id) {
  return manager_of(state).start_mcp_server(*state.db, id, first_root(state));
}

// Answers a JSON null in every case; there is no error path here through which the page could
// learn how the stop went.
Json mcp_server_stop(AppState& state, std::string id) {
  manager_of(state).stop_mcp_server(id);
  return Json();
}

Result<Json> mcp_tools(AppState& state, std::string id) { return tools::mcp_tools_json(manager_of(state), *state.db, id); }

Result<Json> tool_rules(AppState& state) { return tools::tool_rules_json(*state.db); }

// Unwraps the parsed argument into the plain optional that tool_rule_write takes. "deny" arrives
// there as Deny, while an absent decision arrives as an empty optional, which is not the same as
// Ask.
Result<void> tool_rule_set(AppState& state, std::string pattern, std::optional<DecisionArg> decision) {
  std::optional<tools::ToolDecision> chosen;
  if (decision) chosen = decision->value;
  return tools::tool_rule_write(manager_of(state), *state.db, pattern, chosen);
}

Result<void> tool_approval_answer(AppState& state, std::uint64_t id, tools::ApprovalAnswer answer) {
  return manager_of(state).answer_tool_approval(id, answer);
}

// Every call that reaches this command comes from the page, which speaks for the user. The page may
// name a plugin it acts for, which only makes the call stricter (a plugin is asked for approval);
// nothing an argument says can make a plugin's call count as the user's.
Result<Json> mcp_call(AppState& state, std::string server, std::string tool, Json arguments, tools::Actor actor) {
  // An error from run_tool_call leaves through TRY as the command's own error; only an outcome
  // that came back is turned into JSON. The first root goes along as an optional, so a call can be
  // made with no workspace open.
  const auto outcome =
      TRY(tools::run_tool_call(manager_of(state), *state.db, server, tool, arguments, actor, first_root(state)));
  return tools::call_outcome_json(outcome);
}

}  // namespace

// The names in braces are the page's argument keys and pair by position with the handler's
// parameters after AppState. Reordering one side alone would hand a value to the wrong parameter,
// and where both are strings, as with "server" and "tool", the types would not show it.
void register_mcp_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("mcp_call", CommandMode::Task, {"server", "tool", "arguments", "actor"}, &mcp_call));
  table.add(bind_command("mcp_server_enable", CommandMode::Task, {"id", "enabled"}, &mcp_server_enable));
  table.add(bind_command("mcp_server_log", CommandMode::InHandler, {"id"}, &mcp_server_log));
  table.add(bind_command("mcp_server_remove", CommandMode::Task, {"id"}, &mcp_server_remove));
  table.add(bind_command("mcp_server_save", CommandMode::Task, {"input"}, &mcp_server_save));
  table.add(bind_command("mcp_server_start", CommandMode::Task, {"id"}, &mcp_server_start));
  table.add(bind_command("mcp_server_stop", CommandMode::Task, {"id"}, &mcp_server_stop));
  table.add(bind_command("mcp_servers", CommandMode::InHandler, {}, &mcp_servers));
  table.add(bind_command("mcp_tools", CommandMode::InHandler, {"id"}, &mcp_tools));
  table.add(bind_command("tool_approval_answer", CommandMode::InHandler, {"id", "answer"}, &tool_approval_answer));
  table.add(bind_command("tool_rule_set", CommandMode::InHandler, {"pattern", "decision"}, &tool_rule_set));
  table.add(bind_command("tool_rules", CommandMode::InHandler, {}, &tool_rules));
}

}  // namespace zolt::commands
