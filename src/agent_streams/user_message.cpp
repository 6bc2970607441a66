// The user-message and control-request lines written to an agent. Objects are built with their keys
// already in ascending byte order, the order these lines are written in.
#include "agent_streams/claude_session.h"

namespace zolt::agent_streams {

namespace {

constexpr std::string_view kPdf = "application/pdf";

Json base64_source(const ChatImage& attachment) {
  Json source = Json::object();
  source["data"] = attachment.data;
  source["media_type"] = attachment.media_type;
  source["type"] = "base64";
  return source;
}

std::string compact_line(const Json& value) {
  // Text from the interface or an agent may hold invalid UTF-8; it goes out replaced, never as a throw.
  std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  line.push_back('\n');
  return line;
}

}  // namespace

Json user_message_content(std::string_view text, const std::vector<ChatImage>& attachments) {
  Json content = Json::array();
  for (const auto& attachment : attachments) {
    if (attachment.media_type != kPdf) continue;
    Json block = Json::object();
    block["source"] = base64_source(attachment);
    if (attachment.name) block["title"] = *attachment.name;
    block["type"] = "document";
    content.push_back(std::move(block));
  }
  for (const auto& attachment : attachments) {
    if (attachment.media_type == kPdf) continue;
    Json block = Json::object();
    block["source"] = base64_source(attachment);
    block["type"] = "image";
    content.push_back(std::move(block));
  }
  Json text_block = Json::object();
  text_block["text"] = std::string(text);
  text_block["type"] = "text";
  content.push_back(std::move(text_block));
  return content;
}

Json user_message_event(std::string_view text, const std::vector<ChatImage>& attachments,
                        std::string_view session_id) {
  Json message = Json::object();
  message["content"] = user_message_content(text, attachments);
  message["role"] = "user";
  Json event = Json::object();
  event["message"] = std::move(message);
  event["parent_tool_use_id"] = nullptr;
  event["session_id"] = std::string(session_id);
  event["type"] = "user";
  return event;
}

std::string user_message_line(std::string_view text, const std::vector<ChatImage>& attachments,
                              std::string_view session_id) {
  return compact_line(user_message_event(text, attachments, session_id));
}

std::string control_request_line(const Json& request, std::string_view request_id) {
  // The caller's request object may come in any key order; a sorted copy writes it in ascending order.
  SortedJson line = SortedJson::object();
  line["request"] = SortedJson::parse(request.dump(-1, ' ', false, Json::error_handler_t::replace));
  line["request_id"] = std::string(request_id);
  line["type"] = "control_request";
  std::string out = line.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
  out.push_back('\n');
  return out;
}

}  // namespace zolt::agent_streams
