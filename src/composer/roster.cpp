/*
 * Keeps the teammates in agent_profiles and checks what a user enters for them. Input goes from
 * JSON through TeammateInput::from_json_value, which tests only its shape, then
 * check_teammate_input, which cleans each field and tests it against the chosen engine, and then
 * roster_profile_save. Saving trusts its argument to be checked already. Reads of teammates share
 * one column list and one row reader, and a save answers with the row read back from the database.
 */
#include "composer/roster.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <string>

#include "agents/agent_spec.h"
#include "agents/launch_args.h"
#include "base/code_points.h"
#include "base/json_convert.h"
#include "base/replace_all.h"
#include "base/time.h"

namespace zolt::composer {

namespace {

// Every read of teammates takes these columns, the table aliased p; the run count and latest start
// are computed at read time so nothing has to keep them in step.
constexpr std::string_view kProfileColumns =
    "p.id, p.name, p.role, p.engine, p.brief, p.folder, p.model, p.created_ms, p.updated_ms,\n"
    "       (SELECT COUNT(*) FROM agent_runs r WHERE r.profile_id = p.id),\n"
    "       (SELECT MAX(started_ms) FROM agent_runs r WHERE r.profile_id = p.id)";

// The indexes follow the order of kProfileColumns, so a column added or moved there must be
// changed here too. The latest start is optional because MAX over no runs gives null, while COUNT
// gives 0.
Result<Teammate> teammate_row_read(const store::Statement& stmt) {
  Teammate teammate;
  teammate.id = TRY(stmt.int64(0));
  teammate.name = TRY(stmt.text(1));
  teammate.role = TRY(stmt.text(2));
  teammate.engine = TRY(stmt.text(3));
  teammate.brief = TRY(stmt.text(4));
  teammate.folder = TRY(stmt.text(5));
  teammate.model = TRY(stmt.text(6));
  teammate.created_ms = TRY(stmt.int64(7));
  teammate.updated_ms = TRY(stmt.int64(8));
  teammate.run_count = static_cast<std::uint32_t>(TRY(stmt.int64(9)));
  teammate.last_run_ms = TRY(stmt.optional_int64(10));
  return teammate;
}

// SQLite keeps the primary code in the low byte of an extended one: a unique violation is 2067,
// and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Masking therefore matches both forms.
bool is_constraint_failure(const AppError& error) {
  return error.kind() == ErrorKind::Db && error.db_cause() && (error.db_cause()->code & 0xff) == SQLITE_CONSTRAINT;
}

bool has_control_character(std::string_view text, bool allow_tab_and_newline) {
  for (const auto& c : base::code_points(text)) {
    if (allow_tab_and_newline && (c.value == U'\t' || c.value == U'\n')) continue;
    if (base::is_control_character(c.value)) return true;
  }
  return false;
}

bool is_forbidden_folder_character(char32_t c) {
  return base::is_control_character(c) || c == U'<' || c == U'>' || c == U'"' || c == U'|' || c == U'?' || c == U'*';
}

// Line ends are unified and the ends trimmed before the length is counted, so a "\r\n" costs one
// character. A carriage return left alone inside the text is then refused as a control character.
Result<std::string> check_brief(std::string_view raw, const agents::AgentSpec& spec) {
  const std::string unified = base::replace_all(std::string(raw), "\r\n", "\n");
  const std::string brief(base::trim_unicode_white_space(unified));
  if (base::code_point_count(brief) > kTeammateBriefMax) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("the brief is longer than {} characters", kTeammateBriefMax)));
  }
  if (has_control_character(brief, true)) {
    return std::unexpected(AppError::invalid_input("the brief contains control characters"));
  }
  // A brief needs a route to the engine, either a flag of its own or some prompt style. An empty
  // brief passes for every engine.
  if (!brief.empty() && !spec.brief_flag && spec.prompt_style.kind == agents::PromptStyle::Kind::None) {
    return std::unexpected(AppError::invalid_input(fmt::format(
        "{} has no documented way to receive a brief from ZOLT; leave the brief empty for this engine", spec.name)));
  }
  return brief;
}

// An empty model is accepted whatever the engine; the flag and the form of the name matter only
// once something was entered.
Result<std::string> check_model(std::string_view raw, const agents::AgentSpec& spec) {
  const std::string model(base::trim_unicode_white_space(raw));
  if (model.empty()) return model;
  if (!spec.model_flag) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("{} has no documented model flag; leave the model empty", spec.name)));
  }
  if (!agents::is_model_name(model)) {
    return std::unexpected(AppError::invalid_input(fmt::format("not a model name: {}", model)));
  }
  return model;
}

}  // namespace

