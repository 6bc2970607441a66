// Codex's JSON events of one `codex exec --json` turn turned into the stream-json shapes that Claude
// Code sessions print, so the rest of the program treats both engines alike.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/json.h"

namespace zolt::agent_streams {

// What the translation remembers within one turn; owned by the turn's reader.
struct TurnContext {
  // 8 lowercase hex digits; prefixes item ids so ids stay unique across the turns of a conversation.
  std::string turn_id;
  // Tool-use ids already shown in this turn, so an item's later events do not announce it again.
  std::unordered_set<std::string> announced_ids;
  // Milliseconds since the epoch when the turn started.
  std::int64_t started_ms = 0;
  // Set once Codex reported the end of the turn itself ("turn.completed" or "turn.failed").
  bool finished = false;
};

// The content, error flag and `tool_use_result` of a finished command, file change or MCP call.
struct CodexToolResult {
  std::string content;
  bool is_error = false;
  SortedJson tool_use_result;
};

// The events one Codex event becomes, in the order they are to be handled; never fails: anything
// not recognised yields nothing.
std::vector<SortedJson> translate_codex_event(const SortedJson& event, TurnContext& context, std::int64_t now_ms);

CodexToolResult codex_tool_result(const SortedJson& item);

}  // namespace zolt::agent_streams
