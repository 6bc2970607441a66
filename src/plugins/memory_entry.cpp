/*
 * Keeps memory notes in the `memory_entries` table and translates between rows, `MemoryEntry`
 * values and JSON. `memory_insert` cleans its text through `validate_memory_text`, while
 * `memory_update` takes text its caller has already cleaned. Entries read from the table pass
 * through `entry_row_read`, which turns stored names back into enum values. A note belongs to a
 * scope and an id within it, and `scope_id_condition` gives counting and listing the same notion
 * of equal ids. The functions share no state but the connection they are given.
 */
#include "plugins/memory_entry.h"

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/json_convert.h"
#include "base/replace_all.h"
#include "base/time.h"
#include "base/unicode.h"
#include "plugins/memory_redaction.h"

namespace zolt::plugins {

namespace {

// `entry_row_read` takes these columns by position, `id` as 0 to `updated_ms` as 8, and names
// positions 1 and 3 in its conversion errors. A column added or moved here has to be changed there
// too.
constexpr std::string_view kEntryColumns = "id, scope, scope_id, kind, source, text, disabled, created_ms, updated_ms";

// A stored name this program does not know is a conversion failure of the read, answered as Db.
AppError conversion_error(int column, std::string_view message) {
  return AppError::db(DbError{0, fmt::format("conversion error at index {}: {}", column,
                                             app_error_message(AppError::invalid_input(std::string(message))))});
}

Result<MemoryEntry> entry_row_read(const store::Statement& stmt) {
  MemoryEntry entry;
  entry.id = TRY(stmt.int64(0));
  const std::string scope = TRY(stmt.text(1));
  const auto parsed_scope = memory_scope_from_name(scope);
  if (!parsed_scope) return std::unexpected(conversion_error(1, fmt::format("not a memory scope: {}", scope)));
  entry.scope = *parsed_scope;
  entry.scope_id = TRY(stmt.text(2));
  const std::string kind = TRY(stmt.text(3));
  const auto parsed_kind = memory_kind_from_name(kind);
  if (!parsed_kind) return std::unexpected(conversion_error(3, fmt::format("not a kind of memory entry: {}", kind)));
  entry.kind = *parsed_kind;
  entry.source = TRY(stmt.text(4));
  entry.text = TRY(stmt.text(5));
  entry.disabled = TRY(stmt.int64(6)) != 0;
  entry.created_ms = TRY(stmt.int64(7));
  entry.updated_ms = TRY(stmt.int64(8));
  return entry;
}

Result<std::vector<MemoryEntry>> read_entries(store::Statement& stmt) {
  // One unreadable row fails the whole list; entries read before it are not returned. No rows at
  // all gives an empty list, not an error.
  std::vector<MemoryEntry> entries;
  while (TRY(stmt.step())) entries.push_back(TRY(entry_row_read(stmt)));
  return entries;
}

// How a scope id is compared. Folders compare byte for byte: on Linux /home/Ann and /home/ann are
// different folders, and one's notes must not reach agents working in the other. Teammate and mission
// ids compare without regard to ASCII case.
std::string_view scope_id_condition(MemoryScope scope) {
  // Both forms use ?2, so callers bind the scope as ?1 and the id as ?2 whichever is chosen.
  return scope == MemoryScope::Workspace ? "scope_id = ?2" : "scope_id = ?2 COLLATE NOCASE";
}

template <typename Enum, std::size_t N>
std::expected<Enum, std::string> read_enum_arg(const Json& value, std::string_view type_name,
                                               const std::array<std::string_view, N>& names,
                                               std::optional<Enum> (*from_name)(std::string_view)) {
  std::string name;
  // A variant may come as a plain string or as an object with that one key and a null value:
  // "note" and {"note": null} both give `note`. An object with two keys, or with a value other
  // than null, is refused as the wrong type.
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else {
    return std::unexpected(base::invalid_type(value, fmt::format("enum {}", type_name)));
  }
  // `from_name` alone decides what is accepted; `names` only fills the refusal text. The two must
  // therefore describe the same enum. Matching is exact, so "Note" is an unknown variant.
  if (const auto parsed = from_name(name)) return *parsed;
  std::string expected;
  for (const auto known : names) {
    if (!expected.empty()) expected += ", ";
    expected += fmt::format("`{}`", known);
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

// A name's place in its array is the numeric value of its enumerator, and the lookups in both
// directions rely on that, so the order must follow the enums. The names are also what the table
// stores: after renaming one, rows written under the old name would fail to read.
constexpr std::array<std::string_view, 3> kScopeNames = {"workspace", "agent", "mission"};
constexpr std::array<std::string_view, 3> kKindNames = {"verified", "note", "guess"};

}  // namespace

std::string_view memory_scope_name(MemoryScope scope) {
  return kScopeNames[static_cast<std::size_t>(scope)];
}
std::string_view memory_kind_name(MemoryKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<MemoryScope> memory_scope_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kScopeNames.size(); ++i) {
    if (kScopeNames[i] == name) return static_cast<MemoryScope>(i);
  }
  return std::nullopt;
}

std::optional<MemoryKind> memory_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<MemoryKind>(i);
  }
  return std::nullopt;
}

