// Starting and stopping servers, and what their clients report: log lines, tool-list changes, the end
// of the connection. Generations decide which outcome is written: a start or an event only changes the
// entry when no stop or newer start came between.
#include <thread>

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/join.h"
#include "base/thread.h"
#include "base/time.h"
#include "store/database.h"
#include "tools/server_launch.h"
#include "tools/server_store.h"
#include "tools/tool_manager.h"

namespace zolt::tools {

// What a client's event handler carries: fixed when the client is made. The client's address is kept
// too, so that the events of a client that never became the entry's client (a failed start) change
// nothing, even when they arrive late.
struct ToolManager::ClientContext {
  std::string id;
  // Weak, because the manager's entry owns the client, and the client's handler holds this
  // context. A strong pointer would close that ring and keep all of them alive.
  std::weak_ptr<ToolManager> manager;
  std::uint64_t generation = 0;
  // Compared by address and not dereferenced. It is atomic because it is filled in after the
  // client exists, when an event may already be read on another thread; until then it is null and
  // matches no entry.
  std::atomic<const McpClient*> client{nullptr};
};

namespace {

Result<McpServer> load_record(store::Database& db, const std::string& id) {
  // The database lock ends with this function, so the slow work of a start runs without it.
  auto connection = db.lock();
  return mcp_server_load(*connection, id);
}

std::string starting_line(const McpServer& record) {
  if (record.transport == "stdio") {
    std::string line = record.command.value_or("");
    line += " ";
    line += base::join(record.args, " ");
    // Trimming drops the space left over when there are no arguments: "npx" gives "npx " and then
    // "npx". Environment values are not part of the line.
    return "[zolt] starting " + std::string(base::trim_unicode_white_space(line));
  }
  return "[zolt] starting " + record.url.value_or("");
}

}  // namespace

// Works in three stages: claim the entry under the table lock, connect and list tools with no lock
// held, then take the lock again to store the outcome. The middle stage can take long and its
// events need the same lock, so it must stay outside. The generation taken at the claim shows at
// the end whether the entry still belongs to this start.
Result<Json> ToolManager::start_mcp_server(store::Database& db, const std::string& id,
                                            std::optional<std::string> workspace_root) {
  const McpServer record = TRY(load_record(db, id));
  if (!record.enabled) return std::unexpected(AppError::conflict(fmt::format("{} is disabled. Enable it first.", record.name)));

  enum class Found { Starting, Live, Start };
  Found found = Found::Start;
  std::uint64_t generation = 0;
  std::shared_ptr<McpClient> ended_client;
  {
    std::lock_guard lock(m_table_lock);
    ServerEntry& entry = entry_locked(id);
    if (entry.status == ServerStatus::Starting) {
      found = Found::Starting;
    } else if (entry.status == ServerStatus::Running && entry.client && !entry.client->closed_reason()) {
      found = Found::Live;
    } else {
      // Example: this start takes generation 5 and a stop during the connect makes it 6. The final
      // check finds 6 instead of 5, so the late result is not written over the stop.
      generation = ++entry.generation;
      entry.status = ServerStatus::Starting;
      entry.error.reset();
      entry.tools.clear();
      entry.info.reset();
      // Only a client whose connection has ended is ever held here, so letting it go closes nothing.
      ended_client = std::move(entry.client);
    }
  }
  // Let go after the table lock is released, so the client's destructor does not run under it.
  ended_client.reset();
  if (found == Found::Starting) return wait_for_other_start(db, id);
  if (found == Found::Live) return server_with_status(record);
  emit_mcp_changed(id);
  mcp_log_push(id, starting_line(record));

  auto context = std::make_shared<ClientContext>();
  context->id = id;
  context->manager = weak_from_this();
  context->generation = generation;
  auto client = McpClient::create([context](ClientEvent event) {
    if (auto manager = context->manager.lock()) manager->on_client_event(context, std::move(event));
  });
  // Set before the transport is opened, so that events caused by the connection can be matched to
  // this client.
  context->client.store(client.get());

  // The client comes first because the transport needs its callback when it is opened. The
  // transport is then installed before the handshake, which talks through it.
  auto transport = open_server_transport(db, record, workspace_root, client->transport_callback());
  if (!transport) {
    fail_start(id, generation, transport.error());
    return answer_after_start(db, id);
  }
  client->install_transport(std::move(*transport));
  auto info = client->mcp_initialize();
  if (!info) {
    // The `tools::` prefix selects the free function of this name, which turns the client's
    // failure into the error to report. Without it the member function would be found instead.
    fail_start(id, generation, tools::fail_start(*client, record.name, info.error()));
    return answer_after_start(db, id);
  }
  std::vector<McpTool> tools;
  // A server that does not announce tools is not asked for them, and its list stays empty.
  if (info->has_tools) {
    auto listed = client->mcp_list_tools();
    if (!listed) {
      fail_start(id, generation, tools::fail_start(*client, record.name, listed.error()));
      return answer_after_start(db, id);
    }
    tools = std::move(*listed);
  }

  bool stored = false;
  {
    std::lock_guard lock(m_table_lock);
    ServerEntry& entry = entry_locked(id);
    if (entry.generation == generation) {
      stored = true;
      entry.info = *info;
      entry.started_ms = base::now_ms_clamped();
      // A server that ended between its tool list and this point is reported as ended, not running.
      if (auto reason = client->closed_reason(); reason && *reason != "stopped") {
        entry.status = ServerStatus::Failed;
        entry.error = *reason;
      } else {
        entry.status = ServerStatus::Running;
        entry.client = client;
        entry.tools = std::move(tools);
      }
    }
  }
  mcp_log_push(id, fmt::format("[zolt] connected: {} {} (MCP {})", info->name, info->version.value_or(""),
                               info->protocol_version));
  // The entry was taken over while this start was connecting. Whoever took it could not see this
  // client, so it has to be closed here or its server would run on unowned.
  if (!stored) client->close();
  client.reset();
  return answer_after_start(db, id);
}

// Joins a start made by another caller instead of making a second one. It polls, taking the table
// lock just for each look, so the other start can finish. An entry that disappears also ends the
// wait, and the record is then loaded anew.
Result<Json> ToolManager::wait_for_other_start(store::Database& db, const std::string& id) {
  const auto deadline = std::chrono::steady_clock::now() + start_wait;
  while (true) {
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected(AppError::conflict("the server is still starting"));
    }
    bool starting = false;
    {
      std::lock_guard lock(m_table_lock);
      const auto found = m_entries.find(id);
      starting = found != m_entries.end() && found->second.status == ServerStatus::Starting;
    }
    if (!starting) break;
    std::this_thread::sleep_for(start_poll);
  }
  const McpServer record = TRY(load_record(db, id));
  const McpServerStatus status = status_of(id);
  // Anything but running is an error for this caller, including a server that was stopped during
  // the wait.
  if (status.status == "running") return write_server_json(record, status);
  return std::unexpected(AppError::conflict(status.error.value_or("the server did not start")));
}

