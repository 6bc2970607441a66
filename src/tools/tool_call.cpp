/*
 * Takes one tool call from its raw arguments to an audited outcome. The arguments and the server
 * record are checked first, then the stored rules give a verdict, and only a call that is not
 * denied gets the server started and its tool looked up. A plugin's call without an allowing rule
 * waits for the user's answer, while the user's own call goes straight on. Denials, refusals and
 * failed calls come back as a CallOutcome with an error text, whereas bad arguments, an unknown
 * server or a failed first start are returned as errors.
 */
#include "tools/tool_call.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/json_convert.h"
#include "store/audit.h"
#include "store/database.h"
#include "tools/rules.h"
#include "tools/server_store.h"
#include "tools/tool_manager.h"

namespace zolt::tools {

namespace {

// Counted in code points, not bytes, because first_chars does the cutting.
constexpr std::size_t kApprovalArgumentChars = 8000;

// Gives the audit row the top-level keys only, so argument values stay out of the log. Sorting
// makes the text independent of the object's key order: {"b": 1, "a": 2} gives "a,b".
std::string argument_names(const Json& arguments) {
  std::vector<std::string> names;
  for (const auto& [key, value] : arguments.items()) names.push_back(key);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) joined += ",";
    joined += names[i];
  }
  return joined;
}

// The first `limit` characters of the text.
std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t end = 0;
  for (const auto& point : base::code_points(text)) {
    if (count == limit) break;
    ++count;
    // Tracks the byte offset just past the last whole code point, so the cut cannot split a
    // multi-byte character. For "aéb" with a limit of 2, end goes from 1 to 3. The subtraction
    // relies on point.bytes being a view into text.
    end = static_cast<std::size_t>(point.bytes.data() - text.data()) + point.bytes.size();
  }
  return text.substr(0, end);
}

// Invalid UTF-8 is replaced instead of making dump throw. The result is for display: once cut, it
// may no longer parse as JSON.
std::string indented_arguments(const Json& arguments) {
  return first_chars(SortedJson(arguments).dump(2, ' ', false, nlohmann::detail::error_handler_t::replace),
                     kApprovalArgumentChars);
}

std::string requested_by(const Actor& actor) {
  if (actor.command) return fmt::format("the plugin {} (command {})", actor.plugin_id, *actor.command);
  return fmt::format("the plugin {}", actor.plugin_id);
}

// Holds references only, so the actor, name, verdict and joined argument names must outlive it; in
// run_tool_call they last for the whole call.
struct AuditFacts {
  const Actor& actor;
  const std::string& full_name;
  const ToolVerdict& verdict;
  const std::string& names;
};

// Builds a detail such as "denied; rule X; arguments [a,b]" followed by the suffix. It takes the
// database lock itself, so callers do not hold it. The insert's result is dropped, so a failed
// audit write does not change the call's outcome.
void audit_call(store::Database& db, const AuditFacts& facts, std::string_view outcome, std::string_view suffix) {
  const std::string detail = fmt::format("{}; rule {}; arguments [{}]{}", outcome,
                                         facts.verdict.rule.value_or("none (default ask)"), facts.names, suffix);
  auto connection = db.lock();
  (void)store::audit_insert(*connection, facts.actor.audit_name(), "mcp.call", facts.full_name, detail);
}

// The pointer refers into the given vector and is valid only while that vector lives unchanged.
const McpTool* find_tool(const std::vector<McpTool>& tools, const std::string& name) {
  for (const auto& candidate : tools) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

// Starts the server unless it runs, and answers its client with a tool of that name.
Result<std::optional<LiveServer>> running_server(ToolManager& manager, store::Database& db, const McpServer& record,
                                                 const std::string& tool,
                                                 const std::optional<std::string>& workspace_root) {
  TRY(manager.start_mcp_server(db, record.id, workspace_root));
  // Starting and fetching are separate steps, so the server can be stopped between them; a missing
  // client is therefore reported as a conflict.
  auto live = manager.live_server(record.id);
  if (!live) return std::unexpected(AppError::conflict(fmt::format("{} is not running.", record.name)));
  if (!find_tool(live->tools, tool)) {
    return std::unexpected(AppError::not_found(fmt::format("{} has no tool named {}", record.name, tool)));
  }
  return live;
}

}  // namespace

std::expected<Actor, std::string> Actor::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "internally tagged enum Actor"));
  auto kind = base::json_field<std::string>(value, "kind");
  // A kind that is absent and one that cannot be read as a string give this same message.
  if (!kind) return std::unexpected(std::string("missing field `kind`"));
  if (*kind == "user") return Actor::user();
  if (*kind != "plugin") {
    return std::unexpected(fmt::format("unknown variant `{}`, expected `user` or `plugin`", *kind));
  }
  auto id = base::json_field<std::string>(value, "id");
  if (!id) return std::unexpected(std::move(id).error());
  auto command = base::json_field<std::optional<std::string>>(value, "command");
  if (!command) return std::unexpected(std::move(command).error());
  return Actor::plugin(std::move(*id), std::move(*command));
}

std::string Actor::audit_name() const { return kind == Kind::User ? "user" : "plugin:" + plugin_id; }

Json call_outcome_json(const CallOutcome& outcome) {
  // Stays JSON null when the call produced no result, so the "result" key is present either way.
  Json result;
  if (outcome.result) {
    result = Json{{"content", outcome.result->content},
                  {"structuredContent", outcome.result->structured_content ? *outcome.result->structured_content : Json()},
                  {"isError", outcome.result->is_error}};
  }
  return Json{{"fullName", outcome.full_name},
              {"verdict", tool_verdict_json(outcome.verdict)},
              {"outcome", outcome.outcome},
              {"result", result},
              {"error", optional_json(outcome.error)},
              {"durationMs", outcome.duration_ms}};
}