std::expected<MemoryKindArg, std::string> MemoryKindArg::from_json_value(const Json& value) {
  auto kind = read_enum_arg<MemoryKind>(value, "MemoryKind", kKindNames, &memory_kind_from_name);
  if (!kind) return std::unexpected(std::move(kind).error());
  return MemoryKindArg{*kind};
}

std::expected<MemoryScopeArg, std::string> MemoryScopeArg::from_json_value(const Json& value) {
  auto scope = read_enum_arg<MemoryScope>(value, "MemoryScope", kScopeNames, &memory_scope_from_name);
  if (!scope) return std::unexpected(std::move(scope).error());
  return MemoryScopeArg{*scope};
}

Json memory_entry_to_json(const MemoryEntry& entry) {
  return Json{{"id", entry.id},
              {"scope", memory_scope_name(entry.scope)},
              {"scopeId", entry.scope_id},
              {"kind", memory_kind_name(entry.kind)},
              {"source", entry.source},
              {"text", entry.text},
              {"disabled", entry.disabled},
              {"createdMs", entry.created_ms},
              {"updatedMs", entry.updated_ms}};
}

Json saved_memory_entry_json(const MemoryEntry& entry, const RedactionCounts& redacted) {
  // Made an object from the start, so that a text with nothing redacted gives {} and not null.
  Json counts(Json::value_t::object);
  // The map is ordered by label bytes already.
  for (const auto& [label, count] : redacted) counts[label] = count;
  return Json{{"entry", memory_entry_to_json(entry)}, {"redacted", std::move(counts)}};
}

Result<CleanMemoryText> validate_memory_text(std::string_view raw) {
  // Pairs are replaced before lone carriage returns; the other way round, each "\r\n" would become
  // two line breaks. "a\r\nb\rc" ends as "a\nb\nc".
  std::string text = base::replace_all(base::lossy_utf8(raw), "\r\n", "\n");
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  // `trimmed` is a view into `text`, which must stay unchanged from here on.
  const std::string_view trimmed = base::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::unexpected(AppError::invalid_input("a memory entry needs some text"));
  const auto chars = base::code_points(trimmed);
  // The length is counted in code points after trimming: 1500 two-byte letters count as 1500, not
  // 3000, and surrounding white space costs nothing.
  if (chars.size() > kMemoryTextMax) {
    return std::unexpected(AppError::invalid_input("a memory entry is at most 2000 characters"));
  }
  for (const auto& c : chars) {
    // Tabs and line breaks are allowed. Carriage returns were all turned into line breaks above,
    // so they are never the cause of a refusal here.
    if (c.value != U'\t' && c.value != U'\n' && base::is_control_character(c.value)) {
      return std::unexpected(AppError::invalid_input("a memory entry cannot contain control characters"));
    }
  }
  return redact_memory_text(trimmed);
}

Result<InsertedMemoryEntry> memory_insert(store::Connection& connection, MemoryScope scope, std::string_view scope_id,
                                          MemoryKind kind, std::string_view source, std::string_view text) {
  auto cleaned = TRY(validate_memory_text(text));
  // Trimming serves only this emptiness test. The id is stored and compared as given, with any
  // white space around it.
  if (base::trim_unicode_white_space(scope_id).empty()) {
    return std::unexpected(
        AppError::invalid_input("a memory entry needs the folder, teammate or mission it belongs to"));
  }
  // Disabled entries count towards the limit as well. For teammates and missions, ids differing
  // only in ASCII case share one limit, just as they share one list.
  auto count = TRY(connection.prepare(
      fmt::format("SELECT COUNT(*) FROM memory_entries WHERE scope = ?1 AND {}", scope_id_condition(scope))));
  TRY(count.bind_all(memory_scope_name(scope), scope_id));
  // COUNT(*) gives exactly one row even when nothing matches, so whether a row came need not be
  // checked.
  TRY(count.step());
  // Tested before the insert: with a limit of 200, a memory of 199 entries takes one more and one
  // of 200 refuses.
  if (TRY(count.int64(0)) >= kMemoryEntriesPerScope) {
    return std::unexpected(AppError::conflict("this memory already holds 200 entries; delete some first"));
  }
  // A new entry starts enabled, and ?6 fills both times, so they are equal until the first change.
  auto insert = TRY(connection.prepare(
      "INSERT INTO memory_entries (scope, scope_id, kind, source, text, disabled, created_ms, updated_ms)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6)"));
  TRY(insert.bind_all(memory_scope_name(scope), scope_id, memory_kind_name(kind), source, cleaned.text,
                      base::now_ms_clamped()));
  TRY(insert.run());
  // The row id has to be taken before anything else is inserted on this connection. Reading the
  // row back answers with what the table really holds.
  auto entry = TRY(memory_get(connection, connection.last_insert_rowid()));
  return InsertedMemoryEntry{std::move(entry), std::move(cleaned)};
}

