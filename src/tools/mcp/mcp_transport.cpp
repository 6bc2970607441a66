#include "tools/mcp/mcp_transport.h"

#include "base/unicode.h"

namespace zolt::tools {

namespace {

constexpr std::size_t kMaxLogLine = 2000;

}  // namespace

void deliver_messages(const TransportCallback& callback, Json value) {
  if (!value.is_array()) {
    callback(TransportMessage{std::move(value)});
    return;
  }
  for (auto& element : value) {
    if (element.is_object()) callback(TransportMessage{std::move(element)});
  }
}

std::string cut_log_line(std::string_view line) {
  if (line.size() <= kMaxLogLine) return std::string(line);
  // Step back over continuation bytes so the cut never splits a character.
  std::size_t end = kMaxLogLine;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  std::string out(line.substr(0, end));
  out += "\u2026";
  return out;
}

Result<std::string> write_message(const Json& message) {
  try {
    // The sorted form writes every object's members in ascending key order, nested ones included.
    return SortedJson(message).dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(AppError::internal(error.what()));
  }
}

}  // namespace zolt::tools
