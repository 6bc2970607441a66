// AppState: the one application state object, built in the set-up hook and handed to commands.
// Each subsystem adds its fields here in the order of release (declaration order).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "agent_browser/agent_browser_state.h"
#include "agent_streams/registry.h"
#include "agents/agent_detection.h"
#include "base/result.h"
#include "composer/composer_state.h"
#include "core/folder_trust.h"
#include "core/media_state.h"
#include "core/process_table.h"
#include "core/update_state.h"
#include "extension_host/host_process.h"
#include "extension_host/webview_pages_state.h"
#include "kestravo/state.h"
#include "lsp/lsp_session.h"
#include "terminals/terminal_table.h"

namespace zolt {

namespace store {
class Database;
}
namespace workspace {
class WorkspaceWatcher;
}
namespace composer {
struct BrindoRuns;
}
namespace tools {
class ToolManager;
}
namespace browser {
class PageLogStore;
}
namespace extensions {
struct ExtensionsState;
}
namespace dictation {
class DictationEngine;
class SpeechOutput;
class VoiceReceiverState;
}  // namespace dictation

struct AppState {
  // The one database connection, behind one lock taken per statement or short series (store/database.h).
  std::shared_ptr<store::Database> db;

  // The data directory (ZOLT_DATA_DIR, else the per-user application data folder).
  std::string data_dir;

  // Root folders of the open workspace, canonical; nothing while no workspace is open.
  mutable std::shared_mutex workspace_lock;
  std::optional<std::vector<std::string>> workspace;

  // The file watcher of the open workspace; empty while none is open or watching failed.
  std::mutex watcher_lock;
  std::shared_ptr<workspace::WorkspaceWatcher> watcher;

  // Every terminal of the run, running or ended, until it is removed.
  std::shared_ptr<terminals::TerminalTable> terminals = std::make_shared<terminals::TerminalTable>();

  // Terminals and stream sessions take their ids from this one counter, so they never collide.
  std::atomic<std::uint32_t> next_session_id{0};
  std::uint32_t take_session_id() { return next_session_id.fetch_add(1) + 1; }

  // Every stream (chat) session of the run, running or ended, until the chat command removes it.
  std::shared_ptr<agent_streams::ChatSessionRegistry> chat_sessions =
      std::make_shared<agent_streams::ChatSessionRegistry>();

  // Files registered with the loopback media server.
  MediaState media;

  // Process look-up and statistics; refreshed on demand.
  core::ProcessTable process_table;

  // The last agent detection; nothing until agents_detect has run. The lock is held only to copy or
  // replace the whole list, never while programs run.
  std::mutex detected_agents_lock;
  std::optional<std::vector<agents::AgentDetection>> detected_agents;

  // The port of the receiver of agents' hooks, set once during set-up before any command runs; nothing
  // when it did not start (agents are then launched without hooks).
  std::optional<std::uint16_t> hook_port;

  // The folder named at start, handed to the interface once by app_startup_info.
  std::mutex startup_path_lock;
  std::optional<std::string> startup_path;
  // Why the data directory takes no writes, found at start and shown by the page once (under the same lock).
  std::optional<std::string> data_dir_notice;

  // The BRINDAXEL run registry; made on first use by composer::brindo_runs_of, which alone reads this
  // field.
  std::shared_ptr<composer::BrindoRuns> brindo_runs;

  // Pane bindings, hold notes, interrupted messages and the typing lock of the composer.
  composer::ComposerState composer;

  // The MCP servers' live state and the approvals waiting for the user (tools/tool_manager.h), made with
  // the state by the commands layer; stop_mcp_servers stops every server at exit and mcp_server_pids
  // names the running ones' processes, since this layer cannot name the manager's type.
  std::shared_ptr<tools::ToolManager> tool_manager;
  std::function<void()> stop_mcp_servers;
  std::function<std::vector<pid_t>()> mcp_server_pids;
  // The plugins folder and the skills folder of the data directory, fixed at set-up.
  struct PluginFolders {
    std::string plugins;
    std::string skills;
  };
  PluginFolders plugins;
  // The planner's in-memory state: runner lock and tables, outcome queue, changed missions, running
  // verification commands, git lock and run counter. Built empty; threads keep a shared reference.
  std::shared_ptr<kestravo::KestravoState> kestravo = std::make_shared<kestravo::KestravoState>();
  // The self-updater's status, the downloaded release waiting for install and the check flag.
  std::shared_ptr<core::UpdateState> updates = std::make_shared<core::UpdateState>();
  // The running language server sessions; each session's output reader keeps a reference.
  std::shared_ptr<lsp::LspRegistry> lsp = std::make_shared<lsp::LspRegistry>();
  // The extension host slot (at most one host runs) and its generation counter.
  std::shared_ptr<extension_host::ExtHostSlot> exthost = std::make_shared<extension_host::ExtHostSlot>();

  // The page logs of every Browser pane (browser/page_services.h), made with the state by the commands
  // layer; each pane's handlers hold it too.
  std::shared_ptr<browser::PageLogStore> page_logs;

  // Speech output (one text at a time), made with the state by the commands layer.
  std::shared_ptr<dictation::SpeechOutput> speech;
  // The voice-command receiver's token and waiting utterances; empty when it did not start. Its
  // discovery file's path, once written, is taken out and deleted at exit.
  std::shared_ptr<dictation::VoiceReceiverState> voice;
  std::mutex voice_discovery_lock;
  std::optional<std::string> voice_discovery_path;
  // The dictation engine with its microphone and ducking threads, made by the dictation start in the
  // set-up hook; empty in a state built without it (headless tools, tests that need none).
  std::shared_ptr<dictation::DictationEngine> dictation;
  // The agents registered for the browser tools, the tool server's port, the agents' call locks and the
  // open-pane asks (agent_browser/agent_browser_state.h).
  std::shared_ptr<agent_browser::AgentBrowserState> agent_browser = std::make_shared<agent_browser::AgentBrowserState>();
  // The pages of extension webviews by unguessable label, shared with the pages server's handler.
  std::shared_ptr<extension_host::WebviewPages> webview_pages = std::make_shared<extension_host::WebviewPages>();
  // The editor extensions' folder, registry client, install lock and icon cache, made with the state by
  // the commands layer and shared by handle with the tasks that use it.
  std::shared_ptr<extensions::ExtensionsState> extensions;
};

// A copy of the open workspace's roots, or nothing when none is open.
std::optional<std::vector<std::string>> workspace_roots(const AppState& state);

// Replaces the open workspace's roots (nothing closes it) under the write lock.
void set_open_workspace(AppState& state, std::optional<std::vector<std::string>> roots);

// A copy of the roots, or NoWorkspace.
Result<std::vector<std::string>> require_workspace_roots(const AppState& state);

// The trust of the open workspace: undecided when none is open, when any root is undecided or when the
// database cannot say; else restricted when any root is; else trusted.
TrustLevel open_workspace_trust(AppState& state);

}  // namespace zolt