Result<CallOutcome> run_tool_call(ToolManager& manager, store::Database& db, const std::string& server,
                                  const std::string& tool, const Json& arguments, const Actor& actor,
                                  std::optional<std::string> workspace_root) {
  // argument_names later walks the keys, which needs an object; arrays and plain values stop here.
  if (!arguments.is_object()) return std::unexpected(AppError::invalid_input("the arguments are a JSON object"));
  const std::size_t size = arguments.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace).size();
  if (size > kMaxCallArgumentBytes) {
    return std::unexpected(AppError::invalid_input(
        fmt::format("the arguments are {} bytes; the limit is {}", size, kMaxCallArgumentBytes)));
  }
  McpServer record;
  {
    // The lock covers just this read. Starting the server, waiting for approval and running the
    // tool can take long, and other database users must not wait for them.
    auto connection = db.lock();
    record = TRY(mcp_server_load(*connection, server));
  }
  CallOutcome outcome;
  outcome.full_name = tool_full_name(server, tool);
  {
    auto connection = db.lock();
    outcome.verdict = tool_verdict(TRY(tool_rules_list(*connection)), outcome.full_name);
  }
  const std::string names = argument_names(arguments);
  const AuditFacts facts{actor, outcome.full_name, outcome.verdict, names};

  // Comes before the start, so a denied call launches nothing. It applies to the user's own calls
  // as well as a plugin's.
  if (outcome.verdict.decision == ToolDecision::Deny) {
    audit_call(db, facts, "denied", "");
    outcome.outcome = "denied";
    outcome.error = fmt::format("Denied by the rule {}.", outcome.verdict.rule.value_or(""));
    return outcome;
  }
  auto live = TRY(running_server(manager, db, record, tool, workspace_root));
  // Not null, because running_server has just found the tool in this same list. It points into
  // live->tools, so it must not be used once live is replaced in the retry below.
  const McpTool* listed = find_tool(live->tools, tool);

  if (outcome.verdict.decision == ToolDecision::Allow) {
    outcome.outcome = "allowed";
  } else if (actor.kind == Actor::Kind::User) {
    // The user's own request is the approval.
    outcome.outcome = "approved";
  } else {
    ApprovalRequest request;
    request.id = manager.take_approval_id();
    request.server = server;
    request.server_name = record.name;
    request.tool = tool;
    request.full_name = outcome.full_name;
    request.title = listed->title;
    request.description = listed->description;
    request.annotations = listed->annotations;
    request.arguments = indented_arguments(arguments);
    request.requested_by = requested_by(actor);
    // Blocks this thread until the user answers or the manager's approval time-out passes, which
    // yields no value.
    const auto answer = manager.request_tool_approval(request);
    if (!answer) {
      audit_call(db, facts, "refused", "; no answer in time");
      outcome.outcome = "refused";
      outcome.error = "Nobody answered the approval request in time.";
      return outcome;
    }
    // Handled before the refusal check so that a remembered "no" is stored too, as a Deny rule. A
    // failed write is ignored and the answer still applies to this call.
    if (answer->remember) {
      // A tool name may hold a star: the remembered rule names exactly this tool, never a family.
      (void)tool_rule_write(manager, db, exact_rule_pattern(outcome.full_name),
                            answer->allow ? ToolDecision::Allow : ToolDecision::Deny);
    }
    if (!answer->allow) {
      audit_call(db, facts, "refused", " by the user");
      outcome.outcome = "refused";
      outcome.error = "You refused this call.";
      return outcome;
    }
    outcome.outcome = "approved";
  }

  // Measured from here, the duration leaves out the first start and the wait for approval, but
  // includes a restart made for the retry.
  const auto started = std::chrono::steady_clock::now();
  const auto timeout = std::chrono::milliseconds(record.timeout_ms);
  auto called = live->client->mcp_call_tool(tool, arguments, timeout);
  if (!called && called.error().kind == McpError::Kind::Transport && called.error().transport.session_lost()) {
    // The server forgot the session or went away before it took the call in: once, on a fresh session.
    manager.end_lost_session(server, live->client.get(), called.error().display());
    // The approval already given still holds, so the user is not asked again. The tool is looked
    // up anew, since the fresh session may list different ones.
    auto again = running_server(manager, db, record, tool, workspace_root);
    if (again) {
      live = std::move(*again);
      called = live->client->mcp_call_tool(tool, arguments, timeout);
    } else {
      // Puts a failed restart into the same form as a failed call, so it is audited and returned
      // in the outcome below.
      called = std::unexpected(McpError::connection_ended(app_error_message(again.error())));
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  outcome.duration_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // A tool that reports its own error still counts as a completed call: it is audited as "tool
  // error" and returned in result, with outcome.error left empty.
  if (called) {
    audit_call(db, facts, outcome.outcome,
               fmt::format("; {} in {} ms", called->is_error ? "tool error" : "ok", outcome.duration_ms));
    outcome.result = std::move(*called);
    return outcome;
  }
  const std::string text = called.error().display();
  audit_call(db, facts, outcome.outcome, fmt::format("; failed in {} ms: {}", outcome.duration_ms, text));
  // The outcome stays "allowed" or "approved", since that word records the decision; a failed call
  // shows by its error text and missing result.
  outcome.error = text;
  return outcome;
}

}  // namespace zolt::tools
