#include "core/shut_down.h"

#include <sys/types.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "agent_streams/registry.h"
#include "agents/hook_settings.h"
#include "base/process_groups.h"
#include "base/time.h"
#include "core/crash_repair.h"
#include "core/data_dir_lock.h"
#include "core/dictation_start.h"
#include "core/main_window.h"
#include "core/single_instance.h"
#include "extension_host/host_process.h"
#include "core/voice_receiver_start.h"
#include "dictation/speech_output.h"
#include "lsp/lsp_session.h"
#include "store/database.h"
#include "store/db_open.h"
#include "terminals/control.h"
#include "terminals/terminal_table.h"

namespace zolt::core {

namespace {

// How long the exit waits for killed stream sessions to be wound up by their readers.
constexpr int kSessionEndWaitMs = 2000;
// How long language servers, MCP servers and the extension host are given to end, together, before
// what is left of their groups is killed; and how long that kill may take to land.
constexpr std::int64_t kServiceGraceMs = 2000;
constexpr std::int64_t kServiceKillMs = 1000;

// The groups of the language servers, the MCP servers and the extension host, recorded while they
// still run so that what they started is waited for too.
std::vector<base::GroupRecord> service_groups(AppState& state) {
  std::vector<pid_t> leaders = lsp::lsp_process_groups(*state.lsp);
  if (state.mcp_server_pids) {
    for (const pid_t pid : state.mcp_server_pids()) leaders.push_back(pid);
  }
  if (const auto host = extension_host::exthost_process_group(*state.exthost)) leaders.push_back(*host);
  std::vector<base::GroupRecord> groups;
  for (const pid_t leader : leaders) {
    if (auto record = base::group_record_of(leader, false)) groups.push_back(*record);
  }
  return groups;
}

// Asks them to end, gives them their grace, then kills what is left and waits for it to be gone: the
// process must not end first and leave a group (a server's child deaf to SIGTERM) behind.
void stop_services(AppState& state) {
  const auto groups = service_groups(state);
  const std::int64_t deadline = base::monotonic_ms() + kServiceGraceMs;
  lsp::lsp_stop_all(*state.lsp);
  if (state.stop_mcp_servers) state.stop_mcp_servers();
  extension_host::exthost_stop_process(*state.exthost, kServiceGraceMs);
  if (base::wait_groups_gone(groups, std::max<std::int64_t>(0, deadline - base::monotonic_ms()))) return;
  (void)base::kill_groups_and_wait(groups, kServiceKillMs);
}

void close_open_agent_runs(AppState& state) {
  if (!state.db) return;
  auto connection = state.db->lock();
  auto update = connection->prepare("UPDATE agent_runs SET ended_ms = ?1, end_reason = ?2 WHERE ended_ms IS NULL");
  if (!update) return;
  if (!update->bind_all(static_cast<std::int64_t>(store::wall_clock_ms()), kAppClosedReason)) return;
  (void)update->run();
}

void stop_watcher(AppState& state) {
  std::shared_ptr<workspace::WorkspaceWatcher> watcher;
  {
    std::lock_guard lock(state.watcher_lock);
    watcher = std::move(state.watcher);
  }
  // Dropped outside the lock (its destructor joins the watcher's thread); the pointer carries its own
  // deleter, so this layer need not know the watcher's type.
  watcher.reset();
}

// The last step: the database is folded into its main file while held, and only then is the data
// directory let go, so a start that takes it over next finds no write of ours still to come.
void close_database_and_let_go(AppState& state) {
  if (!state.db) {
    release_data_dir_lock();
    return;
  }
  auto connection = state.db->lock();
  (void)connection->exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  release_data_dir_lock();
}

}  // namespace

void shut_down(const std::shared_ptr<AppState>& state) {
  if (!state) return;
  release_instance(state->data_dir);

  // The trees of the running terminals are recorded before anything is killed, so that children that
  // left a terminal's process group can still be found afterwards.
  std::vector<pid_t> roots;
  for (const auto& info : terminals::terminal_infos(*state->terminals)) {
    if (info.running && info.pid) roots.push_back(static_cast<pid_t>(*info.pid));
  }
  for (const auto& info : agent_streams::chat_session_infos(*state->chat_sessions)) {
    if (info.running && info.pid) roots.push_back(static_cast<pid_t>(*info.pid));
  }
  const auto snapshot = state->process_table.process_tree_snapshot(roots);
  terminals::terminals_kill_all(*state->terminals);
  agent_streams::chat_sessions_stop_all(*state->chat_sessions);
  // Their readers end the sessions and run the exit callbacks, which close agent runs in the database:
  // that must happen before the database is let go below.
  (void)agent_streams::chat_sessions_wait_ended(*state->chat_sessions, kSessionEndWaitMs);
  (void)state->process_table.kill_survivors(snapshot);

  close_open_agent_runs(*state);
  stop_watcher(*state);
  stop_services(*state);
  // No terminal of this run is left to read its hooks settings.
  if (state->hook_port) agents::remove_hooks_settings_file(state->data_dir, *state->hook_port);

  save_window_bounds(*state);
  // The voice discovery file, dictation, the ducking worker's restore (1.5 s at most) and speech output
  // are ended here when they exist.
  remove_voice_discovery(*state);
  stop_dictation(*state);
  if (state->speech) (void)state->speech->kill();

  close_database_and_let_go(*state);
}

}  // namespace zolt::core