// Answers from the entry as it is now, not from the outcome of this start. If a stop came between,
// the caller gets the stopped server's JSON and no error.
Result<Json> ToolManager::answer_after_start(store::Database& db, const std::string& id) {
  emit_mcp_changed(id);
  const McpServer record = TRY(load_record(db, id));
  const McpServerStatus status = status_of(id);
  if (status.status == "failed") {
    return std::unexpected(AppError::conflict(status.error.value_or("the server failed to start")));
  }
  return write_server_json(record, status);
}

// Writes the failure to the entry only if the generation still matches; the log line is pushed in
// either case. The event is left to answer_after_start, which the callers run next.
void ToolManager::fail_start(const std::string& id, std::uint64_t generation, const AppError& error) {
  const std::string text = app_error_message(error);
  std::shared_ptr<McpClient> client;
  {
    std::lock_guard lock(m_table_lock);
    ServerEntry& entry = entry_locked(id);
    if (entry.generation == generation) {
      entry.status = ServerStatus::Failed;
      entry.error = text;
      client = std::move(entry.client);
    }
  }
  client.reset();
  mcp_log_push(id, "[zolt] could not start: " + text);
}

void ToolManager::stop_mcp_server(const std::string& id) {
  std::shared_ptr<McpClient> client;
  {
    std::lock_guard lock(m_table_lock);
    const auto found = m_entries.find(id);
    // A server without an entry was not started, so there is nothing to stop and no event is sent.
    if (found == m_entries.end()) return;
    ServerEntry& entry = found->second;
    // Raised even when no client is held, since that is how a start still in progress learns that
    // it was stopped. It also makes the closing client's own report count as old, so the end is
    // logged once.
    ++entry.generation;
    entry.status = ServerStatus::Stopped;
    entry.error.reset();
    entry.tools.clear();
    client = std::move(entry.client);
  }
  // Closing makes the transport report Closed, whose handler takes the table lock: never under it.
  if (client) {
    client->close();
    mcp_log_push(id, "[zolt] stopped");
    client.reset();
  }
  emit_mcp_changed(id);
}

