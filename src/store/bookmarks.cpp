/*
 * Checks, stores, searches, relabels and deletes bookmarks, answering rows as JSON. Inserting and
 * relabelling pass through the same label check, so both store the trimmed text. Inserting and
 * searching share one column list and one row reader. Every database function works on a
 * connection the caller supplies and starts no transaction of its own.
 */
#include "store/bookmarks.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/code_points.h"
#include "base/json_convert.h"
#include "store/db_open.h"

namespace zolt::store {

namespace {

constexpr std::size_t kLabelMaxChars = 200;
constexpr std::size_t kContentMaxChars = 200'000;
constexpr std::uint32_t kBookmarkDefaultLimit = 200;
constexpr std::uint32_t kBookmarkMaxLimit = 2000;
// The order is tied to the numeric indexes in bookmark_row_read: id is 0 and created_ms is 8.
// Change both together.
constexpr const char* kColumns = "id, label, kind, content, source, engine, session_id, workspace, created_ms";

// The statement must stand on a row, that is, its last step must have returned true.
Result<Json> bookmark_row_read(const Statement& stmt) {
  // Members are appended in their fixed order; keyed insertion would search the members each time,
  // which shows in long listings.
  Json row(Json::value_t::object);
  auto& members = static_cast<Json::object_t::Container&>(row.get_ref<Json::object_t&>());
  members.reserve(9);
  members.emplace_back("id", TRY(stmt.int64(0)));
  members.emplace_back("label", TRY(stmt.text(1)));
  members.emplace_back("kind", TRY(stmt.text(2)));
  members.emplace_back("content", TRY(stmt.text(3)));
  members.emplace_back("source", optional_json(TRY(stmt.optional_text(4))));
  members.emplace_back("engine", optional_json(TRY(stmt.optional_text(5))));
  const auto session = TRY(stmt.optional_int64(6));
  members.emplace_back("sessionId", session ? Json(static_cast<std::uint32_t>(*session)) : Json());
  members.emplace_back("workspace", optional_json(TRY(stmt.optional_text(7))));
  // Clamped before the unsigned cast, so a stored -5 reads as 0 instead of a huge number.
  members.emplace_back("createdMs", static_cast<std::uint64_t>(std::max<std::int64_t>(0, TRY(stmt.int64(8)))));
  return row;
}

}  // namespace

std::expected<BookmarkInput, std::string> BookmarkInput::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct BookmarkInput"));
  BookmarkInput input;
  // T is deduced from the slot, so the type of the struct's field decides how its JSON value is
  // converted.
  const auto read = [&]<typename T>(T& slot, std::string_view key) -> std::expected<void, std::string> {
    auto field = base::json_field<T>(value, key);
    if (!field) return std::unexpected(std::move(field).error());
    slot = std::move(*field);
    return {};
  };
  // All seven reads run, left to right, before the loop looks at the results. If both label and
  // kind are wrong, the label's error is the one returned.
  for (auto result : {read(input.label, "label"), read(input.kind, "kind"), read(input.content, "content"),
                      read(input.source, "source"), read(input.engine, "engine"), read(input.session_id, "sessionId"),
                      read(input.workspace, "workspace")}) {
    if (!result) return std::unexpected(result.error());
  }
  return input;
}

Result<std::string> check_bookmark_label(std::string_view label) {
  const std::string_view trimmed = base::trim_unicode_white_space(label);
  const auto chars = base::code_points(trimmed);
  // Length is counted in code points after trimming, so surrounding blanks don't use up the 200. A
  // line break inside the label is refused as a control character.
  bool valid = !chars.empty() && chars.size() <= kLabelMaxChars;
  for (const auto& c : chars) valid = valid && !base::is_control_character(c.value);
  if (!valid) {
    return std::unexpected(AppError::invalid_input("a bookmark needs a one-line label of at most 200 characters"));
  }
  return std::string(trimmed);
}

