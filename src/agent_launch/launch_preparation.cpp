/*
 * Turns a launch request into a PreparedLaunch and offers the small steps that follow it.
 * prepare_agent_launch settles the agent first, since the program lookup, the conversation plan
 * and the option checks all depend on its spec, and it returns at the first error. The options
 * fill up in stages: the mode check may set mode_args, and the memory notes join the brief last,
 * once brief, task and resume are known. insert_agent_run and link_worktree_session take the
 * finished result and write it to the database.
 */
#include "agent_launch/launch_preparation.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <mutex>

#include "agent_launch/conversation_plan.h"
#include "agent_launch/launch_folder.h"
#include "agents/detection.h"
#include "agents/flag_check.h"
#include "agents/transcript.h"
#include "base/code_points.h"
#include "base/time.h"
#include "base/unicode.h"
#include "composer/agent_runs.h"
#include "store/database.h"

namespace zolt::agent_launch {

namespace {

// Counted in code points, not bytes, after trimming. It limits only the copy stored with the run;
// options.task keeps its full length.
constexpr std::size_t kRunTaskChars = 2'000;

// Absent, empty and all-white-space texts count the same, so a requested model of "  " falls back
// to the teammate's.
bool has_text(const std::optional<std::string>& text) {
  return text && !base::trim_unicode_white_space(*text).empty();
}

// Cuts where the first code point past the limit begins, so no multi-byte character is split: for
// "aéb" and limit 2 the third point starts at byte 3, and "aé" is returned.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (const auto& point : base::code_points(text)) {
    if (count++ == limit)
      return std::string(text.substr(0, static_cast<std::size_t>(point.bytes.data() - text.data())));
  }
  return std::string(text);
}

// The names are tried in the spec's order and the first one found wins.
Result<std::string> find_agent_program(const agents::AgentSpec& spec) {
  const auto dirs = agents::agent_search_dirs();
  for (const auto& name : spec.executables) {
    if (auto found = agents::find_program(name, dirs)) return *found;
  }
  return std::unexpected(AppError::not_found(fmt::format("{} is not installed ({})", spec.name, spec.install_hint)));
}

// What the last detection found of the agent's options. Without one, an agent whose options can be
// checked is checked now, so that a start never passes a mode the installed version refuses.
std::optional<agents::FlagCheck> installed_flag_check(AppState& state, const agents::AgentSpec& spec) {
  {
    // Held only for the lookup: the block ends before the probe below, so other users of the cache
    // do not wait for it.
    std::lock_guard lock(state.detected_agents_lock);
    if (state.detected_agents) {
      for (const auto& detection : *state.detected_agents) {
        // A detection without a flag check does not answer the question; the search goes on and
        // may end in the probe.
        if (detection.id == spec.id && detection.flag_check) return detection.flag_check;
      }
    }
  }
  if (!spec.version_marker) return std::nullopt;
  // The answer goes to the caller only; the detection cache keeps what it had.
  return agents::probe_agent(spec, agents::agent_search_dirs(), agents::detection_home()).flag_check;
}

// Refuses a mode or effort the installed version cannot take, and picks the mode's arguments it does
// take. A check that could not read the help texts knows nothing, and the start is let through.
Result<void> check_mode_and_effort(AppState& state, const agents::AgentSpec& spec, const AgentLaunchRequest& request,
                                   agents::AgentArgsRequest& options) {
  // False for a Codex chat: its mode is neither refused nor turned into mode_args here, though
  // options.mode still carries it.
  const bool mode = request.mode && !(request.chat && spec.id == "codex");
  // Nothing to check, so a possible probe of the program is saved.
  if (!mode && !request.effort) return {};
  const auto check = installed_flag_check(state, spec);
  if (!check || check->error) return {};
  if (mode) {
    const std::string name(agents::mode_name(*request.mode));
    // Keyed by mode name; the value is the reason, which goes into the error text.
    const auto found = check->modes_unavailable.find(name);
    if (found != check->modes_unavailable.end()) {
      return std::unexpected(AppError::invalid_input(
          fmt::format("the installed {} cannot take this execution mode: {}", spec.name, found->second)));
    }
    const auto chosen = check->mode_args.find(name);
    // Without an entry for this mode, the options keep the mode_args they came with.
    if (chosen != check->mode_args.end()) options.mode_args = chosen->second;
  }
  if (request.effort) {
    const auto found = check->efforts_unavailable.find(std::string(agents::effort_name(*request.effort)));
    if (found != check->efforts_unavailable.end()) {
      return std::unexpected(AppError::invalid_input(
          fmt::format("the installed {} cannot take this reasoning effort: {}", spec.name, found->second)));
    }
  }
  return {};
}

