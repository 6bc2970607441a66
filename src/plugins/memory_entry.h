// Memory entries: the notes given to the agents the program starts, their record, text check with
// redaction of secrets, insert with its per-scope limit, and reads.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::plugins {

// Where a note applies. The order matters: the memory prompt sorts by it.
enum class MemoryScope { Workspace, Agent, Mission };
// How far a note can be trusted. The order matters: the memory prompt sorts and heads by it.
enum class MemoryKind { Verified, Note, Guess };

std::string_view memory_scope_name(MemoryScope scope);
std::string_view memory_kind_name(MemoryKind kind);
std::optional<MemoryScope> memory_scope_from_name(std::string_view name);
std::optional<MemoryKind> memory_kind_from_name(std::string_view name);

// The page's "kind" argument: "verified", "note" or "guess" (or {"note": null}).
struct MemoryKindArg {
  MemoryKind kind = MemoryKind::Note;
  static std::expected<MemoryKindArg, std::string> from_json_value(const Json& value);
};
// The page's "scope" argument: "workspace", "agent" or "mission" (or {"agent": null}).
struct MemoryScopeArg {
  MemoryScope scope = MemoryScope::Workspace;
  static std::expected<MemoryScopeArg, std::string> from_json_value(const Json& value);
};

struct MemoryEntry {
  std::int64_t id = 0;
  MemoryScope scope = MemoryScope::Workspace;
  std::string scope_id;
  MemoryKind kind = MemoryKind::Note;
  std::string source;
  std::string text;
  bool disabled = false;
  std::int64_t created_ms = 0;
  std::int64_t updated_ms = 0;
};

// {"id", "scope", "scopeId", "kind", "source", "text", "disabled", "createdMs", "updatedMs"}.
Json memory_entry_to_json(const MemoryEntry& entry);

// Replacements made per label, ordered by label bytes.
using RedactionCounts = std::map<std::string, std::uint32_t>;

struct CleanMemoryText {
  std::string text;
  RedactionCounts redacted;
};

// {"entry": <entry>, "redacted": {label: count, ...}}: the answer of an add or an update.
Json saved_memory_entry_json(const MemoryEntry& entry, const RedactionCounts& redacted);

// The most entries one scope and scope id hold.
inline constexpr std::int64_t kMemoryEntriesPerScope = 200;
// The longest note, in characters, before redaction.
inline constexpr std::size_t kMemoryTextMax = 2000;

// Line breaks to "\n", trimmed, length and control characters checked, secrets redacted.
Result<CleanMemoryText> validate_memory_text(std::string_view text);

struct InsertedMemoryEntry {
  MemoryEntry entry;
  CleanMemoryText cleaned;
};

// Checks, counts against the per-scope limit and inserts an enabled note; answers it as read back.
Result<InsertedMemoryEntry> memory_insert(store::Connection& connection, MemoryScope scope, std::string_view scope_id,
                                          MemoryKind kind, std::string_view source, std::string_view text);

// One entry by id, or NotFound "memory entry {id}".
Result<MemoryEntry> memory_get(store::Connection& connection, std::int64_t id);

// The entries of one scope and scope id by id, disabled ones included. Folder scope ids compare byte for
// byte (Linux paths are case-sensitive); teammate and mission ids without regard to ASCII case.
Result<std::vector<MemoryEntry>> memory_list_scope(store::Connection& connection, MemoryScope scope,
                                                   std::string_view scope_id);

// Every entry of one scope, all scope ids, by id.
Result<std::vector<MemoryEntry>> memory_list_all_of_scope(store::Connection& connection, MemoryScope scope);

// Changes kind and text (already cleaned text) and answers the entry as it now stands; NotFound
// "memory entry {id}" when there is none. Once the change is committed it is answered as done: should
// the read-back fail, the entry is the one read before with the new kind, text and time.
Result<MemoryEntry> memory_update(store::Connection& connection, std::int64_t id, MemoryKind kind,
                                  std::string_view clean_text);

// Sets the disabled flag; NotFound when no row changed.
Result<void> memory_set_disabled(store::Connection& connection, std::int64_t id, bool disabled);

// Deletes one entry; an unknown id is no error.
Result<void> memory_delete(store::Connection& connection, std::int64_t id);

}  // namespace zolt::plugins