std::string bookmark_like_pattern(std::string_view query) {
  std::string pattern = "%";
  for (const char c : base::trim_unicode_white_space(query)) {
    // Escaping makes the user's wildcards literal: the query 50%_a becomes %50\%\_a%. A blank
    // query becomes %%, which bookmark_search recognises as "no filter".
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

Result<Json> bookmark_insert(Connection& connection, const BookmarkInput& input) {
  const std::string label = TRY(check_bookmark_label(input.label));
  if (input.kind != "note" && input.kind != "screen" && input.kind != "message" && input.kind != "selection") {
    return std::unexpected(AppError::invalid_input("unknown bookmark kind: " + input.kind));
  }
  // Content is measured in code points, not bytes, and is stored untrimmed; empty content passes.
  if (base::code_point_count(input.content) > kContentMaxChars) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("bookmark content is longer than {} characters", kContentMaxChars)));
  }
  const auto created_ms = static_cast<std::int64_t>(wall_clock_ms());
  {
    auto insert = TRY(connection.cached(
        "INSERT INTO bookmarks (label, kind, content, source, engine, session_id, workspace, created_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    TRY(insert.bind_all(label, input.kind, input.content, input.source, input.engine, input.session_id, input.workspace,
                        created_ms));
    TRY(insert.run());
  }
  auto select = TRY(connection.cached(fmt::format("SELECT {} FROM bookmarks WHERE id = ?1", kColumns)));
  // The row id belongs to the connection's latest insert, so the caller must keep other inserts
  // off this connection until the function returns.
  TRY(select.bind(1, connection.last_insert_rowid()));
  if (!TRY(select.step())) return std::unexpected(AppError::db(DbError{0, "the new bookmark could not be read"}));
  return bookmark_row_read(select);
}

Result<Json> bookmark_search(Connection& connection, std::optional<std::string_view> query,
                             std::optional<std::uint32_t> limit) {
  const std::string pattern = bookmark_like_pattern(query.value_or(""));
  const std::uint32_t rows = limit ? std::min(*limit, kBookmarkMaxLimit) : kBookmarkDefaultLimit;
  // fmt leaves percent signs alone, so the SQL really compares with '%%', the pattern of a missing
  // or blank query. A typed % gives %\%% instead and is searched for literally. A NULL source
  // makes its LIKE NULL, so such a row matches only through label or content. The id breaks ties
  // between bookmarks made in the same millisecond.
  auto stmt = TRY(connection.cached(fmt::format(
      "SELECT {} FROM bookmarks WHERE ?1 = '%%' OR label LIKE ?1 ESCAPE '\\' OR content LIKE ?1 ESCAPE '\\' "
      "OR source LIKE ?1 ESCAPE '\\' ORDER BY created_ms DESC, id DESC LIMIT ?2",
      kColumns)));
  TRY(stmt.bind_all(pattern, static_cast<std::int64_t>(rows)));
  Json list = Json::array();
  while (TRY(stmt.step())) list.push_back(TRY(bookmark_row_read(stmt)));
  return list;
}

Result<void> bookmark_set_label(Connection& connection, std::int64_t id, std::string_view label) {
  const std::string trimmed = TRY(check_bookmark_label(label));
  auto stmt = TRY(connection.cached("UPDATE bookmarks SET label = ?2 WHERE id = ?1"));
  TRY(stmt.bind_all(id, trimmed));
  TRY(stmt.run());
  // SQLite counts every row the WHERE matched, even if the label is unchanged, so 0 means the id
  // does not exist.
  if (connection.changes() == 0) return std::unexpected(AppError::not_found(fmt::format("bookmark {}", id)));
  return {};
}

// Unlike relabelling, removing an unknown id succeeds, since the count of changed rows is not
// looked at.
Result<void> bookmark_remove(Connection& connection, std::int64_t id) {
  auto stmt = TRY(connection.cached("DELETE FROM bookmarks WHERE id = ?1"));
  TRY(stmt.bind(1, id));
  return stmt.run();
}

}  // namespace zolt::store
