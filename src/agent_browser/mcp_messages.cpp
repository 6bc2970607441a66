/*
 * Answers JSON-RPC messages for the browser tool server. A body is first read by parse_mcp_body,
 * which stops at the nesting cap; handle_mcp_message then answers it alone or element by element
 * as a batch. Only a known tool in "tools/call" reaches the host. Faults in the request become
 * JSON-RPC errors, while a tool that fails still gives a normal result with isError set, so the
 * agent can read why.
 */
#include "agent_browser/mcp_messages.h"

#include <array>
#include <string>
#include <utility>

#include "agent_browser/tool_catalogue.h"

#ifndef ZOLT_VERSION
// Used only when the build defines no version; clients see the value in serverInfo.
#define ZOLT_VERSION "0.0.0"
#endif

namespace zolt::agent_browser {

namespace {

constexpr std::array<std::string_view, 4> kKnownProtocols = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Builds the document like the library's own reader, refusing it once it nests too deep.
class CappedReader {
 public:
  // The false turns off exceptions in the library's reader, so bad input ends in a false return
  // that parse_mcp_body can test.
  explicit CappedReader(SortedJson& result) : m_dom(result, false) {}

  bool null() { return m_dom.null(); }
  bool boolean(bool value) { return m_dom.boolean(value); }
  bool number_integer(SortedJson::number_integer_t value) { return m_dom.number_integer(value); }
  bool number_unsigned(SortedJson::number_unsigned_t value) { return m_dom.number_unsigned(value); }
  bool number_float(SortedJson::number_float_t value, const std::string& text) {
    return m_dom.number_float(value, text);
  }
  bool string(std::string& value) { return m_dom.string(value); }
  bool binary(SortedJson::binary_t& value) { return m_dom.binary(value); }
  // Returning false makes the parser stop, and the depth test comes first, so nothing is built
  // past the cap. With a cap of 64, the 64th open container is accepted and the 65th refused.
  bool start_object(std::size_t count) { return deeper() && m_dom.start_object(count); }
  bool key(std::string& value) { return m_dom.key(value); }
  bool end_object() {
    // Closing a container gives its level back, so the cap limits depth and not the number of
    // containers.
    --m_depth;
    return m_dom.end_object();
  }
  bool start_array(std::size_t count) { return deeper() && m_dom.start_array(count); }
  bool end_array() {
    --m_depth;
    return m_dom.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    return m_dom.parse_error(position, token, error);
  }

 private:
  bool deeper() { return ++m_depth <= kMaxMcpNesting; }

