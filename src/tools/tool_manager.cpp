/*
 * Keeps the in-memory table of server entries and passes change events to a replaceable sink. One
 * mutex guards the entries together with their creation order, and a separate shared lock guards
 * the sink. Readers copy what they need under the table lock and work on the copies, so client
 * calls and client destruction can happen after it is released. Conversions for approval requests
 * and answers sit at the end.
 */
#include "tools/tool_manager.h"

#include <algorithm>

#include "base/json_convert.h"

namespace zolt::tools {

std::string_view server_status_name(ServerStatus status) {
  switch (status) {
    case ServerStatus::Stopped:
      return "stopped";
    case ServerStatus::Starting:
      return "starting";
    case ServerStatus::Running:
      return "running";
    case ServerStatus::Failed:
      return "failed";
  }
  return "stopped";
}

// Log lines are told to the page at most about four times a second per server.
constexpr std::chrono::milliseconds kLogEventInterval{250};

// The coalescer hands back a server id, and "log": true marks the event as a log change, unlike
// the plain one from emit_mcp_changed.
ToolManager::ToolManager(std::chrono::milliseconds approval_timeout)
    : m_approval_timeout(approval_timeout), m_log_events([this](const std::string& id) {
        emit_tool_event("mcp-changed", Json{{"server", id}, {"log", true}});
      }, kLogEventInterval) {}

std::shared_ptr<ToolManager> ToolManager::create(std::chrono::milliseconds approval_timeout) {
  // The constructor is private, so std::make_shared could not call it. Going through a shared_ptr
  // is also what makes shared_from_this usable.
  return std::shared_ptr<ToolManager>(new ToolManager(approval_timeout));
}

void ToolManager::set_event_sink(ToolEventSink sink) {
  // The exclusive lock waits for deliveries in progress, so the old sink is no longer being called
  // once this returns.
  std::unique_lock lock(m_sink_lock);
  m_sink = std::move(sink);
}

void ToolManager::emit_tool_event(std::string_view name, const Json& payload) {
  // Held while the sink runs. Several threads may deliver at once, so the sink must cope with
  // that, and it must not call set_event_sink, which would deadlock.
  std::shared_lock lock(m_sink_lock);
  if (m_sink) m_sink(name, payload);
}

void ToolManager::emit_mcp_changed(std::string_view id) { emit_tool_event("mcp-changed", Json{{"server", id}}); }

// The caller must hold m_table_lock. A new id is added to the map and the order list together. The
// reference survives later insertions, but not the erasing of its entry.
ServerEntry& ToolManager::entry_locked(std::string_view id) {
  const std::string key(id);
  auto found = m_entries.find(key);
  if (found != m_entries.end()) return found->second;
  m_entry_order.push_back(key);
  return m_entries[key];
}

void ToolManager::mcp_log_push(std::string_view id, std::string line) {
  std::lock_guard lock(m_table_lock);
  auto& entry = entry_locked(id);
  auto& log = entry.log;
  while (!log.empty() && (log.size() >= kLogLines || entry.log_bytes + line.size() > kLogBytes)) {
    // The size is taken off before the pop, while the front line still exists, to keep log_bytes
    // equal to the sum of the stored lines.
    entry.log_bytes -= log.front().size();
    log.pop_front();
  }
  // Added before the move, after which line no longer has a dependable size.
  entry.log_bytes += line.size();
  log.push_back(std::move(line));
}

std::vector<std::string> ToolManager::log_lines(std::string_view id) {
  std::lock_guard lock(m_table_lock);
  const auto found = m_entries.find(std::string(id));
  if (found == m_entries.end()) return {};
  return {found->second.log.begin(), found->second.log.end()};
}

McpServerStatus ToolManager::status_of(std::string_view id) {
  McpServerStatus status;
  std::shared_ptr<McpClient> client;
  {
    std::lock_guard lock(m_table_lock);
    const auto found = m_entries.find(std::string(id));
    if (found == m_entries.end()) return status;
    const ServerEntry& entry = found->second;
    status.status = std::string(server_status_name(entry.status));
    status.error = entry.error;
    status.info = entry.info ? server_info_json(*entry.info) : Json();
    status.tool_count = entry.tools.size();
    status.started_ms = entry.started_ms;
    // The shared copy keeps the client alive for the pid query even if the entry is dropped once
    // the lock is released.
    client = entry.client;
  }
  // The client is asked outside the table lock: its transport has locks of its own.
  if (client) status.pid = client->pid();
  return status;
}

Json ToolManager::server_with_status(const McpServer& record) { return write_server_json(record, status_of(record.id)); }

std::vector<McpTool> ToolManager::tools_of(std::string_view id) {
  std::lock_guard lock(m_table_lock);
  const auto found = m_entries.find(std::string(id));
  if (found == m_entries.end()) return {};
  return found->second.tools;
}

std::optional<LiveServer> ToolManager::live_server(std::string_view id) {
  std::lock_guard lock(m_table_lock);
  const auto found = m_entries.find(std::string(id));
  // An entry can exist without a client, for example one made only by a log line, and then there
  // is nothing to call.
  if (found == m_entries.end() || !found->second.client) return std::nullopt;
  return LiveServer{found->second.client, found->second.tools};
}

void ToolManager::drop_entry(std::string_view id) {
  std::shared_ptr<McpClient> client;
  {
    std::lock_guard lock(m_table_lock);
    // An owned copy stays valid for both erasures, even if id views a string that one of them
    // destroys.
    const std::string key(id);
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return;
    // A client still held here has been stopped already; it is let go outside the lock all the same.
    client = std::move(found->second.client);
    m_entries.erase(found);
    std::erase(m_entry_order, key);
  }
}

// Both flags must be readable: an error in either is returned, and the struct's false defaults do
// not stand in for it.
std::expected<ApprovalAnswer, std::string> ApprovalAnswer::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct ApprovalAnswer"));
  auto allow = base::json_field<bool>(value, "allow");
  if (!allow) return std::unexpected(std::move(allow).error());
  auto remember = base::json_field<bool>(value, "remember");
  if (!remember) return std::unexpected(std::move(remember).error());
  return ApprovalAnswer{*allow, *remember};
}

// The arguments go out as a string, not as nested JSON, because the text is already indented and
// may have been cut short.
Json approval_request_json(const ApprovalRequest& request) {
  return Json{{"id", request.id},
              {"server", request.server},
              {"serverName", request.server_name},
              {"tool", request.tool},
              {"fullName", request.full_name},
              {"title", optional_json(request.title)},
              {"description", optional_json(request.description)},
              {"annotations", annotations_json(request.annotations)},
              {"arguments", request.arguments},
              {"requestedBy", request.requested_by}};
}

}  // namespace zolt::tools
