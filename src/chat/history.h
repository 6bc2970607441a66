// Reading a conversation's earlier messages: Claude Code's own transcript in its configuration
// folder, or the program's Codex record in the chats folder. Read only, the newest 4000 entries of
// the last 24 MiB before the page's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace zolt::chat {

struct HistoryLimits {
  // Bytes read before the page's end; older lines wait for the next page.
  std::uint64_t window_bytes = 24ULL * 1024 * 1024;
  std::size_t max_entries = 4000;
};

// Where a page ends: the position in the file of the oldest entry answered so far (the next page
// holds only lines that start before it), with that entry's time for the page's own use. Paging by
// position never repeats or skips entries that share one timestamp.
struct HistoryCursor {
  std::optional<std::int64_t> timestamp_ms;
  std::uint64_t position = 0;
};

// "<timestampMs>:<position>", the time left empty when the entry has none.
std::string format_history_cursor(const HistoryCursor& cursor);
// Nothing when the text is no cursor.
std::optional<HistoryCursor> parse_history_cursor(std::string_view text);

struct HistoryPage {
  std::vector<Json> entries;
  // Where the next older page ends; nothing when the file holds nothing older.
  std::optional<HistoryCursor> next;
};

// Which page to read: entries strictly older than `before_ms`, and/or lines before `cursor`.
struct HistoryQuery {
  std::optional<std::uint64_t> before_ms;
  std::optional<HistoryCursor> cursor;
};

// Whether the id is a hyphenated UUID (8-4-4-4-12 hexadecimal digits of either case).
bool is_conversation_id(std::string_view id);

// The Claude Code transcript of `conversation_id`: the working folder's own project folder first,
// then every other one. An empty page when none holds it.
Result<HistoryPage> read_claude_history(const std::string& working_folder, const std::string& config_dir,
                                        std::string_view conversation_id, const HistoryQuery& query,
                                        const HistoryLimits& limits = {});

// The program's record of a Codex conversation; an empty page when there is none.
Result<HistoryPage> read_codex_history(const std::string& record_path, const HistoryQuery& query,
                                       const HistoryLimits& limits = {});

// "<data>/chats/codex/<id>.jsonl".
std::string codex_record_path(const std::string& data_dir, std::string_view conversation_id);

}  // namespace zolt::chat
