/*
 * Builds the text and image blocks that make up a tool result's content, moving the given strings
 * into new JSON objects instead of copying them.
 */
#include <utility>

#include "agent_browser/tool_runner.h"

namespace zolt::agent_browser {

Json text_block(std::string text) {
  Json block = Json::object();
  block["type"] = "text";
  block["text"] = std::move(text);
  return block;
}

Json image_block(std::string base64_data, std::string mime_type) {
  Json block = Json::object();
  block["type"] = "image";
  block["data"] = std::move(base64_data);
  block["mimeType"] = std::move(mime_type);
  return block;
}

}  // namespace zolt::agent_browser