Json teammate_to_json(const Teammate& teammate) {
  return Json{{"id", teammate.id},
              {"name", teammate.name},
              {"role", teammate.role},
              {"engine", teammate.engine},
              {"brief", teammate.brief},
              {"folder", teammate.folder},
              {"model", teammate.model},
              {"createdMs", teammate.created_ms},
              {"updatedMs", teammate.updated_ms},
              {"runCount", teammate.run_count},
              {"lastRunMs", optional_json(teammate.last_run_ms)}};
}

// Checks types and presence only; lengths, characters and the engine are left to
// check_teammate_input. The id decides later whether the save inserts or updates.
std::expected<TeammateInput, std::string> TeammateInput::from_json_value(const Json& value) {
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct TeammateInput"));
  TeammateInput input;
  auto id = base::json_field<std::optional<std::int64_t>>(value, "id");
  if (!id) return std::unexpected(std::move(id).error());
  input.id = *id;
  // Required texts must be there; the others read as empty when absent (but not when null).
  const auto read = [&](std::string& slot, std::string_view key, bool required) -> std::expected<void, std::string> {
    if (!required && !value.contains(key)) return {};
    auto field = base::json_field<std::string>(value, key);
    if (!field) return std::unexpected(std::move(field).error());
    slot = std::move(*field);
    return {};
  };
  // All six reads run, in the order written, before the first result is looked at. With several
  // bad fields the error returned is that of the earliest one in this list.
  for (auto result :
       {read(input.name, "name", true), read(input.role, "role", false), read(input.engine, "engine", true),
        read(input.brief, "brief", false), read(input.folder, "folder", false), read(input.model, "model", false)}) {
    if (!result) return std::unexpected(result.error());
  }
  return input;
}

Result<Teammate> roster_profile_get(store::Connection& connection, std::int64_t id) {
  auto stmt = TRY(connection.prepare(fmt::format("SELECT {} FROM agent_profiles p WHERE p.id = ?1", kProfileColumns)));
  TRY(stmt.bind(1, id));
  if (!TRY(stmt.step())) return std::unexpected(AppError::not_found(fmt::format("teammate {}", id)));
  return teammate_row_read(stmt);
}

// NOCASE folds ASCII letters only, so "anna" sorts before "Bob", but accented letters keep their
// byte order.
Result<std::vector<Teammate>> roster_profile_list(store::Connection& connection) {
  auto stmt = TRY(connection.prepare(
      fmt::format("SELECT {} FROM agent_profiles p ORDER BY p.name COLLATE NOCASE", kProfileColumns)));
  std::vector<Teammate> teammates;
  while (TRY(stmt.step())) teammates.push_back(TRY(teammate_row_read(stmt)));
  return teammates;
}

// The limit applies to the trimmed text and counts code points, not bytes. An empty optional field
// comes back as an empty string, and tabs and line feeds inside the text are refused.
Result<std::string> check_one_line(std::string_view label, std::string_view text, std::size_t limit, bool required) {
  const std::string_view trimmed = base::trim_unicode_white_space(text);
  if (trimmed.empty() && required)
    return std::unexpected(AppError::invalid_input(fmt::format("{} is required", label)));
  if (base::code_point_count(trimmed) > limit) {
    return std::unexpected(AppError::invalid_input(fmt::format("{} is longer than {} characters", label, limit)));
  }
  if (has_control_character(trimmed, false)) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("{} must be a single line without control characters", label)));
  }
  return std::string(trimmed);
}

// Brings a folder to one form, relative and with single forward slashes: " docs\.\api/ " becomes
// "docs/./api/", whose pieces "docs", ".", "api" and "" are joined as "docs/api". Empty input, or
// input of only "." pieces, gives an empty string.
Result<std::string> check_teammate_folder(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::string();
  std::string slashed(trimmed);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // Backslashes are already turned, so this catches "\\server" as well as "/etc"; a colon anywhere
  // is refused, which covers drive prefixes such as "C:".
  if (slashed.front() == '/' || slashed.find(':') != std::string::npos) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("the folder must be relative to the workspace root: {}", text)));
  }
  std::string joined;
  std::size_t start = 0;
  // The bound is inclusive so that the end of the string counts as a position too; after the last
  // piece, start becomes size + 1 and the loop ends.
  while (start <= slashed.size()) {
    std::size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    // Each piece is trimmed before it is compared, so "a/ .. /b" is still recognised as climbing
    // out and refused.
    const std::string_view piece = base::trim_unicode_white_space(std::string_view(slashed).substr(start, end - start));
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      return std::unexpected(
          AppError::invalid_input(fmt::format("the folder must stay inside the workspace: {}", text)));
    }
    for (const auto& c : base::code_points(piece)) {
      if (is_forbidden_folder_character(c.value)) {
        return std::unexpected(AppError::invalid_input(fmt::format("not a valid folder name: {}", piece)));
      }
    }
    if (!joined.empty()) joined += '/';
    joined += piece;
  }
  if (base::code_point_count(joined) > kTeammateFolderMax) {
    return std::unexpected(AppError::invalid_input("the folder path is too long"));
  }
  return joined;
}

