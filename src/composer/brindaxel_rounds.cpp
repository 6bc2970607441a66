// The driver's BRINDAXEL step and the verification thread.
#include "composer/brindaxel_rounds.h"

#include <fmt/format.h>

#include <variant>

#include "base/thread.h"
#include "base/time.h"
#include "composer/composer_state.h"
#include "composer/correction_output.h"
#include "composer/queue_store.h"
#include "composer/screen_state.h"
#include "core/app_state.h"
#include "store/database.h"
#include "terminals/terminal_table.h"

namespace zolt::composer {

namespace {

std::uint64_t now_ms() { return static_cast<std::uint64_t>(base::now_ms_clamped()); }

struct Wait {};
struct Verify {};
struct Fail {
  std::string note;
};
using Verdict = std::variant<Wait, Verify, Fail>;

Fail fail_with(const AppError& error) { return Fail{app_error_message(error)}; }

// Where one working run stands. Called with the registry locked; takes the database lock only to read
// the queue, and never holds it while the terminal is looked at (terminal locks come first).
Verdict examine(AppState& state, const BrindoRun& run, const BrindoTimings& timings) {
  ComposerMessage message;
  {
    auto conn = state.db->lock();
    auto loaded = composer_message_get(*conn, *run.state.awaiting);
    if (!loaded) return fail_with(loaded.error());
    message = std::move(*loaded);
    if (message.state == "pending") return Wait{};
    if (message.state == "cancelled") return Fail{"the BRINDAXEL message was cancelled"};
    if (message.state == "failed") {
      // The agent never got its work: verifying what it did not do would only waste a round.
      return Fail{message.last_error ? "the BRINDAXEL message could not be typed: " + *message.last_error
                                     : "the BRINDAXEL message could not be typed"};
    }
    auto pending = composer_pending_list(*conn, run.state.target);
    if (!pending) return fail_with(pending.error());
    if (!pending->empty()) return Wait{};
  }
  const std::uint32_t terminal_id = message.session_id.value_or(run.state.sessionId);
  auto session = terminals::terminal_get(*state.terminals, terminal_id);
  if (!session) return fail_with(session.error());
  const terminals::TerminalInfo info = terminals::terminal_info(**session);
  if (!info.running) return Fail{"the agent stopped"};
  auto screen = agent_screen_state(*state.terminals, terminal_id);
  if (!screen) return fail_with(screen.error());
  if (screen->screen.state != "prompt") return Wait{};
  IdleInputs inputs;
  inputs.now_ms = now_ms();
  inputs.sent_ms = message.sent_ms ? static_cast<std::uint64_t>(std::max<std::int64_t>(*message.sent_ms, 0)) : 0;
  inputs.last_input_ms = info.last_input_ms;
  inputs.last_own_output_ms = info.last_own_output_ms;
  if (!agent_is_idle(inputs, timings)) return Wait{};
  // Trust is asked again now: it may have been withdrawn since the run started.
  if (auto trusted = require_verification_trust(*state.db, run.folder); !trusted) return fail_with(trusted.error());
  return Verify{};
}

void end_run(BrindoRun& run, BrindoPhase phase, std::optional<std::string> note) {
  run.state.phase = phase;
  run.state.endedMs = now_ms();
  if (note) run.state.note = std::move(note);
}

// Queues the correction at the front of the pane's queue and sets the run waiting for it.
Result<std::int64_t> queue_correction(store::Database& db, const BrindoRun& run, const Verification& result) {
  const std::string tail = correction_output_tail(result.output);
  std::string message;
  if (fits_in_a_paste(tail)) {
    message = brindaxel_correction(run.state.config, run.state.round, result);
  } else {
    // A long quote is what agents that show a paste literally lose: the end is quoted, all of it is kept
    // in a file the agent can read.
    const auto file = write_correction_output(run.folder, run.state.round, tail);
    message = brindaxel_short_correction(run.state.config, run.state.round, result,
                                         last_lines(tail),
                                         file ? std::optional<std::string>(*file) : std::nullopt);
  }
  const std::string text = TRY(validate_composer_message(message));
  // Inserted and moved in one transaction: a correction left at the back of the queue by a failed move
  // would still be typed later, to an agent whose run has ended.
  return TRY(composer_queue_insert_front(*db.lock(), run.state.target, text, false)).id;
}

// Applies a finished verification to its run, if the run still waits for it.
void record_result(const VerificationJob& job, const Verification& result) {
  std::lock_guard lock(job.runs->lock);
  const auto found = job.runs->runs.find(job.target);
  if (found == job.runs->runs.end() || found->second.serial != job.serial) return;
  BrindoRun& run = found->second;
  run.verificationPid.reset();
  if (run.state.phase != BrindoPhase::Verifying) return;
  run.state.verifications.push_back(result);
  if (result.passed) {
    end_run(run, BrindoPhase::Passed, std::nullopt);
    return;
  }
  if (run.state.round >= run.state.config.maxRounds) {
    end_run(run, BrindoPhase::Failed,
            fmt::format("verification still fails after {} correction round(s)", run.state.round));
    return;
  }
  run.state.round += 1;
  auto queued = queue_correction(*job.db, run, result);
  if (!queued) {
    end_run(run, BrindoPhase::Failed, app_error_message(queued.error()));
    return;
  }
  run.state.awaiting = *queued;
  run.state.phase = BrindoPhase::Working;
}

}  // namespace

std::vector<std::string> brindaxel_step(AppState& state) {
  if (!state.db) return {};
  const auto runs = brindo_runs_of(state);
  std::vector<std::string> changed;
  std::vector<VerificationJob> jobs;
  {
    std::lock_guard lock(runs->lock);
    for (auto& [target, run] : runs->runs) {
      if (run.state.phase != BrindoPhase::Working || !run.state.awaiting) continue;
      const Verdict verdict = examine(state, run, runs->timings);
      if (std::holds_alternative<Wait>(verdict)) continue;
      changed.push_back(target);
      if (const auto* failed = std::get_if<Fail>(&verdict)) {
        end_run(run, BrindoPhase::Failed, failed->note);
        continue;
      }
      run.state.phase = BrindoPhase::Verifying;
      run.state.awaiting.reset();
      jobs.push_back({target, run.state.config.command, run.folder, run.state.config.timeoutSecs, run.serial, runs,
                      state.db});
    }
  }
  for (auto& job : jobs) {
    const std::string target = job.target;
    const auto started = base::start_thread("", [job = std::move(job)]() mutable { run_verification(std::move(job)); });
    if (!started) {
      std::lock_guard lock(runs->lock);
      const auto found = runs->runs.find(target);
      if (found != runs->runs.end() && found->second.state.phase == BrindoPhase::Verifying) {
        end_run(found->second, BrindoPhase::Failed, app_error_message(started.error()));
      }
    }
  }
  return changed;
}

void run_verification(VerificationJob job) {
  ShellRunOptions options;
  {
    std::lock_guard lock(job.runs->lock);
    options.pipe_grace_ms = job.runs->timings.pipe_grace_ms;
  }
  pid_t child = -1;
  options.on_started = [&](pid_t pid) {
    child = pid;
    std::lock_guard lock(job.runs->lock);
    const auto found = job.runs->runs.find(job.target);
    if (found != job.runs->runs.end() && found->second.serial == job.serial &&
        found->second.state.phase == BrindoPhase::Verifying) {
      found->second.verificationPid = pid;
      return;
    }
    // Cancelled (or replaced) before the command even started: nobody would be left to stop it.
    kill_verification_child(pid);
  };
  options.on_ending = [&] {
    // Cleared while the child is not yet reaped, so a cancel can never signal a process that reuses the id.
    std::lock_guard lock(job.runs->lock);
    const auto found = job.runs->runs.find(job.target);
    if (found != job.runs->runs.end() && found->second.serial == job.serial &&
        found->second.verificationPid == child) {
      found->second.verificationPid.reset();
    }
  };
  const Verification result = run_shell_command(job.command, job.folder, job.timeoutSecs, options);
  record_result(job, result);
}

}  // namespace zolt::composer
