// The chat's file commands: conversation history, recent files of the user's folders, storing pasted
// text and dropped files, and describing a file picked by path.
#include <cstdint>
#include <optional>
#include <string>

#include "agents/transcript.h"
#include "base/unicode.h"
#include "chat/file_intake.h"
#include "chat/file_store.h"
#include "chat/history.h"
#include "chat/recent_files.h"
#include "commands/registry.h"
#include "core/command_binding.h"
#include "workspace/path_confinement.h"

namespace zolt::commands {

namespace {

using core::CommandMode;

// The id quoted the way a JSON string is, so that quotes and control characters cannot mislead.
std::string quoted_text(const std::string& text) {
  // Dumps on one line and keeps letters outside ASCII readable. The replace handler matters
  // because nlohmann's default is to throw on invalid UTF-8, which would turn an error text into
  // an exception. The text a"b comes out as "a\"b".
  return Json(base::lossy_utf8(text)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Two answer forms: a bare array of entries, or an object with entries and cursor, where a null
// cursor means there is no next page. The page is taken by value so that its entries can be moved
// out.
Json page_to_json(chat::HistoryPage page, bool with_cursor) {
  Json entries = Json::array();
  for (auto& entry : page.entries) entries.push_back(std::move(entry));
  if (!with_cursor) return entries;
  Json answer = Json::object();
  answer["entries"] = std::move(entries);
  answer["cursor"] = page.next ? Json(chat::format_history_cursor(*page.next)) : Json();
  return answer;
}

Result<Json> agent_chat_history(AppState& state, std::optional<std::string> cwd, std::string conversation_id,
                                std::optional<std::uint64_t> before_ms, std::optional<std::string> agent_id,
                                std::optional<std::string> cursor) {
  // Checked before the id goes into any record look-up, for both kinds of agent.
  if (!chat::is_conversation_id(conversation_id)) {
    return std::unexpected(AppError::invalid_input("not a conversation id: " + quoted_text(conversation_id)));
  }
  chat::HistoryQuery query{before_ms, std::nullopt};
  // An empty cursor asks for the newest page in the paged form.
  if (cursor && !cursor->empty()) {
    query.cursor = chat::parse_history_cursor(*cursor);
    if (!query.cursor) return std::unexpected(AppError::invalid_input("not a history cursor: " + quoted_text(*cursor)));
  }
  // The presence of the cursor, not its content, picks the form. No cursor gives the bare array,
  // an empty one gives the object with the newest page, and one that cannot be parsed has already
  // failed above.
  const bool paged = cursor.has_value();
  // Codex records are found by data folder and conversation id alone, so cwd is neither needed nor
  // checked on this path.
  if (agent_id && *agent_id == "codex") {
    const auto path = chat::codex_record_path(state.data_dir, conversation_id);
    return page_to_json(TRY(chat::read_codex_history(path, query)), paged);
  }
  const std::string folder = TRY(workspace::resolve_working_dir(state, cwd));
  const auto config = agents::claude_config_dir();
  // Without a configuration folder there is no history to read; this answers an empty page in the
  // requested form, not an error. The working folder is resolved first, so a bad cwd still fails.
  if (!config) return page_to_json(chat::HistoryPage{}, paged);
  return page_to_json(TRY(chat::read_claude_history(folder, *config, conversation_id, query)), paged);
}

Json chat_recent_files(std::optional<std::uint64_t> limit) {
  Json answer = Json::array();
  for (const auto& file : chat::recent_files_in(chat::user_folders(), chat::recent_files_limit(limit))) {
    answer.push_back(chat::recent_file_to_json(file));
  }
  return answer;
}

Result<std::string> chat_file_save_text(AppState& state, std::string name, std::string text) {
  return chat::save_chat_text(chat::chat_files_dir(state.data_dir), name, text);
}

// Takes the whole message instead of named arguments: the bytes are the raw body and the name
// comes in a header. A call with a JSON payload therefore fails at the first check.
Result<Json> chat_file_put(AppState& state, const platform::InvokeMessage& message) {
  const auto* body = std::get_if<platform::RawBody>(&message.payload);
  if (!body) return std::unexpected(AppError::invalid_input("the file's bytes did not come"));
  const std::string name = chat::put_file_name(platform::find_header(message.headers, "x-zolt-name"));
  const auto record = TRY(chat::put_chat_file(chat::chat_files_dir(state.data_dir), name, body->bytes));
  return chat::chat_file_to_json(record);
}

Result<Json> chat_file_from_path(AppState& state, std::string path) {
  const auto record = TRY(chat::chat_file_from_path(state.data_dir, workspace_roots(state), path));
  return chat::chat_file_to_json(record);
}

}  // namespace

void register_chat_files_commands(core::CommandTable& table) {
  table.add(core::bind_command("agent_chat_history", CommandMode::Task,
                               {"cwd", "conversationId", "beforeMs", "agentId", "cursor"}, &agent_chat_history));
  table.add(core::bind_command("chat_recent_files", CommandMode::Task, {"limit"}, &chat_recent_files));
  table.add(core::bind_command("chat_file_save_text", CommandMode::Task, {"name", "text"}, &chat_file_save_text));
  // The argument list is empty because chat_file_put reads the message itself.
  table.add(core::bind_command("chat_file_put", CommandMode::Task, {}, &chat_file_put));
  table.add(core::bind_command("chat_file_from_path", CommandMode::Task, {"path"}, &chat_file_from_path));
}

}  // namespace zolt::commands
