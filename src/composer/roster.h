// The roster: teammates (saved agent profiles), their row reader, and the checks every saved teammate passes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/connection.h"

namespace zolt::composer {

// One row of agent_profiles with its run count and latest start, computed at read time.
struct Teammate {
  std::int64_t id = 0;
  std::string name;
  std::string role;
  std::string engine;
  std::string brief;
  std::string folder;
  std::string model;
  std::int64_t created_ms = 0;
  std::int64_t updated_ms = 0;
  std::uint32_t run_count = 0;
  std::optional<std::int64_t> last_run_ms;
};

// {"id", "name", "role", "engine", "brief", "folder", "model", "createdMs", "updatedMs", "runCount",
// "lastRunMs"} in this order.
Json teammate_to_json(const Teammate& teammate);

// The argument `teammate` of roster_save: what the page sends before any check.
struct TeammateInput {
  std::optional<std::int64_t> id;
  std::string name;
  std::string role;
  std::string engine;
  std::string brief;
  std::string folder;
  std::string model;

  static std::expected<TeammateInput, std::string> from_json_value(const Json& value);
};

// One teammate by id, or NotFound "teammate {id}".
Result<Teammate> roster_profile_get(store::Connection& connection, std::int64_t id);

// Every teammate, in name order without regard to ASCII case.
Result<std::vector<Teammate>> roster_profile_list(store::Connection& connection);

// The limits of a teammate's fields, in characters.
inline constexpr std::size_t kTeammateNameMax = 40;
inline constexpr std::size_t kTeammateRoleMax = 60;
inline constexpr std::size_t kTeammateBriefMax = 12'000;
inline constexpr std::size_t kTeammateFolderMax = 240;

// The trimmed text of a one-line field, or InvalidInput naming `label`.
Result<std::string> check_one_line(std::string_view label, std::string_view text, std::size_t limit, bool required);

// The starting folder normalised to "a/b" form ('' is the workspace root), or InvalidInput.
Result<std::string> check_teammate_folder(std::string_view text);

// Every field of an input checked and cleaned, in the order a save checks them; nothing touches the
// database.
Result<TeammateInput> check_teammate_input(const TeammateInput& input);

// Inserts (no id) or updates (with id) a checked teammate and answers it as read back: AlreadyExists when
// the name is taken without regard to ASCII case, NotFound when the id names no teammate.
Result<Teammate> roster_profile_save(store::Connection& connection, const TeammateInput& checked);

// Deletes the teammate's row (its runs go with it) and its memory notes in one transaction.
Result<void> roster_profile_delete(store::Connection& connection, std::int64_t id);

}  // namespace zolt::composer
