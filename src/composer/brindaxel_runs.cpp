/*
 * Reads a run's settings from JSON, writes settings and run records back out, and provides the
 * helpers that starting and cancelling a run call: the registry, the work prompt, the trust check
 * and the kill. The registry is made on first use under a lock of its own, while its entries are
 * read under the registry's lock. Parsing goes through one small helper, so the first bad value
 * ends it with that value's message and no partly filled settings reach the caller.
 */
#include "composer/brindaxel_runs.h"

#include <signal.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/json_convert.h"
#include "base/process_groups.h"
#include "core/app_state.h"
#include "core/folder_trust.h"
#include "store/database.h"

namespace zolt::composer {

namespace {

// Both tables are indexed by the enumerator's value, so their order must follow the enums:
// BrindoPhase::Failed is 3 and gives "failed". The focus names are also the spellings accepted on
// input.
constexpr std::array<std::string_view, 3> kFocusNames = {"general", "security", "performance"};
constexpr std::array<std::string_view, 5> kPhaseNames = {"working", "verifying", "passed", "failed", "cancelled"};

// A focus given as "name" or as {"name": null}; anything else is refused with the reader's message.
std::expected<BrindoFocus, std::string> read_focus(const Json& value) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // The key alone carries the choice here, so {"security": null} goes through the same lookup as
    // the plain string "security".
    name = value.begin().key();
  } else if (value.is_object()) {
    return std::unexpected(std::string("invalid type: map, expected map with a single key"));
  } else {
    return std::unexpected(base::invalid_type(value, "string or map"));
  }
  // The match is exact, so "Security" is refused. The index found becomes the enumerator:
  // "performance" sits at 2, which is BrindoFocus::Performance.
  for (std::size_t i = 0; i < kFocusNames.size(); ++i) {
    if (kFocusNames[i] == name) return static_cast<BrindoFocus>(i);
  }
  return std::unexpected(
      fmt::format("unknown variant `{}`, expected one of `general`, `security`, `performance`", name));
}

// Stores a good value in the slot, or passes on the error text and leaves the slot as it was.
// Dropping T from the result lets reads of different types stand in one list and be checked by one
// loop.
template <typename T>
std::expected<void, std::string> read_into(T& slot, std::expected<T, std::string> value) {
  if (!value) return std::unexpected(std::move(value).error());
  slot = std::move(*value);
  return {};
}

std::string_view focus_clause(BrindoFocus focus) {
  switch (focus) {
    case BrindoFocus::General: return "";
    case BrindoFocus::Security: return ", with attention to security (input validation, injection, secrets, permissions)";
    case BrindoFocus::Performance:
      return ", with attention to performance (complexity, allocations, I/O; measure where you can)";
  }
  return "";
}

// Guards only the creation of the registry pointer in AppState; the runs inside are guarded by
// BrindoRuns::lock.
std::mutex g_registry_create_lock;

}  // namespace

std::string_view brindo_focus_name(BrindoFocus focus) { return kFocusNames[static_cast<std::size_t>(focus)]; }
std::string_view brindo_phase_name(BrindoPhase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }
bool brindo_phase_active(BrindoPhase phase) {
  return phase == BrindoPhase::Working || phase == BrindoPhase::Verifying;
}

std::expected<BrindoConfig, std::string> BrindoConfig::from_json_value(const Json& value) {
  BrindoConfig config;
  if (value.is_array()) {
    if (value.size() != 4) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct BrindoConfig with 4 elements", value.size()));
    }
    // The list is built in full, left to right, before the loop looks at it, so all four reads
    // happen and the earliest error is the one returned. The length check above must come first,
    // since value[3] is read regardless of earlier failures.
    for (auto step : {read_into(config.command, base::json_to<std::string>(value[0])),
                      read_into(config.maxRounds, base::json_to<std::uint32_t>(value[1])),
                      read_into(config.timeoutSecs, base::json_to<std::uint64_t>(value[2])),
                      read_into(config.focus, read_focus(value[3]))}) {
      if (!step) return std::unexpected(step.error());
    }
    return config;
  }
  if (!value.is_object()) return std::unexpected(base::invalid_type(value, "struct BrindoConfig"));
  for (auto step : {read_into(config.command, base::json_field<std::string>(value, "command")),
                    read_into(config.maxRounds, base::json_field<std::uint32_t>(value, "maxRounds")),
                    read_into(config.timeoutSecs, base::json_field<std::uint64_t>(value, "timeoutSecs"))}) {
    if (!step) return std::unexpected(step.error());
  }
  // Looked up by hand because the value may be a string or an object. A missing key gets its own
  // message, while a null focus goes on to read_focus and is refused as a wrong type.
  const auto focus = value.find("focus");
  if (focus == value.end()) return std::unexpected(std::string("missing field `focus`"));
  auto read = read_into(config.focus, read_focus(*focus));
  if (!read) return std::unexpected(read.error());
  return config;
}

