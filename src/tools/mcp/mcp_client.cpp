/*
 * Matches the answers of an MCP server to the callers that wait for them. mcp_request files a
 * promise under a fresh id, sends the message and blocks on the future; the transport's events
 * come back through transport_callback into dispatch, which settles the promise or informs the
 * owner. The table of waiters is the meeting point: whoever removes an entry settles that request,
 * so an answer, a time-out and a close cannot both do so. install_transport must run before
 * requests, pid or close, because these use the transport without a check.
 */
#include "tools/mcp/mcp_client.h"

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <mutex>
#include <unordered_map>

#include "base/join.h"
#include "tools/mcp/detail/tool_reading.h"

namespace zolt::tools {

namespace detail {

// Owned by the client and referred to weakly by the transport callback. Each mutex guards the
// field below it, and no function here holds two of them at once, so they need no lock order.
struct ClientShared {
  explicit ClientShared(ClientCallback callback) : owner(std::move(callback)) {}

  ClientCallback owner;

  std::mutex pending_mutex;
  // An entry goes in before its request is sent and leaves when an answer, a failure, a time-out
  // or a close claims it.
  std::unordered_map<std::int64_t, std::promise<McpResult<Json>>> pending;

  mutable std::mutex transport_mutex;
  std::shared_ptr<McpTransport> transport;

  mutable std::mutex closed_mutex;
  // Set once by the first close and not changed afterwards; dispatch_closed also uses it to
  // recognise a repeated close.
  std::optional<std::string> closed_reason;

  std::atomic<std::int64_t> next_id{1};

  mutable std::mutex info_mutex;
  std::optional<ServerInfo> info;

  // Hands out a reference of its own, so that callers send or close without holding the mutex and
  // the transport stays alive during the call.
  std::shared_ptr<McpTransport> current_transport() const {
    std::lock_guard lock(transport_mutex);
    return transport;
  }

  std::optional<std::string> reason() const {
    std::lock_guard lock(closed_mutex);
    return closed_reason;
  }

