// One tool call: the verdict of the rules, the server's start, the user's approval of a plugin's call,
// the call itself and its audit row.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "tools/mcp/mcp_types.h"
#include "tools/policy.h"

namespace zolt::store {
class Database;
}

namespace zolt::tools {

class ToolManager;

// Who asks for a call. The interface itself is the user; a plugin is named by its id.
struct Actor {
  enum class Kind { User, Plugin };
  Kind kind = Kind::User;
  std::string plugin_id;
  std::optional<std::string> command;

  static Actor user() { return Actor{}; }
  static Actor plugin(std::string id, std::optional<std::string> command = std::nullopt) {
    return Actor{Kind::Plugin, std::move(id), std::move(command)};
  }
  // {"kind": "user"} or {"kind": "plugin", "id", "command"}.
  static std::expected<Actor, std::string> from_json_value(const Json& value);
  // "user" or "plugin:<id>", as the audit log names it.
  std::string audit_name() const;
};

struct CallOutcome {
  std::string full_name;
  ToolVerdict verdict;
  std::string outcome;  // "allowed", "approved", "denied" or "refused"
  std::optional<ToolCallResult> result;
  std::optional<std::string> error;
  std::uint64_t duration_ms = 0;
};

Json call_outcome_json(const CallOutcome& outcome);

inline constexpr std::size_t kMaxCallArgumentBytes = 1048576;

// Runs the whole call on the calling thread, waiting for the approval and the tool as long as they
// take. Errors are the calls that end before a decision or before the tool could be reached.
Result<CallOutcome> run_tool_call(ToolManager& manager, store::Database& db, const std::string& server,
                                  const std::string& tool, const Json& arguments, const Actor& actor,
                                  std::optional<std::string> workspace_root);

}  // namespace zolt::tools