Json brindo_config_to_json(const BrindoConfig& config) {
  Json out = Json::object();
  out["command"] = config.command;
  out["maxRounds"] = config.maxRounds;
  out["timeoutSecs"] = config.timeoutSecs;
  out["focus"] = brindo_focus_name(config.focus);
  return out;
}

Json brindo_state_to_json(const BrindoState& state) {
  Json verifications = Json::array();
  for (const auto& verification : state.verifications) verifications.push_back(verification_to_json(verification));
  Json out = Json::object();
  out["target"] = state.target;
  out["sessionId"] = state.sessionId;
  out["config"] = brindo_config_to_json(state.config);
  out["task"] = state.task;
  out["phase"] = brindo_phase_name(state.phase);
  out["round"] = state.round;
  out["startedMs"] = state.startedMs;
  // An unset optional is written as null rather than left out, so the record has the same keys in
  // each phase.
  out["endedMs"] = state.endedMs ? Json(*state.endedMs) : Json();
  out["verifications"] = std::move(verifications);
  out["awaiting"] = state.awaiting ? Json(*state.awaiting) : Json();
  out["note"] = state.note ? Json(*state.note) : Json();
  return out;
}

std::shared_ptr<BrindoRuns> brindo_runs_of(AppState& state) {
  // Held across the test and the creation, so two first callers cannot end up with different
  // registries. The returned pointer keeps the registry alive after the lock is released.
  std::lock_guard lock(g_registry_create_lock);
  if (!state.brindo_runs) state.brindo_runs = std::make_shared<BrindoRuns>();
  return state.brindo_runs;
}

std::optional<BrindoState> brindo_state_of(BrindoRuns& runs, std::string_view target) {
  std::lock_guard lock(runs.lock);
  const auto found = runs.runs.find(target);
  if (found == runs.runs.end()) return std::nullopt;
  // The copy is made before the lock is released, so the caller can read it while other threads
  // change the run.
  return found->second.state;
}

std::string brindaxel_work_prompt(const BrindoConfig& config, std::string_view task) {
  const std::string_view command = base::trim_unicode_white_space(config.command);
  // One round reads "up to 1 time", three read "up to 3 times".
  const std::string_view plural = config.maxRounds == 1 ? "" : "s";
  return fmt::format(
      "[BRINDAXEL] Work on the task below with this procedure:\n"
      "1. Read the relevant code and what it depends on before changing anything.\n"
      "2. Write a short plan: files to change, order, risks, and how you will test it.\n"
      "3. Check the plan against the project's existing structure and conventions.\n"
      "4. Implement it.\n"
      "5. Run `{0}` yourself and fix what fails.\n"
      "6. Review your own diff for regressions{1}.\n"
      "7. Finish with a report: what changed, what you ran and the results. Say plainly what is not verified.\n"
      "When you finish, ZOLT runs `{0}` in the workspace and sends you any failure, up to {2} time{3}.\n"
      "\n"
      "Task:\n"
      "{4}",
      command, focus_clause(config.focus), config.maxRounds, plural, base::trim_unicode_white_space(task));
}

Result<void> require_verification_trust(store::Database& db, const std::string& folder) {
  auto conn = db.lock();
  const auto level = folder_trust(*conn, folder);
  // A folder with no recorded level is refused just like one with a level other than Trusted.
  if (level && *level == TrustLevel::Trusted) return {};
  return std::unexpected(AppError::conflict("trust this folder to run verification commands in it"));
}

void kill_verification_child(pid_t pid) {
  if (pid < 0) return;
  // Group 0 is the caller's own and -1 is every process: ids 0 and 1 are never taken as a group, and
  // 0 is not signalled at all, since kill(0) would reach the caller's group too.
  if (pid > 1) {
    // The group and the whole tree below the shell: what made a group of its own (coreutils
    // `timeout`) ends with it.
    if (const auto record = base::group_record_of(pid, false)) {
      base::kill_tree({*record}, {pid});
      return;
    }
  }
  // Reached for a positive id when no group record was found. The result is ignored, so a child
  // that has already gone is not an error.
  if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace zolt::composer
