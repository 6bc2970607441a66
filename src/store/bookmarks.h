// Bookmarks: saved agent output, messages and notes, with their label rule and LIKE search.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::store {

// The argument `bookmark` of bookmark_add.
struct BookmarkInput {
  std::string label;
  std::string kind;
  std::string content;
  std::optional<std::string> source;
  std::optional<std::string> engine;
  std::optional<std::uint32_t> session_id;
  std::optional<std::string> workspace;

  static std::expected<BookmarkInput, std::string> from_json_value(const Json& value);
};

// The trimmed label, or the refusal of a label that is empty, too long or not one line.
Result<std::string> check_bookmark_label(std::string_view label);

// The query escaped for LIKE ... ESCAPE '\' and wrapped in "%".
std::string bookmark_like_pattern(std::string_view query);

// Stores a bookmark and answers it as read back.
Result<Json> bookmark_insert(Connection& connection, const BookmarkInput& input);
// Newest first; an empty query lists everything.
Result<Json> bookmark_search(Connection& connection, std::optional<std::string_view> query,
                             std::optional<std::uint32_t> limit);
Result<void> bookmark_set_label(Connection& connection, std::int64_t id, std::string_view label);
Result<void> bookmark_remove(Connection& connection, std::int64_t id);

}  // namespace zolt::store