Result<MemoryEntry> memory_get(store::Connection& connection, std::int64_t id) {
  auto stmt = TRY(connection.prepare(fmt::format("SELECT {} FROM memory_entries WHERE id = ?1", kEntryColumns)));
  TRY(stmt.bind(1, id));
  if (!TRY(stmt.step())) return std::unexpected(AppError::not_found(fmt::format("memory entry {}", id)));
  return entry_row_read(stmt);
}

Result<std::vector<MemoryEntry>> memory_list_scope(store::Connection& connection, MemoryScope scope,
                                                   std::string_view scope_id) {
  auto stmt = TRY(connection.prepare(fmt::format("SELECT {} FROM memory_entries WHERE scope = ?1 AND {} ORDER BY id",
                                                 kEntryColumns, scope_id_condition(scope))));
  TRY(stmt.bind_all(memory_scope_name(scope), scope_id));
  return read_entries(stmt);
}

// Entries of different scope ids come mixed, in order of entry id; a caller that wants them by
// folder or teammate has to group them.
Result<std::vector<MemoryEntry>> memory_list_all_of_scope(store::Connection& connection, MemoryScope scope) {
  auto stmt =
      TRY(connection.prepare(fmt::format("SELECT {} FROM memory_entries WHERE scope = ?1 ORDER BY id", kEntryColumns)));
  TRY(stmt.bind(1, memory_scope_name(scope)));
  return read_entries(stmt);
}

Result<MemoryEntry> memory_update(store::Connection& connection, std::int64_t id, MemoryKind kind,
                                  std::string_view clean_text) {
  // Read first, so that a change that is committed can always be answered with its entry.
  MemoryEntry before = TRY(memory_get(connection, id));
  // Taken once, so that the row and the entry put together below carry the same time.
  const std::int64_t now = base::now_ms_clamped();
  auto stmt = TRY(connection.prepare("UPDATE memory_entries SET kind = ?2, text = ?3, updated_ms = ?4 WHERE id = ?1"));
  // `clean_text` is written as it stands, with no trimming, length check or redaction here; it has
  // to have been through `validate_memory_text`.
  TRY(stmt.bind_all(id, memory_kind_name(kind), clean_text, now));
  TRY(stmt.run());
  // Catches an entry that was deleted between the read above and this update.
  if (connection.changes() == 0) return std::unexpected(AppError::not_found(fmt::format("memory entry {}", id)));
  // The update has already succeeded, so a failed read-back is not reported as an error. The
  // answer is then the earlier entry with the three changed fields filled in.
  if (auto after = memory_get(connection, id)) return std::move(*after);
  before.kind = kind;
  before.text = std::string(clean_text);
  before.updated_ms = now;
  return before;
}

Result<void> memory_set_disabled(store::Connection& connection, std::int64_t id, bool disabled) {
  // `updated_ms` moves even when the entry was already in the wanted state.
  auto stmt = TRY(connection.prepare("UPDATE memory_entries SET disabled = ?2, updated_ms = ?3 WHERE id = ?1"));
  TRY(stmt.bind_all(id, disabled ? 1 : 0, base::now_ms_clamped()));
  TRY(stmt.run());
  if (connection.changes() == 0) return std::unexpected(AppError::not_found(fmt::format("memory entry {}", id)));
  return {};
}

Result<void> memory_delete(store::Connection& connection, std::int64_t id) {
  auto stmt = TRY(connection.prepare("DELETE FROM memory_entries WHERE id = ?1"));
  TRY(stmt.bind(1, id));
  // Deleting an id that does not exist succeeds, whereas `memory_update` and `memory_set_disabled`
  // answer NotFound for it.
  return stmt.run();
}

}  // namespace zolt::plugins
