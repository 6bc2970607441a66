/*
 * Moves missions and tasks to their next state when a planner, a worker or a background job
 * reports something. handle_outcome drops reports from sessions that are no longer current and
 * passes the rest to one handler per kind, which loads the rows afresh and checks the stored state
 * before acting, since either may have changed while the work ran. A reported task goes to
 * verification, whose result comes back as another outcome, and a merge leads to the final check
 * in the same way. The runner lock is held throughout, whereas the database lock is taken in short
 * scopes, because finish_mission must be called with it released.
 */
#include "kestravo/outcome_handling.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/code_points.h"
#include "base/thread.h"
#include "kestravo/agent_texts.h"
#include "kestravo/mission_report.h"
#include "kestravo/plan.h"
#include "kestravo/store.h"
#include "kestravo/text_cut.h"
#include "plugins/memory_entry.h"

namespace zolt::kestravo {

namespace {

// The summary is stored under the larger limit and shortened again to 1500 for the mission's
// memory. Failure texts have a tighter limit because they go into error messages and log lines.
constexpr std::size_t kSummaryChars = 4000;
constexpr std::size_t kFailureChars = 300;
constexpr std::size_t kMemoryCommandChars = 300;
constexpr std::size_t kMemorySummaryChars = 1500;

using Answer = Result<std::optional<std::string>>;

// An empty optional is a success that worked on no mission, which is different from an error.
Answer none() {
  return std::optional<std::string>();
}
Answer mission_answer(const std::string& id) {
  return std::optional<std::string>(id);
}

// Locks the database for this one read and lets go on return, so the caller can go on to functions
// that lock it themselves.
Result<KestravoMission> load_mission(store::Database& db, const std::string& id) {
  auto conn = db.lock();
  return kestravo_mission_get(*conn, id);
}

Result<KestravoTask> load_task(store::Database& db, const std::string& id) {
  auto conn = db.lock();
  return kestravo_task_get(*conn, id);
}

Result<void> set_task_state(store::Database& db, const std::string& id, TaskState state,
                            const std::optional<std::string>& error) {
  auto conn = db.lock();
  TRY(kestravo_task_set_state(*conn, id, state, error));
  return {};
}

// Removes the mission's planner entry and stops that session.
void drop_planner(RunnerTables& tables, AgentHost& host, const std::string& mission_id) {
  const auto entry = tables.plannerSessions.find(mission_id);
  if (entry == tables.plannerSessions.end()) return;
  // The number is copied out first, since erasing the entry invalidates the iterator.
  const std::uint32_t session = entry->second.session;
  tables.plannerSessions.erase(entry);
  host.stop_session(session);
}

// Drops every character below U+0020 but tab and line feed, and U+007F to U+009F.
std::string cleaned_summary(const std::string& text) {
  // Just the control character itself goes. Of an escape sequence such as ESC [0m, the printable
  // part [0m stays in the text.
  std::string out;
  for (const auto& point : base::code_points(text)) {
    if (point.value == '\t' || point.value == '\n' || !base::is_control_character(point.value)) out += point.bytes;
  }
  return trimmed(out);
}

// Bundles references that are valid for one handle_outcome call. It must not be captured by work
// that may run on another thread; such work gets a job object of its own.
struct Context {
  const std::shared_ptr<KestravoState>& state;
  RunnerTables& tables;
  store::Database& db;
  const std::shared_ptr<AgentHost>& host;
  const WorkStarter& starter;
};

Answer planner_turn(Context& c, const TurnEnded& turn) {
  const KestravoMission mission = TRY(load_mission(c.db, turn.id));
  // A reply that arrives after the mission left planning must not replace its plan or end it.
  if (mission.state != MissionState::Planning) return none();
  // The planner entry and the planning state both stay, so a later turn of the same session can
  // still deliver the plan.
  if (turn.end == TurnEnd::Interrupted) {
    record_event(c.db, mission.id, std::nullopt, "note", "the planner was interrupted; it waits in its pane");
    return mission_answer(mission.id);
  }
  // Past this point the planner is finished whether its turn failed, held an unusable plan or held
  // a good one, so it is stopped once for all three.
  drop_planner(c.tables, *c.host, mission.id);
  if (turn.end == TurnEnd::Failed) {
    const std::string text = trimmed_cut(turn.text, kFailureChars);
    const std::string error = text.empty() ? "the planner's turn failed" : "the planner's turn failed: " + text;
    TRY(finish_mission(c.tables, *c.host, c.db, mission, std::nullopt, std::nullopt, error));
    return mission_answer(mission.id);
  }
  auto plan = parse_plan_reply(turn.text);
  // An unusable reply ends the mission with the parser's message. The planner is already gone and
  // is not asked again.
  if (!plan) {
    TRY(finish_mission(c.tables, *c.host, c.db, mission, std::nullopt, std::nullopt,
                       "the planner's reply holds no usable plan: " + app_error_message(plan.error())));
    return mission_answer(mission.id);
  }
  // Locked only now, because the finish_mission calls above need the database lock released.
  auto conn = c.db.lock();
  // The plan, the state and the log entry are one change, so a mission never waits in ready without
  // its tasks.
  auto transaction = TRY(store::Transaction::begin(*conn));
  TRY(kestravo_plan_replace(*conn, mission.id, *plan, mission.worker));
  TRY(kestravo_mission_set_state(*conn, mission.id, MissionState::Ready, std::nullopt));
  TRY(kestravo_event_add(
      *conn, mission.id, std::nullopt, "planned",
      fmt::format("the plan has {} task{}; it waits for your approval", plan->size(), plural(plan->size()))));
  // The commit comes last, so a step that fails above returns before anything is committed.
  TRY(transaction.commit());
  return mission_answer(mission.id);
}

void start_verification(Context& c, const KestravoMission& mission, const KestravoTask& task) {
  // The job is handed the mission, the task id and the host and state, because the context may be
  // gone by the time a thread runs it.
  TaskVerificationJob job{task.worktreeId.value_or(""), mission, task.id, c.host, c.state, c.starter.timings};
  start_or_run_here(c.starter, [job = std::move(job)] { verify_task_work(job); }, "zolt-kestravo-verify");
}

Answer worker_turn(Context& c, const TurnEnded& turn) {
  const KestravoTask task = TRY(load_task(c.db, turn.id));
  const KestravoMission mission = TRY(load_mission(c.db, task.missionId));
  // Both rows must still be running. A turn that ends after the task was failed or the mission
  // moved on changes nothing.
  if (task.state != TaskState::Running || mission.state != MissionState::Running) return none();
  switch (turn.end) {
    case TurnEnd::Done: {
      {
        // This scope ends before load_task below, which takes the database lock again. The summary
        // goes in ahead of the state, so a task that reads as verifying already has it.
        auto conn = c.db.lock();
        TRY(kestravo_task_set_summary(*conn, task.id, trimmed_cut(turn.text, kSummaryChars)));
        TRY(kestravo_task_set_state(*conn, task.id, TaskState::Verifying, std::nullopt));
      }
      record_event(c.db, mission.id, task.id, "verifying",
                   mission.verifyCommand
                       ? fmt::format("{} reported back; ZOLTMIRVA verifies it in its worktree", task.key)
                       : fmt::format("{} reported back; its work is collected (no verification command)", task.key));
      // Marked before the work starts, as the work may run on this very thread if none can be
      // started. task_verified removes the mark.
      c.tables.tasksInFlight.insert(task.id);
      const KestravoTask current = TRY(load_task(c.db, task.id));
      start_verification(c, mission, current);
      break;
    }
    case TurnEnd::Failed: {
      const std::string text = trimmed_cut(turn.text, kFailureChars);
      // The agent's own text serves as the error when it has any; a blank one gets a fixed
      // sentence so that the stored error is not empty.
      const std::string error = text.empty() ? std::string("its agent's turn failed") : text;
      TRY(set_task_state(c.db, task.id, TaskState::Failed, error));
      record_event(c.db, mission.id, task.id, "failed", fmt::format("{} failed: {}", task.key, error));
      break;
    }
    case TurnEnd::Interrupted:
      // The task stays running, so the next turn of the same worker passes the check at the top
      // and can still complete it.
      record_event(c.db, mission.id, task.id, "note",
                   fmt::format("{} was interrupted; its agent waits in its pane", task.key));
      break;
  }
  return mission_answer(mission.id);
}

Answer conversation_known(Context& c, const ConversationKnown& known) {
  auto conn = c.db.lock();
  // The id names a task for a worker and a mission for a planner, so the flag decides which row is
  // written. No state changes, hence the empty answer.
  if (known.worker) {
    TRY(kestravo_task_set_conversation(*conn, known.id, known.conversation));
  } else {
    TRY(kestravo_mission_set_planner_conversation(*conn, known.id, known.conversation));
  }
  return none();
}

Answer session_ended(Context& c, const SessionEnded& ended) {
  if (ended.worker) {
    // The entry goes before the state is looked at, so a session that ended after its task moved
    // on leaves none behind. For a verifying task that is all that happens: the check continues,
    // and correct_or_fail will find no worker to send a correction to.
    c.tables.workerSessions.erase(ended.id);
    const KestravoTask task = TRY(load_task(c.db, ended.id));
    if (task.state != TaskState::Running) return none();
    const std::string error = fmt::format("its agent {} before it reported back", session_end_reason(ended.exitCode));
    TRY(set_task_state(c.db, task.id, TaskState::Failed, error));
    record_event(c.db, task.missionId, task.id, "failed", fmt::format("{} failed: {}", task.key, error));
    return mission_answer(task.missionId);
  }
  c.tables.plannerSessions.erase(ended.id);
  const KestravoMission mission = TRY(load_mission(c.db, ended.id));
  // Once a plan is stored the mission is ready, so the planner's session ending afterwards is no
  // failure.
  if (mission.state != MissionState::Planning) return none();
  TRY(finish_mission(c.tables, *c.host, c.db, mission, std::nullopt, std::nullopt,
                     fmt::format("the planner {} before it replied with a plan", session_end_reason(ended.exitCode))));
  return mission_answer(mission.id);
}

// A failed verification: a correction to the still running worker while rounds are left, else the end
// of the task.
Answer correct_or_fail(Context& c, const KestravoMission& mission, const KestravoTask& task,
                       const Verification& verification) {
  const std::string status = verification_status(verification, mission.verifyTimeoutSecs);
  const std::string command = mission.verifyCommand.value_or("");
  const auto worker = c.tables.workerSessions.find(task.id);
  // An entry alone is not enough, since the session may have ended before its end was handled
  // here. The host is asked as well.
  const bool running = worker != c.tables.workerSessions.end() && c.host->session_running(worker->second.session);
  std::string message;
  // The stored rounds count the corrections already sent. With a maximum of 2, rounds 0 sends
  // correction 1 of 2 and stores 1, rounds 1 sends 2 of 2 and stores 2, and rounds 2 fails the
  // task. A maximum of 0 sends none.
  if (task.rounds < mission.maxRounds && mission.state == MissionState::Running && running) {
    // Sent before any row changes, so a correction that could not be delivered uses up no round
    // and the task fails with the reason.
    auto sent = send_correction(*c.host, worker->second.session, task.key, task.rounds, mission.maxRounds, command,
                                status, verification);
    if (sent) {
      auto conn = c.db.lock();
      TRY(kestravo_task_set_rounds(*conn, task.id, task.rounds + 1));
      // Back to running, without which worker_turn would ignore the worker's next report.
      TRY(kestravo_task_set_state(*conn, task.id, TaskState::Running, std::nullopt));
      TRY(kestravo_event_add(*conn, mission.id, task.id, "correction",
                             fmt::format("the verification of {} failed ({}); correction {} of {} sent to its agent",
                                         task.key, status, task.rounds + 1, mission.maxRounds)));
      return mission_answer(mission.id);
    }
    message = fmt::format("verification failed (`{}` {}) and the correction could not be sent: {}", command, status,
                          app_error_message(sent.error()));
  } else if (mission.maxRounds >= 1 && task.rounds >= mission.maxRounds) {
    // The condition asks for a maximum of at least 1, because with 0 the comparison 0 >= 0 would
    // hold too and the message would speak of 0 corrections.
    message = fmt::format("verification failed after {} correction{}: `{}` {}", task.rounds, plural(task.rounds),
                          command, status);
  } else if (!running && mission.maxRounds != 0) {
    // Rounds were left but there was no live agent to use them. With corrections turned off the
    // agent's absence makes no difference, so that case gets the plain message below.
    message = fmt::format("verification failed (`{}` {}) and its agent is no longer running", command, status);
  } else {
    message = fmt::format("verification failed: `{}` {}", command, status);
  }
  TRY(set_task_state(c.db, task.id, TaskState::Failed, message));
  record_event(c.db, mission.id, task.id, "failed", fmt::format("{} failed: {}", task.key, message));
  return mission_answer(mission.id);
}

Answer task_verified(Context& c, TaskVerified& verified) {
  // Removed before the loads and checks that can return early, so the mark does not outlive the
  // job.
  c.tables.tasksInFlight.erase(verified.taskId);
  const KestravoTask task = TRY(load_task(c.db, verified.taskId));
  const KestravoMission mission = TRY(load_mission(c.db, task.missionId));
  // The result is dropped, yet the mission is still named in the answer.
  if (task.state != TaskState::Verifying) return mission_answer(mission.id);
  // Stored whether it passed or not, in a scope that frees the database lock before
  // correct_or_fail needs it.
  if (verified.verification) {
    auto conn = c.db.lock();
    TRY(kestravo_task_set_verification(*conn, task.id, *verified.verification));
  }
  // Tested ahead of the collection. In the other order, work left uncollected because its check
  // failed would fail the task at once, without a correction.
  if (verified.verification && !verified.verification->passed) {
    return correct_or_fail(c, mission, task, *verified.verification);
  }
  // Two cases end here: collecting returned an error, or it succeeded with a value other than
  // Collected. The message tells them apart.
  if (!verified.collection || *verified.collection != Collection::Collected) {
    const std::string error =
        "its work could not be collected: " + (verified.collection ? std::string("the verification did not pass")
                                                                   : app_error_message(verified.collection.error()));
    TRY(set_task_state(c.db, task.id, TaskState::Failed, error));
    record_event(c.db, mission.id, task.id, "failed", fmt::format("{} failed: {}", task.key, error));
    return mission_answer(mission.id);
  }
  TRY(set_task_state(c.db, task.id, TaskState::Done, std::nullopt));
  record_event(c.db, mission.id, task.id, "done",
               fmt::format("{} is done: {}", task.key,
                           verified.verification ? "verified and collected" : "collected (not verified: no command)"));
  // Comes after the done state is stored and returns nothing, so a memory note that cannot be kept
  // leaves the task done.
  record_task_memory(c.db, mission, task, verified.verification);
  return mission_answer(mission.id);
}

bool holds_earlier_work(const git::IntegrationOutcome& outcome) {
  // Compares the exact reason text, so it has to stay identical to the wording the integration
  // writes. With a mismatch, a resumed mission would look as if it held no work and would end
  // without its final check.
  return std::any_of(outcome.skipped.begin(), outcome.skipped.end(),
                     [](const git::SkippedWorktree& skipped) { return skipped.reason == "already integrated"; });
}

Answer integrated(Context& c, Integrated& done) {
  const KestravoMission mission = TRY(load_mission(c.db, done.missionId));
  // The mission left this state while the merge was running, so the result is ignored and just its
  // integration mark is cleared.
  if (mission.state != MissionState::Integrating) {
    c.tables.missionsUnderIntegration.erase(mission.id);
    return mission_answer(mission.id);
  }
  if (!done.result) {
    TRY(finish_mission(c.tables, *c.host, c.db, mission, std::nullopt, std::nullopt,
                       "the verified work could not be merged: " + app_error_message(done.result.error())));
    return mission_answer(mission.id);
  }
  IntegrationResult& result = *done.result;
  const git::IntegrationOutcome& outcome = result.outcome;
  // With three merged and one in conflict this reads "3 merged into" the review branch, followed
  // by "; 1 not merged (conflicts)".
  std::string detail = fmt::format("{} merged into {}", outcome.integrated.size(), outcome.reviewBranch);
  if (!outcome.conflicts.empty()) detail += fmt::format("; {} not merged (conflicts)", outcome.conflicts.size());
  record_event(c.db, mission.id, std::nullopt, "integrated", detail);
  // Work merged by an earlier run counts too: a mission resumed after it stopped during its final check
  // finds everything already integrated, and its merged result has still never been verified.
  const bool holds_work = !outcome.integrated.empty() || holds_earlier_work(outcome);
  // Handled apart from the plain ending below, which would otherwise take a missing worktree for a
  // mission that needs no check. The merge result is passed along for the report.
  if (mission.verifyCommand && holds_work && !outcome.reviewPath) {
    TRY(finish_mission(c.tables, *c.host, c.db, mission, result, std::nullopt,
                       std::string("the merged result could not be verified: the review worktree is missing")));
    return mission_answer(mission.id);
  }
  if (mission.verifyCommand && outcome.reviewPath && holds_work) {
    {
      auto conn = c.db.lock();
      // Set before the job starts, since merged_verified accepts a result only in this state.
      TRY(kestravo_mission_set_state(*conn, mission.id, MissionState::Verifying, std::nullopt));
    }
    record_event(c.db, mission.id, std::nullopt, "verifying", "ZOLTMIRVA verifies the merged result");
    // Has to be built before the next line, because outcome refers into result, which is moved
    // from there.
    MergedVerificationJob job{*outcome.reviewPath, mission, *mission.verifyCommand, c.host, c.state, c.starter.timings};
    // Parked until merged_verified collects it, and before the job starts, so it is there when the
    // answer is handled. insert_or_assign replaces an entry left under the same mission, where a
    // plain insert would keep the old one.
    c.tables.pendingFinalVerifications.insert_or_assign(mission.id, std::move(result));
    start_or_run_here(c.starter, [job = std::move(job)] { verify_merged_result(job); }, "zolt-kestravo-final");
    return mission_answer(mission.id);
  }
  // Reached when there is no verification command or when nothing is merged, for example because
  // every branch was in conflict.
  TRY(finish_mission(c.tables, *c.host, c.db, mission, result, std::nullopt, std::nullopt));
  return mission_answer(mission.id);
}

Answer merged_verified(Context& c, MergedVerified& verified) {
  const KestravoMission mission = TRY(load_mission(c.db, verified.missionId));
  std::optional<IntegrationResult> result;
  // Taken out before the state check, so the parked result is released even if the mission has
  // moved on. If none is found, the mission ends without integration details.
  if (auto pending = c.tables.pendingFinalVerifications.find(mission.id);
      pending != c.tables.pendingFinalVerifications.end()) {
    result = std::move(pending->second);
    c.tables.pendingFinalVerifications.erase(pending);
  }
  if (mission.state != MissionState::Verifying) {
    c.tables.missionsUnderIntegration.erase(mission.id);
    return mission_answer(mission.id);
  }
  TRY(finish_mission(c.tables, *c.host, c.db, mission, result, verified.verification, std::nullopt));
  return mission_answer(mission.id);
}

}  // namespace

WorkStarter default_work_starter() {
  WorkStarter starter;
  starter.start = [](std::function<void()> body, const std::string& name) {
    return base::start_thread(name, std::move(body)).has_value();
  };
  return starter;
}

void start_or_run_here(const WorkStarter& starter, std::function<void()> body, const std::string& name) {
  // The body is shared and not moved into the thread's closure, where it would be lost if the
  // thread is refused. A starter that answers false must not have run it, or the work would be
  // done twice.
  auto shared = std::make_shared<std::function<void()>>(std::move(body));
  if (!starter.start([shared] { (*shared)(); }, name)) (*shared)();
}

Result<std::optional<std::string>> handle_outcome(const std::shared_ptr<KestravoState>& state, RunnerTables& tables,
                                                  store::Database& db, const std::shared_ptr<AgentHost>& host,
                                                  KestravoOutcome outcome, const WorkStarter& starter) {
  Context c{state, tables, db, host, starter};
  // The visitor takes its item by mutable reference, which lets integrated move the result out of
  // this function's own copy of the outcome.
  return std::visit(
      [&](auto& item) -> Answer {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, TurnEnded> || std::is_same_v<T, ConversationKnown> ||
                      std::is_same_v<T, SessionEnded>) {
          // These three kinds come from a session and carry its run, so one from a replaced
          // session is dropped before it touches a row or table. The other kinds come from jobs
          // and rely on the state checks in their handlers.
          if (!tables.session_current(item.worker, item.id, item.run)) return none();
        }
        if constexpr (std::is_same_v<T, TurnEnded>) {
          return item.worker ? worker_turn(c, item) : planner_turn(c, item);
        } else if constexpr (std::is_same_v<T, ConversationKnown>) {
          return conversation_known(c, item);
        } else if constexpr (std::is_same_v<T, SessionEnded>) {
          return session_ended(c, item);
        } else if constexpr (std::is_same_v<T, TaskVerified>) {
          return task_verified(c, item);
        } else if constexpr (std::is_same_v<T, Integrated>) {
          return integrated(c, item);
        } else {
          // Takes whatever kind is left, which is MergedVerified. A new kind of outcome needs its
          // own branch above this one.
          return merged_verified(c, item);
        }
      },
      outcome);
}