  // Takes the waiter of `id` out of the table, if it is still there.
  std::optional<std::promise<McpResult<Json>>> take_pending(std::int64_t id) {
    // Lookup and removal share one lock, so only one of several competing threads gets the
    // promise. Setting a promise twice would throw.
    std::lock_guard lock(pending_mutex);
    auto found = pending.find(id);
    if (found == pending.end()) return std::nullopt;
    auto promise = std::move(found->second);
    pending.erase(found);
    return promise;
  }
};

}  // namespace detail

namespace {

using detail::ClientShared;

constexpr const char* kClientName = "ZOLTMIRVA";
constexpr const char* kClientVersion = "0.17.2";
constexpr std::size_t kMaxInstructions = 4000;
constexpr std::size_t kMaxTools = 1000;
constexpr int kMaxPages = 100;

// Gives null for a missing key and also when the value is not an object, so callers can probe
// untrusted JSON without a type check first. The pointer is valid only as long as the object it
// points into.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The id of an answer as a table key: only integers that are not negative can match.
std::optional<std::int64_t> integer_id(const Json& id) {
  // Tested first because is_number_integer is also true for unsigned values. 9223372036854775808
  // is one above INT64_MAX and gives no key instead of wrapping to a negative one; 7.0 and "7"
  // match neither branch.
  if (id.is_number_unsigned()) {
    const auto value = id.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (id.is_number_integer()) {
    const auto value = id.get<std::int64_t>();
    if (value < 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Code and message fall back separately: {"message": "x"} gives -32603 with "x", and an error that
// is not an object gives both defaults.
McpError rpc_error_of(const Json& error) {
  std::int64_t code = -32603;
  std::string message = "unknown error";
  if (error.is_object()) {
    const Json* code_value = member(error, "code");
    if (code_value && code_value->is_number_integer()) {
      if (code_value->is_number_unsigned()) {
        const auto value = code_value->get<std::uint64_t>();
        // A code too large for int64 keeps the default, since the cast would turn it into an
        // unrelated negative number.
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) code = static_cast<std::int64_t>(value);
      } else {
        code = code_value->get<std::int64_t>();
      }
    }
    const Json* text = member(error, "message");
    if (text && text->is_string()) message = text->get<std::string>();
  }
  return McpError::rpc(code, std::move(message));
}

void send_quietly(const ClientShared& shared, const Json& message) {
  if (auto transport = shared.current_transport()) (void)transport->send(message);
}

// Every request of the server gets a reply, so it is not left waiting for something this client
// lacks. The id goes back exactly as it came, whether number or string.
void answer_server_request(const ClientShared& shared, const std::string& method, const Json& id) {
  Json answer = Json::object();
  if (method == "ping") {
    answer = Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", Json::object()}};
  } else {
    answer = Json{{"error", {{"code", -32601}, {"message", fmt::format("{} does not support {}", kClientName, method)}}},
                  {"id", id},
                  {"jsonrpc", "2.0"}};
  }
  send_quietly(shared, answer);
}

std::string log_text_of(const Json& params) {
  std::string level = "info";
  std::string data;
  if (const Json* value = member(params, "level"); value && value->is_string()) level = value->get<std::string>();
  if (const Json* value = member(params, "data")) {
    // A string is shown without quotes, anything else as compact JSON: level "error" with data
    // {"a":1} reads [error] {"a":1}. The replace handler keeps invalid UTF-8 from throwing in
    // dump.
    data = value->is_string() ? value->get<std::string>() : value->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return fmt::format("[{}] {}", level, data);
}

// The method is tested before the id because both sides number their requests independently: a
// server request with id 3 must not settle our own request 3. Without a method the message is an
// answer; with a method and no id, or a null one, it is a notification.
void dispatch_message(ClientShared& shared, Json& message) {
  const Json* method_value = member(message, "method");
  const bool has_method = method_value && method_value->is_string();
  const Json* id = member(message, "id");

  if (!has_method) {
    if (!id) return;
    const auto key = integer_id(*id);
    if (!key) return;
    auto waiter = shared.take_pending(*key);
    // An answer that comes after its request timed out finds no entry and is dropped.
    if (!waiter) return;
    if (const Json* error = member(message, "error")) {
      waiter->set_value(std::unexpected(rpc_error_of(*error)));
    } else {
      // Moved, not copied: a result may be many megabytes.
      auto result = message.find("result");
      // An answer with neither error nor result succeeds with a null value; the callers that need
      // certain members check for them.
      waiter->set_value(result != message.end() ? std::move(*result) : Json());
    }
    return;
  }

  const std::string& method = method_value->get_ref<const std::string&>();
  if (id && !id->is_null()) {
    answer_server_request(shared, method, *id);
    return;
  }
  if (method == "notifications/tools/list_changed") {
    shared.owner(ClientToolsChanged{});
  } else if (method == "notifications/message") {
    const Json* params = member(message, "params");
    shared.owner(ClientLog{log_text_of(params ? *params : Json())});
  }
}

// The reason is stored before the waiters are failed, while mcp_request adds its entry before it
// looks at the reason. Whichever way the two interleave, a new request is either found by the loop
// here or sees the reason itself.
void dispatch_closed(ClientShared& shared, std::string reason) {
  {
    std::lock_guard lock(shared.closed_mutex);
    if (shared.closed_reason) return;
    shared.closed_reason = reason;
  }
  {
    std::lock_guard lock(shared.pending_mutex);
    for (auto& [id, waiter] : shared.pending) waiter.set_value(std::unexpected(McpError::connection_ended(reason)));
    shared.pending.clear();
  }
  // Called after both locks are released, so the owner may call back into the client, for example
  // closed_reason().
  shared.owner(ClientClosed{std::move(reason)});
}

void dispatch(ClientShared& shared, TransportEvent event) {
  if (auto* message = std::get_if<TransportMessage>(&event)) {
    dispatch_message(shared, message->message);
  } else if (auto* log = std::get_if<TransportLog>(&event)) {
    shared.owner(ClientLog{std::move(log->line)});
  } else if (auto* failed = std::get_if<TransportRequestFailed>(&event)) {
    // A failure whose id is not a usable integer, or whose request has already been settled, has
    // no waiter and is dropped.
    const auto key = integer_id(failed->id);
    if (!key) return;
    if (auto waiter = shared.take_pending(*key)) {
      waiter->set_value(std::unexpected(McpError::transport_failed(std::move(failed->error))));
    }
  } else if (auto* closed = std::get_if<TransportClosed>(&event)) {
    dispatch_closed(shared, std::move(closed->reason));
  }
}

Json build_request(std::int64_t id, std::string_view method, Json params) {
  Json message = Json::object();
  message["id"] = id;
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  message["params"] = std::move(params);
  return message;
}

std::string accepted_versions_text() {
  std::vector<std::string> versions;
  for (auto version : kProtocolVersions) versions.emplace_back(version);
  return base::join(versions, ", ");
}

std::optional<std::string> offered_version(const Json& result) {
  const Json* value = member(result, "protocolVersion");
  // An empty version counts as none, so the handshake error then says "(no version)".
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

// Members that are absent or of the wrong type are skipped and leave the defaults, so an
// incomplete description does not fail the handshake.
ServerInfo read_server_info(const Json& result, std::string protocol_version) {
  ServerInfo info;
  info.protocol_version = std::move(protocol_version);
  info.name = "MCP server";
  if (const Json* server = member(result, "serverInfo")) {
    if (const Json* value = member(*server, "name"); value && value->is_string()) info.name = value->get<std::string>();
    if (const Json* value = member(*server, "version"); value && value->is_string()) info.version = value->get<std::string>();
    if (const Json* value = member(*server, "title"); value && value->is_string()) info.title = value->get<std::string>();
  }
  if (const Json* value = member(result, "instructions"); value && value->is_string()) {
    info.instructions = detail::first_characters(value->get_ref<const std::string&>(), kMaxInstructions);
  }
  if (const Json* capabilities = member(result, "capabilities")) {
    if (const Json* tools = member(*capabilities, "tools")) {
      // The mere presence of "tools" counts, even as an empty object; listChanged must be the
      // boolean true.
      info.has_tools = true;
      const Json* changed = member(*tools, "listChanged");
      info.tools_list_changed = changed && changed->is_boolean() && changed->get<bool>();
    }
  }
  return info;
}

}  // namespace

std::shared_ptr<McpClient> McpClient::create(ClientCallback owner) {
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<McpClient>(new McpClient(std::make_shared<ClientShared>(std::move(owner))));
}

McpClient::McpClient(std::shared_ptr<detail::ClientShared> shared) : m_shared(std::move(shared)) {}

McpClient::~McpClient() = default;

TransportCallback McpClient::transport_callback() const {
  // The shared state owns the transport and the transport keeps this callback; a strong reference
  // would close that circle and neither would be freed.
  std::weak_ptr<ClientShared> weak = m_shared;
  return [weak](TransportEvent event) {
    if (auto shared = weak.lock()) dispatch(*shared, std::move(event));
  };
}

void McpClient::install_transport(std::shared_ptr<McpTransport> transport) {
  std::lock_guard lock(m_shared->transport_mutex);
  if (!m_shared->transport) m_shared->transport = std::move(transport);
}

McpResult<Json> McpClient::mcp_request(std::string_view method, Json params, std::chrono::nanoseconds timeout) {
  if (auto reason = m_shared->reason()) return std::unexpected(McpError::connection_ended(*reason));
  const std::int64_t id = m_shared->next_id.fetch_add(1);
  std::future<McpResult<Json>> answer;
  {
    std::promise<McpResult<Json>> promise;
    // The future has to be taken before the promise moves into the table. The entry is made before
    // sending because the answer may arrive before send returns.
    answer = promise.get_future();
    std::lock_guard lock(m_shared->pending_mutex);
    m_shared->pending.emplace(id, std::move(promise));
  }
  // A Closed that came between the first check and the entry has already failed every waiter it
  // found; this one would otherwise wait for its whole time-out.
  if (auto reason = m_shared->reason()) {
    // If the entry is already gone, another thread has claimed it, and its result is read from the
    // future further down.
    if (m_shared->take_pending(id)) return std::unexpected(McpError::connection_ended(*reason));
  }

  auto transport = m_shared->current_transport();
  auto sent = transport->send(build_request(id, method, std::move(params)));
  if (!sent) {
    // A failed send is reported only if the request is still unclaimed; otherwise the future
    // carries the result, for example the reason of a close.
    if (m_shared->take_pending(id)) return std::unexpected(McpError::connection_ended(app_error_message(sent.error())));
    return answer.get();
  }

  const auto now = std::chrono::steady_clock::now();
  // Compared by subtraction because now + timeout could overflow for a huge time-out such as
  // nanoseconds::max(). Such a request waits without a limit until it is answered, fails or the
  // connection closes.
  const bool representable = timeout <= std::chrono::steady_clock::time_point::max() - now;
  if (!representable) return answer.get();
  if (answer.wait_until(now + timeout) == std::future_status::ready) return answer.get();
  if (!m_shared->take_pending(id)) {
    // The answer was taken out of the table at the last moment and is being handed over.
    return answer.get();
  }
  mcp_notify("notifications/cancelled", Json{{"reason", "timed out in ZOLTMIRVA"}, {"requestId", id}});
  return std::unexpected(McpError::timed_out(timeout));
}

void McpClient::mcp_notify(std::string_view method, Json params) {
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = std::string(method);
  if (!params.is_null()) message["params"] = std::move(params);
  send_quietly(*m_shared, message);
}

McpResult<ServerInfo> McpClient::mcp_initialize() {
  Json params = {{"capabilities", Json::object()},
                 {"clientInfo", {{"name", kClientName}, {"title", kClientName}, {"version", kClientVersion}}},
                 {"protocolVersion", std::string(kProtocolVersions[0])}};
  Json result = TRY(mcp_request("initialize", std::move(params), kHandshakeTimeout));
  const auto version = offered_version(result);
  bool accepted = false;
  // The server may choose another version than the one offered, as long as it is in the list. The
  // test of version comes first so that a missing one is not dereferenced.
  for (auto known : kProtocolVersions) accepted = accepted || (version && *version == known);
  if (!accepted) {
    return std::unexpected(McpError::protocol(fmt::format("The server speaks MCP {} ; {} speaks {}.",
                                                          version.value_or("(no version)"), kClientName,
                                                          accepted_versions_text())));
  }
  // Set before notifications/initialized goes out, so that this message already carries the agreed
  // version.
  m_shared->current_transport()->set_protocol_version(*version);
  ServerInfo info = read_server_info(result, *version);
  mcp_notify("notifications/initialized");
  std::lock_guard lock(m_shared->info_mutex);
  m_shared->info = info;
  return info;
}

McpResult<std::vector<McpTool>> McpClient::mcp_list_tools() {
  std::vector<McpTool> tools;
  std::optional<std::string> cursor;
  for (int page = 1;; ++page) {
    Json params = Json::object();
    if (cursor) params["cursor"] = *cursor;
    Json result = TRY(mcp_request("tools/list", std::move(params), kHandshakeTimeout));
    const Json* listed = member(result, "tools");
    if (!listed || !listed->is_array()) return std::unexpected(McpError::protocol("tools/list answered without a tools list"));
    for (const Json& element : *listed) {
      // Reaching the limit is a success with a shortened list, unlike too many pages, which is an
      // error.
      if (tools.size() >= kMaxTools) return tools;
      // An element that read_tool cannot turn into a tool is left out, and the rest of the page
      // still counts.
      if (auto tool = detail::read_tool(element)) tools.push_back(std::move(*tool));
    }
    const Json* next = member(result, "nextCursor");
    if (!next || !next->is_string() || next->get_ref<const std::string&>().empty()) return tools;
    // Stops a server whose cursors never end. A list that finishes on page 100 is accepted; a
    // further cursor on that page fails the call and discards the tools gathered so far.
    if (page >= kMaxPages) {
      return std::unexpected(McpError::protocol(fmt::format("tools/list returned more than {} pages", kMaxPages)));
    }
    cursor = next->get<std::string>();
  }
}

McpResult<ToolCallResult> McpClient::mcp_call_tool(std::string_view name, Json arguments,
                                                   std::chrono::nanoseconds timeout) {
  Json params = Json::object();
  params["arguments"] = std::move(arguments);
  params["name"] = std::string(name);
  Json result = TRY(mcp_request("tools/call", std::move(params), timeout));
  return detail::read_call_result(std::move(result));
}

std::optional<ServerInfo> McpClient::server_info() const {
  std::lock_guard lock(m_shared->info_mutex);
  return m_shared->info;
}

std::optional<std::string> McpClient::closed_reason() const { return m_shared->reason(); }

std::optional<std::uint32_t> McpClient::pid() const { return m_shared->current_transport()->pid(); }

// Waiting requests are not failed here but in dispatch_closed, once the transport reports its
// Closed event.
void McpClient::close() { m_shared->current_transport()->close(); }

AppError describe_start_failure(std::string_view server_name, const McpError& error) {
  // The time-out text ends without a full stop, so one is added: "files: no answer within 30 s."
  // Other texts are left as they are.
  const char* stop = error.kind == McpError::Kind::TimedOut ? "." : "";
  return AppError::conflict(fmt::format("{}: {}{}", server_name, error.display(), stop));
}

AppError fail_start(McpClient& client, std::string_view server_name, const McpError& error) {
  // The caller's error is the one described, not the close that this call brings about.
  client.close();
  return describe_start_failure(server_name, error);
}

}  // namespace zolt::tools