// Returns a cleaned copy and leaves the input as it was, so callers must save the result. The
// engine is resolved before the brief and model because both are judged by its spec, and the id
// stored is the spec's own, not the text entered.
Result<TeammateInput> check_teammate_input(const TeammateInput& input) {
  TeammateInput checked;
  checked.id = input.id;
  checked.name = TRY(check_one_line("The name", input.name, kTeammateNameMax, true));
  checked.role = TRY(check_one_line("The role", input.role, kTeammateRoleMax, false));
  const agents::AgentSpec* spec = agents::agent_spec(base::trim_unicode_white_space(input.engine));
  if (!spec) return std::unexpected(AppError::invalid_input(fmt::format("unknown engine: {}", input.engine)));
  checked.engine = spec->id;
  checked.brief = TRY(check_brief(input.brief, *spec));
  checked.model = TRY(check_model(input.model, *spec));
  checked.folder = TRY(check_teammate_folder(input.folder));
  return checked;
}

// Inserts when there is no id, with one time for both created and updated; otherwise updates and
// leaves created_ms alone. A constraint failure is answered as a name already taken, other
// database errors pass through unchanged.
Result<Teammate> roster_profile_save(store::Connection& connection, const TeammateInput& checked) {
  const std::int64_t now = base::now_ms();
  Result<void> written;
  if (!checked.id) {
    auto stmt = TRY(connection.prepare(
        "INSERT INTO agent_profiles (name, role, engine, brief, folder, model, created_ms, updated_ms)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)"));
    TRY(stmt.bind_all(checked.name, checked.role, checked.engine, checked.brief, checked.folder, checked.model, now));
    written = stmt.run();
  } else {
    auto stmt = TRY(connection.prepare(
        "UPDATE agent_profiles SET name = ?2, role = ?3, engine = ?4, brief = ?5, folder = ?6, model = ?7,\n"
        "updated_ms = ?8 WHERE id = ?1"));
    TRY(stmt.bind_all(*checked.id, checked.name, checked.role, checked.engine, checked.brief, checked.folder,
                      checked.model, now));
    written = stmt.run();
  }
  if (!written) {
    if (is_constraint_failure(written.error())) {
      return std::unexpected(AppError::already_exists(fmt::format("a teammate named {} already exists", checked.name)));
    }
    return std::unexpected(std::move(written).error());
  }
  // An UPDATE that matches no row still succeeds, so the change count tells a missing teammate
  // apart. SQLite counts matched rows even when the values stay the same, so saving without edits
  // is not mistaken for this.
  if (checked.id && connection.changes() == 0) {
    return std::unexpected(AppError::not_found(fmt::format("teammate {}", *checked.id)));
  }
  // last_insert_rowid belongs to the connection and is replaced by its next insert, so it is read
  // before anything else is written.
  return roster_profile_get(connection, checked.id ? *checked.id : connection.last_insert_rowid());
}

// The teammate and its notes go in one transaction: an error in either delete returns before the
// commit, so notes are not left behind for an id that no longer exists.
Result<void> roster_profile_delete(store::Connection& connection, std::int64_t id) {
  auto transaction = TRY(store::Transaction::begin(connection));
  auto profile = TRY(connection.prepare("DELETE FROM agent_profiles WHERE id = ?1"));
  TRY(profile.bind(1, id));
  TRY(profile.run());
  // Exact text match: a teammate's notes are stored under its id in plain decimal.
  auto notes = TRY(connection.prepare("DELETE FROM memory_entries WHERE scope = 'agent' AND scope_id = ?1"));
  TRY(notes.bind(1, std::to_string(id)));
  TRY(notes.run());
  return transaction.commit();
}

}  // namespace zolt::composer