// The rounds passed in are those already sent, not counting this one; the caller raises the stored
// number after the send succeeds.
Result<void> send_correction(AgentHost& host, std::uint32_t session, const std::string& key, std::uint32_t rounds,
                             std::uint32_t max_rounds, const std::string& command, const std::string& status,
                             const Verification& verification) {
  return host.send_message(session, correction_text(key, rounds, max_rounds, command, status, verification));
}

void record_task_memory(store::Database& db, const KestravoMission& mission, const KestravoTask& task,
                        const std::optional<Verification>& verification) {
  const std::string label = fmt::format("{} \u00b7 {}", task.key, task.title);
  std::optional<AppError> first_failure;
  {
    // The scope frees the connection before the failure is logged, as record_event is given the
    // database and not this connection.
    auto conn = db.lock();
    const auto note = [&](plugins::MemoryKind kind, const std::string& text) {
      auto inserted = plugins::memory_insert(*conn, plugins::MemoryScope::Mission, mission.id, kind, "kestravo", text);
      // The first error is kept and a second one ignored, so two failed notes still give one log
      // entry.
      if (!inserted && !first_failure) first_failure = inserted.error();
    };
    // What the command proved and what the agent claims are kept as different kinds. Without a
    // command there is no verified note, and the agent's report is stored as a guess even when the
    // check passed.
    if (mission.verifyCommand && verification && verification->passed) {
      note(plugins::MemoryKind::Verified, fmt::format("{} is done: `{}` passed on its work (ZOLTMIRVA ran it).", label,
                                                      shorten(*mission.verifyCommand, kMemoryCommandChars)));
    }
    if (task.summary) {
      // Cleaned before it is shortened, so dropped characters do not count towards the limit. A
      // summary with nothing left after cleaning gets no note.
      const std::string summary = cleaned_summary(*task.summary);
      if (!summary.empty()) {
        note(plugins::MemoryKind::Guess,
             fmt::format("{}, as its agent reported: {}", label, shorten(summary, kMemorySummaryChars)));
      }
    }
  }
  if (first_failure) {
    record_event(db, mission.id, task.id, "note",
                 fmt::format("what {} reported could not be kept in the mission's memory: {}", task.key,
                             app_error_message(*first_failure)));
  }
}

}  // namespace zolt::kestravo
