/*
 * Builds the English messages handed to the planner and worker agents, plus short phrases telling
 * how a verification or session ended. The functions keep no state: each result depends on its
 * arguments and the constants here and in the header. A worker first gets the text of task_prompt,
 * and after a failed verification that of correction_text, whose status argument has to be a verb
 * phrase such as verification_status returns. User and agent texts enter as format arguments, so
 * braces in them are printed as they stand.
 */
#include "kestravo/agent_texts.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/join.h"
#include "kestravo/text_cut.h"

namespace zolt::kestravo {

namespace {

// The bytes of the output a correction quotes.
constexpr std::size_t kCorrectionTailBytes = 4096;

// Lines follow the order of the plan, not of dependsOn. The newline goes between entries, so the
// result has no trailing one and callers add their own; with no match it is empty.
std::string task_lines(const std::vector<PlannedTask>& plan, const auto& wanted) {
  std::string out;
  for (const auto& task : plan) {
    if (!wanted(task)) continue;
    if (!out.empty()) out += '\n';
    out += fmt::format("- {}: {}", task.key, task.title);
  }
  return out;
}

}  // namespace

std::string engine_display_name(const std::string& engine) {
  return engine == "codex" ? "Codex" : "Claude Code";
}

std::string planner_prompt(const std::string& objective, const std::optional<std::string>& verify_command) {
  // Ends with its own newline because it is put in front of the "Reply with" entry below. As an
  // entry of its own it would leave a blank line when there is no command.
  std::string note;
  if (verify_command) {
    note = fmt::format(
        "ZOLTMIRVA runs `{}` in each task's worktree when its agent is done, and again on the merged result.\n",
        *verify_command);
  }
  // The limits quoted here are constants apart from kMaxPlanTasks and kMaxPlanDepth in plan.h;
  // both pairs stand at 12 and 6 and need to change together. The sample's field names are ones
  // parse_plan_reply reads, and it looks in the last fenced JSON block first, hence the request
  // for nothing after it. The sample is not a format string, so its braces stay single.
  const std::vector<std::string> lines = {
      "[KESTRAVO plan] You are the planner of a mission in this repository. Do not change any file and do not run "
      "commands that change anything.",
      fmt::format("Read what you need of the code, then split the objective below into at most {} tasks for coding "
                  "agents. Each task runs in its own copy of the repository (a git worktree); tasks without "
                  "dependencies between them run at the same time.",
                  kPromptMaxTasks),
      "Rules:",
      "- Each task is self-contained and lists the files or folders it changes (scope). Tasks that can run at the "
      "same time must not change the same files.",
      fmt::format("- A task that needs another task's work lists it in dependsOn; its worktree then starts with that "
                  "work. Keep chains short (at most {} tasks).",
                  kPromptMaxDepth),
      "- Prefer a few substantial tasks to many small ones. Do not plan tasks for reviewing, merging or final "
      "testing: ZOLTMIRVA verifies and merges the results itself.",
      note +
          "Reply with a short explanation, then the plan as one JSON object in a ```json block, and nothing after "
          "it:",
      "```json",
      R"({"tasks": [{"id": "t1", "title": "Short imperative title", "detail": "What to do, and how the agent knows it is done", "scope": ["src/parser.ts"], "dependsOn": []}]})",
      "```",
      "",
      "Objective:",
      trimmed(objective),
  };
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string task_prompt(const std::string& objective, const PlannedTask& task, const std::vector<PlannedTask>& plan,
                        const std::optional<std::string>& verify_command,
                        const std::optional<std::string>& resume_note) {
  std::string out = fmt::format(
      "[KESTRAVO task {}] You are one of the agents of a mission. This folder is your own git worktree; other agents "
      "work on the other tasks in their own worktrees at the same time.\n",
      task.key);
  // The note is set between two sentences and must bring its own full stop.
  if (resume_note) {
    out += fmt::format("This is a new attempt: {} What was done before is still in this worktree.\n", *resume_note);
  }
  out += fmt::format("\nMission objective:\n{}\n\nYour task: {}\n", trimmed(objective), task.title);
  if (const std::string detail = trimmed(task.detail); !detail.empty()) out += detail + "\n";
  const std::string scope = task.scope.empty() ? std::string("not limited by the plan") : base::join(task.scope, ", ");
  out += fmt::format(
      "\nFiles in your scope: {}. Change files outside it only when the task cannot be done otherwise, and say so.\n",
      scope);
  // Keys are compared exactly, so dependsOn must hold them in the same normalised form as the
  // plan.
  const auto is_dependency = [&](const PlannedTask& other) {
    return std::find(task.dependsOn.begin(), task.dependsOn.end(), other.key) != task.dependsOn.end();
  };
  if (!task.dependsOn.empty()) {
    out += fmt::format("This worktree already holds the work of:\n{}\n", task_lines(plan, is_dependency));
  }
  const auto is_other = [&](const PlannedTask& other) { return other.key != task.key; };
  // A plan with only this task gets no heading. Dependencies are listed here too, since their work
  // is present but still not this worker's to do.
  if (std::any_of(plan.begin(), plan.end(), is_other)) {
    out += fmt::format("Other tasks of the mission (not yours, do not do them):\n{}\n", task_lines(plan, is_other));
  }
  // Each piece from here on ends with a space, so the optional verification sentence can drop out
  // without joining two others.
  out += "\nYou may commit in this worktree; do not push, merge or switch branches. ";
  if (verify_command) {
    out += fmt::format("When you are done, ZOLTMIRVA runs `{}` in this worktree and sends you any failure. ",
                       *verify_command);
  }
  out +=
      "If what you change shows in a browser and you have ZOLTMIRVA's browser tools (browser_navigate and the "
      "others), open it, use it and check the errors it reports before you finish. ";
  out += "Finish with a short report: what you changed, what you ran, and what is not verified.";
  return out;
}

std::string correction_text(const std::string& key, std::uint32_t rounds, std::uint32_t max_rounds,
                            const std::string& command, const std::string& status, const Verification& verification) {
  // `rounds` is the count before this correction: 0 with a maximum of 3 reads "correction 1 of 3".
  // A duration of 12345 ms prints as 12.3 s. The output is cut to its tail, where the last lines
  // of the run stand.
  return fmt::format(
      "[KESTRAVO task {}] Verification failed (correction {} of {}): `{}` {} after {:.1f} s in your worktree.\n"
      "Last output:\n"
      "```\n"
      "{}\n"
      "```\n"
      "Find the cause, fix it, run `{}` yourself, and report.",
      key, rounds + 1, max_rounds, command, status, static_cast<double>(verification.durationMs) / 1000.0,
      tail_bytes(verification.output, kCorrectionTailBytes), command);
}

std::string verification_status(const Verification& verification, std::uint64_t timeout_secs) {
  // Tested first, so a run that timed out is reported as such even if it also has an exit code.
  // The limit comes from the caller and must be the one that run had.
  if (verification.timedOut) return fmt::format("did not finish within {} s", timeout_secs);
  // Tests whether a code is present, not its value: 0 would give "exited with code 0".
  if (verification.exitCode) return fmt::format("exited with code {}", *verification.exitCode);
  return "could not be run";
}

std::string session_end_reason(std::optional<std::int32_t> exit_code) {
  return exit_code ? fmt::format("ended with exit code {}", *exit_code) : std::string("ended");
}

}  // namespace zolt::kestravo