  nlohmann::detail::json_sax_dom_parser<SortedJson> m_dom;
  std::size_t m_depth = 0;
};

SortedJson result_answer(const SortedJson& id, SortedJson result) {
  return SortedJson{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

SortedJson error_answer(const SortedJson& id, int code, std::string message) {
  return SortedJson{{"error", {{"code", code}, {"message", std::move(message)}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

SortedJson not_a_request() {
  // The id is null because handle_one refuses such messages before it reads an id.
  return error_answer(nullptr, -32600, "not a JSON-RPC request");
}

std::string_view protocol_version(const SortedJson* params) {
  if (!params) return kDefaultMcpProtocol;
  const auto found = params->find("protocolVersion");
  if (found == params->end() || !found->is_string()) return kDefaultMcpProtocol;
  const auto& asked = found->get_ref<const std::string&>();
  for (const auto known : kKnownProtocols) {
    // Returns the table's own entry, not the client's string: the view must not point into the
    // request. A client asking for "2024-11-05" gets it back; an unlisted version gets the
    // default.
    if (asked == known) return known;
  }
  return kDefaultMcpProtocol;
}

SortedJson initialize_result(const SortedJson* params) {
  return SortedJson{{"capabilities", {{"tools", {{"listChanged", false}}}}},
                    {"instructions", kBrowserToolInstructions},
                    {"protocolVersion", protocol_version(params)},
                    {"serverInfo", {{"name", "zoltmirva"}, {"title", "ZOLTMIRVA browser"}, {"version", ZOLT_VERSION}}}};
}

SortedJson tools_call(const std::string& token, const SortedJson& id, const SortedJson* params, BrowserToolHost& host) {
  const SortedJson* name = nullptr;
  const SortedJson* arguments = nullptr;
  if (params) {
    if (const auto found = params->find("name"); found != params->end()) name = &*found;
    if (const auto found = params->find("arguments"); found != params->end()) arguments = &*found;
  }
  if (!name || !name->is_string()) return error_answer(id, -32602, "tools/call needs a tool name");
  const auto& tool = name->get_ref<const std::string&>();
  if (!is_browser_tool(tool)) return error_answer(id, -32602, "Unknown tool: " + tool);
  Json args = Json::object();
  // Missing or null arguments run the tool with an empty object; an array, string or number is
  // refused.
  if (arguments && arguments->is_object()) {
    args = Json(*arguments);
  } else if (arguments && !arguments->is_null()) {
    return error_answer(id, -32602, "the arguments must be an object");
  }
  ToolResult result = host.call_browser_tool(token, tool, args);
  SortedJson content = SortedJson::array();
  // The host works with Json and this layer with SortedJson, so arguments are converted on the way
  // in and each block on the way out.
  for (const Json& block : result.content) content.push_back(SortedJson(block));
  return result_answer(id, SortedJson{{"content", std::move(content)}, {"isError", result.is_error}});
}

std::optional<SortedJson> handle_one(const std::string& token, const SortedJson& message, BrowserToolHost& host) {
  if (!message.is_object()) return not_a_request();
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    // A message without a method that carries a result or an error is a client's response, which
    // must not be answered.
    if (message.contains("result") || message.contains("error")) return std::nullopt;
    return not_a_request();
  }
  // A notification: nothing runs, not even a tool call.
  const auto id_member = message.find("id");
  // Only a missing id makes a notification; an id that is present but null is still answered.
  if (id_member == message.end()) return std::nullopt;
  const SortedJson& id = *id_member;
  const SortedJson* params = nullptr;
  // Params that are not an object count as absent, so "tools/call" then reports a missing tool
  // name and "initialize" answers the default version.
  if (const auto found = message.find("params"); found != message.end() && found->is_object()) params = &*found;

  const auto& name = method->get_ref<const std::string&>();
  if (name == "initialize") return result_answer(id, initialize_result(params));
  if (name == "ping") return result_answer(id, SortedJson::object());
  if (name == "tools/list") return result_answer(id, SortedJson{{"tools", browser_tool_list()}});
  if (name == "tools/call") return tools_call(token, id, params, host);
  if (name == "resources/list") return result_answer(id, SortedJson{{"resources", SortedJson::array()}});
  if (name == "prompts/list") return result_answer(id, SortedJson{{"prompts", SortedJson::array()}});
  return error_answer(id, -32601, "Method not found: " + name);
}

}  // namespace

std::optional<SortedJson> parse_mcp_body(std::string_view body) {
  SortedJson result;
  CappedReader reader(result);
  // The parser also refuses text left over after the first JSON value.
  if (!SortedJson::sax_parse(body, &reader)) return std::nullopt;
  return result;
}

SortedJson mcp_parse_error() {
  return error_answer(nullptr, -32700, "Parse error");
}

std::optional<SortedJson> handle_mcp_message(const std::string& token, const SortedJson& message,
                                             BrowserToolHost& host) {
  if (!message.is_array()) return handle_one(token, message, host);
  SortedJson answers = SortedJson::array();
  // Elements run one after another and answers keep their order. Those that need no answer leave
  // no gap.
  for (const SortedJson& element : message) {
    // Batches do not nest: an inner array is not a request.
    auto answer = element.is_array() ? std::optional<SortedJson>(not_a_request()) : handle_one(token, element, host);
    if (answer) answers.push_back(std::move(*answer));
  }
  // A batch of notifications gives nothing at all, not an empty array.
  if (answers.empty()) return std::nullopt;
  return answers;
}

}  // namespace zolt::agent_browser
