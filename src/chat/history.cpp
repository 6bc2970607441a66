/*
 * Reads a conversation page by page from a file with one JSON value per line, starting at the
 * newest end. The Claude and Codex readers choose the file and a rule that drops or rewrites
 * entries; one shared reader then opens the file, loads a bounded window of bytes, parses it line
 * by line and keeps the newest entries that pass. The cursor it hands back holds the byte offset
 * where the next, older page ends, so pages join without overlap while the file only grows at its
 * end. Nothing is remembered between calls.
 */
#include "chat/history.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "agents/transcript.h"
#include "base/unicode.h"
#include "base/unique_fd.h"

namespace zolt::chat {

namespace {

// One line of the file and where it starts.
struct Line {
  // A view into the window's bytes, valid only while that string lives; it includes the closing
  // newline.
  std::string_view text;
  // Counted from the start of the file, not of the window, so it can serve as a cursor position.
  std::uint64_t offset;
};

// An entry that passed, with where its line starts (for the next page's cursor).
struct Passed {
  Json entry;
  std::uint64_t offset;
};

using EntryRule = std::function<std::optional<Json>(Json)>;

// Two tests are needed because a positive number may be held as a signed integer. Fractions fail
// both, even 5.0.
bool is_non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return true;
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

std::optional<std::int64_t> entry_time(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto found = entry.find("timestampMs");
  if (found == entry.end() || !is_non_negative_integer(*found)) return std::nullopt;
  return static_cast<std::int64_t>(found->get<std::uint64_t>());
}

// A missing key or a value of another type counts as false, so the string "true" does not set a
// flag.
bool is_true(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The bytes of [start, end) of the open file.
Result<std::string> read_range(int fd, std::uint64_t start, std::uint64_t end) {
  // Needs start <= end, or the subtraction wraps to a huge size; the window arithmetic in
  // read_history_file keeps to that.
  std::string bytes(end - start, '\0');
  std::uint64_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
    if (got == 0) break;  // the file shrank; what is there is read
    done += static_cast<std::uint64_t>(got);
  }
  // Drops the zero filler left behind when the file ended early.
  bytes.resize(done);
  return bytes;
}

// Reads the lines of the window before the page's end and keeps what `rule` passes, the newest
// `max_entries` of them. The file is opened without following a link and must be a regular file.
Result<HistoryPage> read_history_file(const std::string& path, bool missing_is_empty, const HistoryQuery& query,
                                      const HistoryLimits& limits, bool trim_lines, const EntryRule& rule) {
  // O_NONBLOCK keeps the open from waiting on a FIFO for a writer. The type is checked afterwards
  // on the descriptor, so it is the opened file that is judged, not whatever the path names by
  // then.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (missing_is_empty && errno == ENOENT) return HistoryPage{};
    return std::unexpected(AppError::io(IoError::from_errno(errno)));
  }
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(AppError::io(IoError::other("the history is not a regular file")));

  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A cursor past the end, as after the file shrank, is pulled back to the size.
  const std::uint64_t end = query.cursor ? std::min(size, query.cursor->position) : size;
  // With a window of 100 bytes, an end of 250 gives a start of 150, and an end of 80 gives 0.
  const std::uint64_t start = end > limits.window_bytes ? end - limits.window_bytes : 0;
  const std::string bytes = TRY(read_range(fd.get(), start, end));

  std::size_t pos = 0;
  if (start > 0) {
    // The first line is cut: its start lies before the window.
    const auto newline = bytes.find('\n');
    // A line that begins exactly at the window's start is skipped as well, since the bytes before
    // it are not seen; it stays before the cursor set below.
    pos = newline == std::string::npos ? bytes.size() : newline + 1;
  }
  const std::uint64_t first_whole_line = start + pos;

  std::vector<Passed> passed;
  while (pos < bytes.size()) {
    const auto newline = bytes.find('\n', pos);
    // The last line may lack its newline. If it is only half written, parsing fails and it is
    // skipped.
    const std::size_t line_end = newline == std::string::npos ? bytes.size() : newline + 1;
    const Line line{std::string_view(bytes).substr(pos, line_end - pos), start + pos};
    pos = line_end;
    // A line that is not UTF-8 is one broken line, not a broken conversation.
    if (!base::is_valid_utf8(line.text)) continue;
    const std::string_view text = trim_lines ? trim_ascii(line.text) : line.text;
    // The false turns exceptions off: broken or blank lines come back as a discarded value instead
    // of throwing.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) continue;
    auto entry = rule(std::move(value));
    if (!entry) continue;
    if (query.before_ms) {
      const auto time = entry_time(*entry);
      // Strictly earlier entries stay: with a limit of 1000, 999 is kept and 1000 dropped. An
      // entry without a time passes here.
      if (time && static_cast<std::uint64_t>(*time) >= *query.before_ms) continue;
    }
    passed.push_back({std::move(*entry), line.offset});
  }

