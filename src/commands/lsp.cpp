// The language server commands: listing the known servers with the programs found for them, and
// starting, feeding and stopping server sessions for folders of a trusted workspace.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "core/child_environment.h"
#include "core/command_binding.h"
#include "core/folder_trust.h"
#include "lsp/lsp_catalogue.h"
#include "lsp/lsp_events.h"
#include "lsp/lsp_lookup.h"
#include "lsp/lsp_session.h"
#include "lsp/lsp_spawn.h"
#include "lsp/lsp_trace.h"
#include "platform/channel.h"
#include "store/audit.h"
#include "store/database.h"
#include "workspace/path_confinement.h"

namespace zolt::commands {

namespace {

using core::bind_command;
using core::CommandMode;

constexpr const char* kRestrictedText =
    "This folder is in Restricted Mode, so language servers do not start. Trust the folder to start them "
    "(Workspace: Manage Trust).";

Result<Json> lsp_servers(AppState& state) {
  const auto roots = workspace_roots(state);
  std::optional<std::string> root;
  // A project's node_modules/.bin may hold a program of the project's own choosing: searched only in a
  // trusted workspace, and only in its first root.
  if (roots && !roots->empty() && open_workspace_trust(state) == TrustLevel::Trusted) root = roots->front();
  Json out = Json::array();
  for (const auto& spec : lsp::lsp_catalogue())
    out.push_back(lsp::lsp_server_info_json(lsp::lsp_resolve_command(spec, root)));
  return out;
}

// Whether the workspace root holding `folder` is trusted; a database failure or no holding root
// counts as not trusted.
bool folder_may_run_servers(AppState& state, const std::string& folder) {
  const auto roots = workspace_roots(state);
  if (!roots || !state.db) return false;
  const auto root = workspace::containing_root(*roots, folder);
  if (!root) return false;
  auto connection = state.db->lock();
  const auto level = folder_trust(*connection, *root);
  return level && *level == TrustLevel::Trusted;
}

// `first`: messages the server gets the moment it is started (the initialize request and what follows
// it), so its start-up overlaps whatever keeps the page from sending them after this answer.
Result<Json> lsp_start(AppState& state, std::string server_id, std::string root, platform::Channel on_event,
                       std::optional<std::vector<std::string>> first) {
  lsp::lsp_trace(0, "start", server_id);
  const auto roots = TRY(require_workspace_roots(state));
  const auto* spec = lsp::find_lsp_server(server_id);
  if (!spec) return std::unexpected(AppError::invalid_input("unknown language server: " + server_id));
  const std::string folder = TRY(workspace::resolve_in_workspace(roots, root));
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected(AppError::invalid_input("language server root must be a folder"));
  }
  if (!folder_may_run_servers(state, folder)) return std::unexpected(AppError::conflict(kRestrictedText));
  const auto found = lsp::lsp_resolve_command(*spec, folder);
  auto sink = std::make_shared<const std::function<void(lsp::LspEvent)>>(
      [channel = std::move(on_event)](lsp::LspEvent event) { (void)channel.send(lsp::lsp_event_value(event)); });
  const auto started = TRY(lsp::lsp_spawn(state.lsp, found, folder, std::move(sink), core::child_environment()));
  lsp::lsp_trace(started.session, "spawned", started.command);
  if (first && !first->empty()) {
    if (auto sent = lsp::lsp_send_many(*state.lsp, started.session, *first, std::nullopt); !sent) {
      lsp::lsp_stop(*state.lsp, started.session);
      return std::unexpected(sent.error());
    }
  }
  // The page sends the open documents only once it has this answer; on a page about to spend a few
  // hundred milliseconds drawing a large file, an answer held up by the disk reaches it after that.
  store::audit_record_in_background(state.db, "lsp.start", started.command, server_id);
  lsp::lsp_trace(started.session, "answered");
  Json out = Json::object();
  out["session"] = started.session;
  out["command"] = started.command;
  return out;
}

Result<void> lsp_send(AppState& state, std::uint32_t session, std::string message) {
  return lsp::lsp_send(*state.lsp, session, message);
}

Result<void> lsp_send_batch(AppState& state, std::uint32_t session, std::vector<std::string> messages,
                            std::optional<std::uint64_t> order) {
  // The call's arrival, apart from its queueing: a batch may wait here for the one numbered before it.
  if (lsp::lsp_trace_on()) lsp::lsp_trace(session, "arrived", fmt::format("batch {}", order.value_or(0)));
  return lsp::lsp_send_many(*state.lsp, session, messages, order);
}

Result<void> lsp_stop(AppState& state, std::uint32_t session) {
  lsp::lsp_stop(*state.lsp, session);
  return {};
}

}  // namespace

void register_lsp_commands(core::CommandTable& table) {
  table.add(bind_command("lsp_servers", CommandMode::Task, {}, &lsp_servers));
  table.add(bind_command("lsp_start", CommandMode::Task, {"serverId", "root", "onEvent", "first"}, &lsp_start));
  table.add(bind_command("lsp_send", CommandMode::Task, {"session", "message"}, &lsp_send));
  table.add(bind_command("lsp_send_batch", CommandMode::Task, {"session", "messages", "order"}, &lsp_send_batch));
  table.add(bind_command("lsp_stop", CommandMode::Task, {"session"}, &lsp_stop));
}

}  // namespace zolt::commands