// Not knowing means no here: without a usable check the option is left out, whereas
// check_mode_and_effort lets the launch through in that case.
bool lists_option(const std::optional<agents::FlagCheck>& check, const std::string& option) {
  return check && !check->error && std::find(check->missing.begin(), check->missing.end(), option) == check->missing.end();
}

// The options added only where the installed version lists them. An agent worktree of a workspace the
// user trusted is trusted for the session: the program's own list names the project folder, not the
// copy of it the program made elsewhere, and would stop at its trust question.
void add_listed_options(AppState& state, const agents::AgentSpec& spec, const AgentLaunchRequest& request,
                        PreparedLaunch& prepared) {
  if (request.chat) return;
  const bool trust = spec.session_trust_flag && request.worktree_id && open_workspace_trust(state) == TrustLevel::Trusted;
  // Neither option could be added, so the flag check and its possible probe are skipped.
  if (!trust && !spec.embedded_flag) return;
  const auto check = installed_flag_check(state, spec);
  // `trust` already implies that session_trust_flag holds a value, which makes the dereference
  // valid.
  if (trust && lists_option(check, *spec.session_trust_flag)) prepared.options.trust_folder = true;
  if (spec.embedded_flag && lists_option(check, *spec.embedded_flag)) prepared.embedded_flag = spec.embedded_flag;
}

// The notes travel in the brief. An agent with a brief flag gets them even on resume; without one
// they are left out for a resumed conversation, for prompt style None, and for a launch with
// neither brief nor task.
bool memory_skipped(const agents::AgentSpec& spec, const agents::AgentArgsRequest& options) {
  if (spec.brief_flag) return false;
  return spec.prompt_style.kind == agents::PromptStyle::Kind::None || options.resume ||
         (!has_text(options.brief) && !has_text(options.task));
}

// Needs prepared.spec and the final brief, task and resume options, because memory_skipped decides
// from them.
Result<void> add_memory_notes(AppState& state, const AgentLaunchRequest& request, PreparedLaunch& prepared) {
  if (memory_skipped(*prepared.spec, prepared.options)) return {};
  std::optional<std::string> trimmed;
  if (has_text(prepared.options.brief)) trimmed = std::string(base::trim_unicode_white_space(*prepared.options.brief));
  // The budget depends on the trimmed length, so white space around the brief does not count;
  // without a brief the length is 0.
  const std::size_t budget = plugins::memory_budget_for_brief(trimmed ? base::code_point_count(*trimmed) : 0);
  std::optional<std::string> root;
  // Only the first root is used; with no roots the notes are built without one.
  if (const auto roots = workspace_roots(state)) root = base::lossy_utf8(roots->front());
  std::optional<std::int64_t> teammate_id;
  if (prepared.teammate) teammate_id = prepared.teammate->id;
  {
    auto connection = state.db->lock();
    prepared.memory = TRY(plugins::build_memory_prompt(*connection, root, teammate_id, request.mission_id, budget));
  }
  // The brief "Be short. " and the notes "N" become "Be short.", a blank line and "N". Without
  // notes the brief stays as it was, untrimmed.
  if (prepared.memory.text) {
    prepared.options.brief = trimmed ? fmt::format("{}\n\n{}", *trimmed, *prepared.memory.text) : *prepared.memory.text;
  }
  return {};
}

// Gives "Ada · tester" for a teammate with a role, "Ada" when the role is empty, and the agent's
// name without a teammate.
std::string launch_label(const std::optional<composer::Teammate>& teammate, const agents::AgentSpec& spec) {
  if (!teammate) return spec.name;
  if (teammate->role.empty()) return teammate->name;
  return fmt::format("{} · {}", teammate->name, teammate->role);
}

}  // namespace

