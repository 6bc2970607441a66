// Starting and cancelling a BRINDAXEL run.
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/code_points.h"
#include "base/time.h"
#include "composer/agent_folder.h"
#include "composer/brindaxel_runs.h"
#include "composer/composer_state.h"
#include "composer/queue_store.h"
#include "core/app_state.h"
#include "git/worktree.h"
#include "git/worktree_records.h"
#include "store/audit.h"
#include "store/database.h"
#include "terminals/terminal_table.h"

namespace zolt::composer {

namespace {

std::uint64_t brindaxel_now_ms() { return static_cast<std::uint64_t>(base::now_ms_clamped()); }

}  // namespace

// The checks that need no registry lock come first and each returns early. The rest runs under
// that lock, so two starts on one pane cannot both find it free.
Result<BrindoState> brindaxel_start(AppState& state, const std::string& target, const std::string& text,
                                    const BrindoConfig& config) {
  TRY(validate_composer_target(target));
  if (!state.db) return std::unexpected(AppError::internal("the database is not open"));
  const auto session_id = bound_session(state.composer, target);
  if (!session_id) return std::unexpected(AppError::invalid_input("no running agent in this pane"));
  const auto session = TRY(terminals::terminal_get(*state.terminals, *session_id));
  const terminals::TerminalInfo info = terminals::terminal_info(*session);
  const std::string folder = agent_folder(state, *session_id, info.cwd);
  TRY(git::check_verify_request({config.command, config.timeoutSecs, config.maxRounds}));
  const std::string task = TRY(validate_composer_message(text));
  TRY(require_verification_trust(*state.db, folder));

  const auto runs = brindo_runs_of(state);
  BrindoState started;
  {
    std::lock_guard lock(runs->lock);
    const auto existing = runs->runs.find(target);
    // Only an active run blocks a start; a passed, failed or cancelled one is replaced further
    // down.
    if (existing != runs->runs.end() && brindo_phase_active(existing->second.state.phase)) {
      return std::unexpected(AppError::conflict("an BRINDAXEL run is already active in this pane"));
    }
    // Checked again because the prompt wraps the task in more text, so a task that passes alone
    // may not pass here. It comes before the insert so that a refusal queues nothing.
    const std::string prompt = TRY(validate_composer_message(brindaxel_work_prompt(config, task)));
    ComposerMessage queued;
    {
      auto conn = state.db->lock();
      // The last step that can return an error: if it fails, no run has been recorded. The
      // connection is taken inside the registry lock, as the lock order asks, and given back at
      // the end of this block.
      queued = TRY(composer_queue_insert(*conn, target, prompt, false));
    }
    started.target = target;
    started.sessionId = *session_id;
    started.config = config;
    started.task = task;
    started.phase = BrindoPhase::Working;
    started.startedMs = brindaxel_now_ms();
    // Ties the run to its queued message; brindaxel_cancel uses this id to withdraw it.
    started.awaiting = queued.id;
    BrindoRun run;
    run.state = started;
    run.folder = folder;
    // Incremented before use, so the first run gets 1 and 0 stays the value of a run never
    // registered.
    run.serial = ++runs->next_serial;
    runs->runs.insert_or_assign(target, std::move(run));
  }
  store::audit_record(*state.db, "brindaxel.start", info.title, config.command);
  return started;
}

Result<void> brindaxel_cancel(AppState& state, const std::string& target) {
  TRY(validate_composer_target(target));
  const auto runs = brindo_runs_of(state);
  std::lock_guard lock(runs->lock);
  const auto found = runs->runs.find(target);
  if (found == runs->runs.end()) return std::unexpected(AppError::not_found("no BRINDAXEL run in this pane"));
  BrindoRun& run = found->second;
  // Cancelling a finished run succeeds without touching it, so its end time and note survive.
  if (!brindo_phase_active(run.state.phase)) return {};
  if (run.state.awaiting && state.db) {
    auto conn = state.db->lock();
    // A message that has already left the queue stays as it is; the run is cancelled all the same.
    (void)composer_cancel_pending(*conn, *run.state.awaiting);
  }
  // Empties the field while reading it, so the cancelled record keeps no process id that the
  // system could later give to another process.
  if (const auto pid = std::exchange(run.verificationPid, std::nullopt)) kill_verification_child(*pid);
  run.state.phase = BrindoPhase::Cancelled;
  run.state.endedMs = brindaxel_now_ms();
  run.state.note = "cancelled";
  return {};
}

}  // namespace zolt::composer