  HistoryPage page;
  const bool capped = passed.size() > limits.max_entries;
  const std::size_t first = capped ? passed.size() - limits.max_entries : 0;
  if (capped) {
    // With 120 passed and a maximum of 50, entries 70 to 119 are kept and the cursor takes the
    // offset of entry 70, where the next page stops reading. The time must be read before the loop
    // below moves the entries out.
    page.next = HistoryCursor{entry_time(passed[first].entry), passed[first].offset};
  } else if (start > 0) {
    // Lines before the window are still unread, so a cursor is set even when nothing passed: an
    // empty page need not be the last one. When the window reached the start of the file and
    // nothing was capped, no cursor is set.
    page.next = HistoryCursor{std::nullopt, first_whole_line};
    if (!passed.empty()) page.next = HistoryCursor{entry_time(passed.front().entry), passed.front().offset};
  }
  page.entries.reserve(passed.size() - first);
  for (std::size_t i = first; i < passed.size(); ++i) page.entries.push_back(std::move(passed[i].entry));
  return page;
}

// The Claude Code rules: conversation lines only, slash commands shown as typed, the time added.
std::optional<Json> claude_entry(Json entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto type_it = entry.find("type");
  if (type_it == entry.end() || !type_it->is_string()) return std::nullopt;
  if (is_true(entry, "isSidechain") || is_true(entry, "isMeta") || is_true(entry, "isCompactSummary")) {
    return std::nullopt;
  }
  const std::string type = type_it->get<std::string>();
  if (type == "user") {
    auto message = entry.find("message");
    if (message != entry.end() && message->is_object()) {
      auto content = message->find("content");
      if (content != message->end() && content->is_string()) {
        const std::string text = content->get<std::string>();
        const auto first = text.find_first_not_of(" \t\n\r\f\v");
        // The text must open with a "<command-" tag, but the name tag may come later, so tag order
        // is free. A message that merely quotes the tag mid-sentence is left as it is.
        const bool command = first != std::string::npos &&
                             std::string_view(text).substr(first).starts_with("<command-") &&
                             text.find("<command-name>") != std::string::npos;
        if (command) {
          const auto typed = agents::slash_command_text(text);
          // A command that yields no typed text drops the whole entry rather than showing its raw
          // tags.
          if (!typed) return std::nullopt;
          *content = *typed;
        }
      }
    }
    const auto result = entry.find("toolUseResult");
    if (result != entry.end()) {
      // Moved out first, because the erase destroys the stored value.
      Json value = std::move(*result);
      entry.erase("toolUseResult");
      entry["tool_use_result"] = std::move(value);
    }
  } else if (type == "system") {
    // A missing field becomes null, which matches neither case below, so such a line is dropped
    // instead of raising an error.
    const Json subtype = entry.value("subtype", Json());
    const Json content = entry.value("content", Json());
    const bool boundary = subtype == "compact_boundary";
    const bool local_output = subtype == "local_command" && content.is_string() &&
                              (content.get<std::string>().find("<local-command-stdout>") != std::string::npos ||
                               content.get<std::string>().find("<local-command-stderr>") != std::string::npos);
    if (!boundary && !local_output) return std::nullopt;
  } else if (type != "assistant") {
    return std::nullopt;
  }
  const auto stamp = entry.find("timestamp");
  if (stamp != entry.end() && stamp->is_string()) {
    // A stamp that can't be parsed leaves the entry without this time; the entry is still
    // returned.
    if (const auto ms = agents::parse_timestamp_ms(stamp->get<std::string>())) entry["timestampMs"] = *ms;
  }
  return entry;
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Gives "1700:4096", or ":4096" when there is no time; parse_history_cursor reads both forms.
std::string format_history_cursor(const HistoryCursor& cursor) {
  return fmt::format("{}:{}", cursor.timestamp_ms ? std::to_string(*cursor.timestamp_ms) : std::string(),
                     cursor.position);
}

std::optional<HistoryCursor> parse_history_cursor(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    // Nineteen digits at most stay below the 64-bit unsigned limit, so stoull can't throw for
    // range. The digit test also refuses signs, spaces and a second colon.
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    return std::stoull(std::string(digits));
  };
  const auto position = number(text.substr(colon + 1));
  if (!position) return std::nullopt;
  HistoryCursor cursor{std::nullopt, *position};
  // An empty time part is allowed, but one that is present and malformed refuses the whole cursor.
  if (colon > 0) {
    const auto time = number(text.substr(0, colon));
    if (!time) return std::nullopt;
    cursor.timestamp_ms = static_cast<std::int64_t>(*time);
  }
  return cursor;
}

bool is_conversation_id(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Result<HistoryPage> read_claude_history(const std::string& working_folder, const std::string& config_dir,
                                        std::string_view conversation_id, const HistoryQuery& query,
                                        const HistoryLimits& limits) {
  // The id becomes a file name: it must never be able to name a path.
  if (!is_conversation_id(conversation_id)) return HistoryPage{};
  auto folders = agents::claude_project_dirs(config_dir + "/projects");
  if (!folders) return HistoryPage{};
  const std::string key = agents::claude_project_key(working_folder);
  // Puts the working folder's own project first and keeps the order of the rest, which are still
  // searched if the transcript is not there.
  std::stable_partition(folders->begin(), folders->end(),
                        [&](const std::string& folder) { return base_name(folder) == key; });
  const std::string file_name = std::string(conversation_id) + ".jsonl";
  for (const auto& folder : *folders) {
    const std::string path = folder + "/" + file_name;
    // A transcript is a regular file of its own; a link in its place is not followed.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The first match ends the search: an error from it is returned and later folders are not
    // tried. That includes the file vanishing after the lstat, as a missing file is not taken as
    // empty here.
    return read_history_file(path, false, query, limits, true, claude_entry);
  }
  return HistoryPage{};
}

Result<HistoryPage> read_codex_history(const std::string& record_path, const HistoryQuery& query,
                                       const HistoryLimits& limits) {
  const bool by_time = query.before_ms.has_value();
  // With a time limit only entries that carry their time can be placed on a page.
  const EntryRule rule = [by_time](Json entry) -> std::optional<Json> {
    // Needed because the shared reader's own time check lets entries without a time through.
    if (by_time && !entry_time(entry)) return std::nullopt;
    return entry;
  };
  // A record that doesn't exist yet gives an empty page, not an error.
  return read_history_file(record_path, true, query, limits, false, rule);
}

std::string codex_record_path(const std::string& data_dir, std::string_view conversation_id) {
  return data_dir + "/chats/codex/" + std::string(conversation_id) + ".jsonl";
}

}  // namespace zolt::chat