Result<PreparedLaunch> prepare_agent_launch(AppState& state, AgentLaunchRequest request) {
  PreparedLaunch prepared;
  if (request.profile_id) {
    auto connection = state.db->lock();
    prepared.teammate = TRY(composer::roster_profile_get(*connection, *request.profile_id));
  }
  // A teammate's engine takes precedence over the agent_id of the request.
  const std::string agent_id = prepared.teammate ? prepared.teammate->engine : request.agent_id;
  prepared.spec = agents::agent_spec(agent_id);
  // Must come before `spec` is bound below, since an unknown id leaves a null pointer.
  if (!prepared.spec) return std::unexpected(AppError::invalid_input("unknown agent: " + agent_id));
  const agents::AgentSpec& spec = *prepared.spec;
  prepared.program = TRY(find_agent_program(spec));
  prepared.cwd = TRY(launch_working_folder(state, prepared.teammate, request.worktree_id, request.cwd));

  const std::string& cwd = prepared.cwd;
  // The callback dereferences conversation_id, so plan_conversation may call it only when the
  // request has one.
  const auto plan = plan_conversation(spec, request.resume, request.conversation_id, request.fork, [&] {
    return agents::claude_has_conversation(spec.id, cwd, *request.conversation_id);
  });
  auto& options = prepared.options;
  options.conversation_id = plan.conversation_id;
  options.new_conversation_id = plan.session_id;
  options.resume = plan.resume;
  options.fork = plan.fork;
  prepared.conversation_id = plan.prepared_id;
  prepared.launch_outcome = plan.outcome;

  if (prepared.teammate) {
    options.brief = prepared.teammate->brief;
    options.name = prepared.teammate->name;
  }
  options.task = std::move(request.task);
  // The request's model comes first, then the teammate's; with neither, options.model is left
  // alone.
  if (has_text(request.model)) {
    options.model = std::move(request.model);
  } else if (prepared.teammate && !prepared.teammate->model.empty()) {
    options.model = prepared.teammate->model;
  }
  options.mode = request.mode;
  options.effort = request.effort;
  // A refused mode or effort ends the launch here, before any memory notes are read.
  TRY(check_mode_and_effort(state, spec, request, options));
  add_listed_options(state, spec, request, prepared);

  TRY(add_memory_notes(state, request, prepared));
  prepared.label = launch_label(prepared.teammate, spec);
  // Moved out last, because launch_working_folder and add_listed_options still read it from the
  // request.
  prepared.worktree_id = std::move(request.worktree_id);
  return prepared;
}

Result<std::optional<std::int64_t>> insert_agent_run(AppState& state, const PreparedLaunch& prepared) {
  if (!prepared.teammate) return std::optional<std::int64_t>();
  std::optional<std::string> task;
  // A blank task is recorded as no task.
  if (has_text(prepared.options.task)) {
    task = first_chars(base::trim_unicode_white_space(*prepared.options.task), kRunTaskChars);
  }
  auto connection = state.db->lock();
  // The view passed for the task points into `task`, which outlives the call.
  const auto id = TRY(composer::agent_run_start(*connection, prepared.teammate->id, prepared.spec->id,
                                                base::lossy_utf8(prepared.cwd),
                                                task ? std::optional<std::string_view>(*task) : std::nullopt));
  return std::optional<std::int64_t>(id);
}

void link_worktree_session(AppState& state, const PreparedLaunch& prepared, std::uint32_t session_id) {
  if (!prepared.worktree_id || !state.db) return;
  auto connection = state.db->lock();
  // The placeholders are numbered, so the values are bound as id, session, time although the id
  // comes last in the statement.
  auto update = connection->prepare("UPDATE worktrees SET session_id = ?2, updated_ms = ?3 WHERE id = ?1");
  if (!update) return;
  if (!update->bind_all(*prepared.worktree_id, static_cast<std::int64_t>(session_id), base::now_ms_clamped())) return;
  (void)update->run();
}

std::string memory_ids_note(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return "";
  return fmt::format("; memory entries {}", fmt::join(ids, ", "));
}

// Puts the agent in brackets where launch_label shows the role, as in "Ada (Codex)".
std::string agent_label(const std::optional<composer::Teammate>& teammate, const std::string& text,
                        const agents::AgentSpec& spec) {
  if (!teammate) return text;
  return fmt::format("{} ({})", teammate->name, spec.name);
}

}  // namespace zolt::agent_launch
