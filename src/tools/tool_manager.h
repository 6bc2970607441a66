// ToolManager: the live state of every configured MCP server (status, log, client, tools), their starts
// and stops, the change events, and the table of approval requests waiting for the user.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "tools/event_coalescer.h"
#include "tools/mcp/mcp_client.h"
#include "tools/mcp/mcp_types.h"
#include "tools/server_record.h"

namespace zolt::store {
class Database;
}

namespace zolt::tools {

enum class ServerStatus { Stopped, Starting, Running, Failed };

std::string_view server_status_name(ServerStatus status);

struct ServerEntry {
  ServerStatus status = ServerStatus::Stopped;
  std::optional<std::string> error;
  std::optional<ServerInfo> info;
  std::vector<McpTool> tools;
  std::deque<std::string> log;
  std::size_t log_bytes = 0;  // the bytes the log's lines hold together
  std::shared_ptr<McpClient> client;
  std::uint64_t generation = 0;
  std::optional<std::int64_t> started_ms;
};

// The user's answer to one approval request.
struct ApprovalAnswer {
  bool allow = false;
  bool remember = false;

  static std::expected<ApprovalAnswer, std::string> from_json_value(const Json& value);
};

// One plugin call waiting for the user, as the "tool-approval" event shows it.
struct ApprovalRequest {
  std::uint64_t id = 0;
  std::string server;
  std::string server_name;
  std::string tool;
  std::string full_name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  ToolAnnotations annotations;
  std::string arguments;  // indented JSON text, cut after 8,000 characters
  std::string requested_by;
};

Json approval_request_json(const ApprovalRequest& request);

using ToolEventSink = std::function<void(std::string_view name, const Json& payload)>;

// The running client of a server and a copy of its tool list.
struct LiveServer {
  std::shared_ptr<McpClient> client;
  std::vector<McpTool> tools;
};

class ToolManager : public std::enable_shared_from_this<ToolManager> {
 public:
  static constexpr std::size_t kLogLines = 500;
  // The bytes a server's log keeps at most, whatever its lines' length.
  static constexpr std::size_t kLogBytes = 256 * 1024;
  static constexpr std::chrono::milliseconds kDefaultApprovalTimeout{300000};

  static std::shared_ptr<ToolManager> create(std::chrono::milliseconds approval_timeout = kDefaultApprovalTimeout);

  ToolManager(const ToolManager&) = delete;
  ToolManager& operator=(const ToolManager&) = delete;

  // Where events go; until one is set they are dropped.
  void set_event_sink(ToolEventSink sink);
  void emit_tool_event(std::string_view name, const Json& payload);
  void emit_mcp_changed(std::string_view id);

  // Appends one line to the server's log (creating its entry), dropping the oldest past 500 lines or
  // 256 KiB.
  void mcp_log_push(std::string_view id, std::string line);
  std::vector<std::string> log_lines(std::string_view id);

  // The live part of a server's JSON form; a server without an entry reads stopped.
  McpServerStatus status_of(std::string_view id);
  Json server_with_status(const McpServer& record);

  // The server's tools (empty without an entry) and, for a call, its client with the tools.
  std::vector<McpTool> tools_of(std::string_view id);
  std::optional<LiveServer> live_server(std::string_view id);

  // Forgets a removed server with its status and log.
  void drop_entry(std::string_view id);

  // Approvals. Each request takes a fresh id; the wait ends with the answer or, after the time-out,
  // with nothing.
  std::uint64_t take_approval_id() { return m_next_approval_id.fetch_add(1); }
  std::optional<ApprovalAnswer> request_tool_approval(const ApprovalRequest& request);
  // Conflict "This request was already answered or has expired." for an id that is not waiting.
  Result<void> answer_tool_approval(std::uint64_t id, ApprovalAnswer answer);

  // Lifecycle (server_lifecycle.cpp).
  Result<Json> start_mcp_server(store::Database& db, const std::string& id, std::optional<std::string> workspace_root);
  void stop_mcp_server(const std::string& id);
  void stop_all_mcp_servers();
  // The process ids of the servers that run as local processes (each leads its own group).
  std::vector<pid_t> mcp_server_pids();
  // Marks the server failed with the reason and closes this client when it is still the server's
  // client, so that the next start opens a fresh session instead of answering the dead one as running.
  void end_lost_session(const std::string& id, const McpClient* client, const std::string& reason);

  // How long a second start waits for a start under way, and its polling step (tests shorten them).
  std::chrono::milliseconds start_wait{60000};
  std::chrono::milliseconds start_poll{50};

 private:
  struct ApprovalSlot;
  struct ClientContext;

  explicit ToolManager(std::chrono::milliseconds approval_timeout);

  ServerEntry& entry_locked(std::string_view id);
  Result<Json> wait_for_other_start(store::Database& db, const std::string& id);
  Result<Json> answer_after_start(store::Database& db, const std::string& id);
  void fail_start(const std::string& id, std::uint64_t generation, const AppError& error);
  void on_client_event(const std::shared_ptr<ClientContext>& context, ClientEvent event);
  void relist_tools(const std::string& id, std::uint64_t generation);

  std::shared_mutex m_sink_lock;
  ToolEventSink m_sink;

  std::mutex m_table_lock;
  std::unordered_map<std::string, ServerEntry> m_entries;
  // Ids in the order their entries were made, so stopping all goes in table order.
  std::vector<std::string> m_entry_order;

  std::mutex m_approvals_lock;
  std::unordered_map<std::uint64_t, std::shared_ptr<ApprovalSlot>> m_pending_approvals;
  std::atomic<std::uint64_t> m_next_approval_id{1};
  std::chrono::milliseconds m_approval_timeout;
  // Last, so that it ends first: its thread tells the sink of log changes.
  EventCoalescer m_log_events;
};

}  // namespace zolt::tools