// Ends a session that the caller found to be lost. `lost` names the client the caller was using:
// if the entry has moved on to a newer client, the call changes nothing, so a late report cannot
// end a healthy session.
void ToolManager::end_lost_session(const std::string& id, const McpClient* lost, const std::string& reason) {
  std::shared_ptr<McpClient> client;
  {
    std::lock_guard lock(m_table_lock);
    const auto found = m_entries.find(id);
    if (found == m_entries.end() || !found->second.client || found->second.client.get() != lost) return;
    ServerEntry& entry = found->second;
    // A new generation, so that the old client's own late report of its end changes nothing.
    ++entry.generation;
    entry.status = ServerStatus::Failed;
    entry.error = reason;
    entry.tools.clear();
    client = std::move(entry.client);
  }
  // Needs no null check: the test under the lock returned already if the entry held no client.
  client->close();
  mcp_log_push(id, "[zolt] " + reason);
  client.reset();
  emit_mcp_changed(id);
}

void ToolManager::stop_all_mcp_servers() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(m_table_lock);
    // The ids are copied because stop_mcp_server takes the same lock for each one.
    ids = m_entry_order;
  }
  for (const auto& id : ids) stop_mcp_server(id);
}

std::vector<pid_t> ToolManager::mcp_server_pids() {
  std::vector<std::shared_ptr<McpClient>> clients;
  {
    std::lock_guard lock(m_table_lock);
    for (const auto& [id, entry] : m_entries) {
      // The shared pointers keep the clients alive after the lock is released, so the pid calls
      // run without it.
      if (entry.client) clients.push_back(entry.client);
    }
  }
  std::vector<pid_t> pids;
  for (const auto& client : clients) {
    if (const auto pid = client->pid()) pids.push_back(static_cast<pid_t>(*pid));
  }
  return pids;
}

void ToolManager::on_client_event(const std::shared_ptr<ClientContext>& context, ClientEvent event) {
  const std::string& id = context->id;
  if (auto* log = std::get_if<ClientLog>(&event)) {
    // Log lines are kept whatever the generation, so the output of a start that failed still
    // reaches the log.
    mcp_log_push(id, std::move(log->line));
    m_log_events.notify(id);
    return;
  }
  if (auto* closed = std::get_if<ClientClosed>(&event)) {
    bool changed = false;
    std::shared_ptr<McpClient> client;
    {
      std::lock_guard lock(m_table_lock);
      const auto found = m_entries.find(id);
      if (found != m_entries.end()) {
        ServerEntry& entry = found->second;
        // An end counts only for the client the entry holds now. While a start is under way the
        // entry has no client, and that start checks closed_reason itself before it stores one.
        const bool ours = entry.generation == context->generation && entry.status != ServerStatus::Starting &&
                          entry.client && entry.client.get() == context->client.load();
        if (ours) {
          changed = true;
          if (closed->reason == "stopped") {
            entry.status = ServerStatus::Stopped;
            entry.error.reset();
          } else {
            entry.status = ServerStatus::Failed;
            entry.error = closed->reason;
          }
          client = std::move(entry.client);
          entry.tools.clear();
        }
      }
    }
    if (!changed) return;
    client.reset();
    mcp_log_push(id, "[zolt] " + closed->reason);
    emit_mcp_changed(id);
    return;
  }
  // The tool list changed: listed again on a thread of its own, since the answer arrives on the very
  // thread that reports here.
  auto self = shared_from_this();
  // Taken from the context and not from the entry, so a notice from an older client carries its
  // old number and relist_tools drops it.
  const std::uint64_t generation = context->generation;
  (void)base::start_thread("zolt-mcp-relist", [self, id, generation] { self->relist_tools(id, generation); });
}

// Checks the generation twice, since the request runs without the lock: once to pick the client,
// and again so that a list which arrives after a stop or restart is not stored in the newer
// session.
void ToolManager::relist_tools(const std::string& id, std::uint64_t generation) {
  std::shared_ptr<McpClient> client;
  {
    std::lock_guard lock(m_table_lock);
    const auto found = m_entries.find(id);
    if (found == m_entries.end() || found->second.generation != generation || !found->second.client) return;
    client = found->second.client;
  }
  auto listed = client->mcp_list_tools();
  if (listed) {
    // Counted before the list is moved into the entry, as the log line below still needs the
    // number.
    const std::size_t count = listed->size();
    {
      std::lock_guard lock(m_table_lock);
      const auto found = m_entries.find(id);
      if (found != m_entries.end() && found->second.generation == generation) found->second.tools = std::move(*listed);
    }
    mcp_log_push(id, fmt::format("[zolt] the tool list changed: {} tools", count));
  } else {
    mcp_log_push(id, "[zolt] could not list the changed tools: " + listed.error().display());
  }
  emit_mcp_changed(id);
}

}  // namespace zolt::tools
