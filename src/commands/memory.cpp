// The memory commands: list, add, edit, switch off and delete the notes given to agents, and preview
// the text a launch would get.
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "commands/registry.h"
#include "composer/roster.h"
#include "core/command_binding.h"
#include "platform/events.h"
#include "plugins/detail/missions.h"
#include "plugins/memory_entry.h"
#include "plugins/memory_prompt.h"
#include "store/audit.h"
#include "store/database.h"

namespace zolt::commands {

namespace {

using plugins::MemoryEntry;
using plugins::MemoryScope;

// The workspace folder notes are kept under: the first root of the open workspace, as text.
std::optional<std::string> workspace_folder(const AppState& state) {
  // A failed look-up counts as no workspace, and each caller decides what that means:
  // resolve_scope_id makes it an error, memory_list leaves out the workspace and mission notes,
  // and memory_preview passes the empty optional on.
  const auto roots = workspace_roots(state);
  if (!roots || roots->empty()) return std::nullopt;
  // This text is the key that workspace notes are stored and listed under, so adding and listing
  // must both use this same conversion, or a root that is not valid UTF-8 would be looked up under
  // another text.
  return base::lossy_utf8(roots->front());
}

// The event carries null, so a listener learns only that something changed and has to ask for the
// list again. Callers emit it after the change has succeeded, since a failure returns through TRY
// before reaching it.
void emit_memory_changed() {
  platform::emit_event("memory-changed", Json());
}

// A signed 64-bit integer in decimal: an optional sign, then digits only.
std::optional<std::int64_t> parse_teammate_id(std::string_view text) {
  // The sign is split off only for the digit check; the number itself is read from text, which
  // still has its minus. "-7" is checked as "7" and read as -7. "+-7" is checked as "-7" and
  // refused; without that check, dropping the plus below would let it through as -7.
  const bool has_sign = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = has_sign ? text.substr(1) : text;
  // Returning on empty digits also covers empty text, which keeps the text.front() below valid.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars takes a minus sign but not a plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  // With only digits left after the sign, the failure that remains is range: 9223372036854775808
  // is one above the largest value, so from_chars reports an error and the result is nullopt.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Turns a scope and the page's optional id into the id the note is stored under. It works on the
// connection the caller already holds, so the look-up and the insert that follows share one lock.
// For the workspace scope scope_id is ignored, and the open folder is used instead.
Result<std::string> resolve_scope_id(AppState& state, store::Connection& connection, MemoryScope scope,
                                     const std::optional<std::string>& scope_id) {
  switch (scope) {
    case MemoryScope::Workspace: {
      auto folder = workspace_folder(state);
      if (!folder) return std::unexpected(AppError::no_workspace());
      return std::move(*folder);
    }
    case MemoryScope::Agent: {
      // A missing id and one that does not parse end in the same error.
      const auto id = scope_id ? parse_teammate_id(*scope_id) : std::nullopt;
      if (!id) return std::unexpected(AppError::invalid_input("a teammate's memory needs the teammate"));
      const auto teammate = TRY(composer::roster_profile_get(connection, *id));
      // Written back from the profile that was found, not from the page's text, so "+7" and "007"
      // both become "7" and one teammate's notes do not split over several keys.
      return std::to_string(teammate.id);
    }
    case MemoryScope::Mission: {
      if (!scope_id) return std::unexpected(AppError::invalid_input("a mission's memory needs the mission"));
      // Run only for its error: a mission that fails this check stops the add before anything is
      // inserted.
      TRY(plugins::detail::require_mission(connection, *scope_id));
      return *scope_id;
    }
  }
  // Reached only when scope holds a value outside the three cases, each of which returns.
  return std::unexpected(AppError::internal("unknown memory scope"));
}

// Collects workspace notes first, then those of all teammates, then those of the folder's
// missions. With no folder open only the teammates' notes are listed. One failing read fails the
// whole list, so a partial one is never returned.
Result<Json> memory_list(AppState& state) {
  const auto folder = workspace_folder(state);
  std::vector<MemoryEntry> entries;
  const auto append = [&](std::vector<MemoryEntry> more) {
    entries.insert(entries.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  {
    // One hold covers all the reads, so the mission ids and their notes come from the same hold;
    // it ends before the JSON is built.
    auto connection = state.db->lock();
    if (folder) append(TRY(plugins::memory_list_scope(*connection, MemoryScope::Workspace, *folder)));
    append(TRY(plugins::memory_list_all_of_scope(*connection, MemoryScope::Agent)));
    if (folder) {
      for (const auto& mission : TRY(plugins::detail::mission_ids_of_folder(*connection, *folder))) {
        append(TRY(plugins::memory_list_scope(*connection, MemoryScope::Mission, mission)));
      }
    }
  }
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(plugins::memory_entry_to_json(entry));
  return Json{{"folder", optional_json(folder)}, {"entries", std::move(list)}};
}

Result<Json> memory_add(AppState& state, plugins::MemoryScopeArg scope, const std::optional<std::string>& scope_id,
                        plugins::MemoryKindArg kind, const std::string& text) {
  plugins::InsertedMemoryEntry inserted;
  {
    // One hold from the teammate or mission look-up through the insert, so no other add comes between
    // the count and the insert.
    auto connection = state.db->lock();
    const auto resolved = TRY(resolve_scope_id(state, *connection, scope.scope, scope_id));
    // The text is cleaned inside the insert, and inserted.cleaned.redacted carries that result out
    // of the block for the answer.
    inserted = TRY(plugins::memory_insert(*connection, scope.scope, resolved, kind.kind, "user", text));
  }
  // The row names the scope and the kind only; the note's text does not go into the audit log.
  store::audit_record(*state.db, "memory.add", plugins::memory_scope_name(scope.scope),
                      plugins::memory_kind_name(kind.kind));
  emit_memory_changed();
  return plugins::saved_memory_entry_json(inserted.entry, inserted.cleaned.redacted);
}

// Unlike memory_add, this validates the text itself before the write, so refused text leaves the
// stored note as it was. Both results are declared outside the block because the answer is built
// after the lock is released.
Result<Json> memory_update(AppState& state, std::int64_t id, plugins::MemoryKindArg kind, const std::string& text) {
  plugins::CleanMemoryText cleaned;
  MemoryEntry entry;
  {
    auto connection = state.db->lock();
    cleaned = TRY(plugins::validate_memory_text(text));
    entry = TRY(plugins::memory_update(*connection, id, kind.kind, cleaned.text));
  }
  // The scope comes from the updated entry, as the page sends only the id and the kind.
  store::audit_record(*state.db, "memory.update", plugins::memory_scope_name(entry.scope),
                      plugins::memory_kind_name(kind.kind));
  emit_memory_changed();
  return plugins::saved_memory_entry_json(entry, cleaned.redacted);
}

Result<void> memory_set_disabled(AppState& state, std::int64_t id, bool disabled) {
  TRY(plugins::memory_set_disabled(*state.db->lock(), id, disabled));
  // One command yields two action names, so switching a note off and on again can be told apart in
  // the log.
  store::audit_record(*state.db, disabled ? "memory.disable" : "memory.enable", std::to_string(id));
  emit_memory_changed();
  return {};
}

Result<void> memory_delete(AppState& state, std::int64_t id) {
  TRY(plugins::memory_delete(*state.db->lock(), id));
  store::audit_record(*state.db, "memory.delete", std::to_string(id));
  emit_memory_changed();
  return {};
}

// Only builds the text: it changes no note, so it writes no audit row and emits no event. Folder,
// profile and mission are each optional and are passed on as they are.
Result<Json> memory_preview(AppState& state, std::optional<std::int64_t> profile_id,
                            const std::optional<std::string>& mission_id) {
  const auto folder = workspace_folder(state);
  const auto prompt = TRY(
      plugins::build_memory_prompt(*state.db->lock(), folder, profile_id, mission_id, plugins::kMemoryPromptBudget));
  return plugins::memory_prompt_to_json(prompt);
}

}  // namespace

// Keys pair with parameters by position, not by spelling: "scopeId" feeds scope_id and "profileId"
// feeds profile_id.
void register_memory_commands(core::CommandTable& table) {
  using core::bind_command;
  using core::CommandMode;
  table.add(bind_command("memory_add", CommandMode::Task, {"scope", "scopeId", "kind", "text"}, &memory_add));
  table.add(bind_command("memory_delete", CommandMode::Task, {"id"}, &memory_delete));
  table.add(bind_command("memory_list", CommandMode::Task, {}, &memory_list));
  table.add(bind_command("memory_preview", CommandMode::Task, {"profileId", "missionId"}, &memory_preview));
  table.add(bind_command("memory_set_disabled", CommandMode::Task, {"id", "disabled"}, &memory_set_disabled));
  table.add(bind_command("memory_update", CommandMode::Task, {"id", "kind", "text"}, &memory_update));
}

}  // namespace zolt::commands
