// Applying what threads and stream watches reported: plans stored, reporting tasks verified and
// collected, failed verifications corrected or failed, done tasks remembered, integrations followed by
// the final verification, and missions ended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "kestravo/agent_host.h"
#include "kestravo/records.h"
#include "kestravo/state.h"
#include "kestravo/work_threads.h"
#include "store/database.h"

namespace zolt::kestravo {

// How the runner and the outcome handling start the threads they hand slow work to; tests replace it
// to watch or hold the work. The default starts a detached thread and answers false when the system
// refuses one.
struct WorkStarter {
  std::function<bool(std::function<void()> body, const std::string& name)> start;
  WorkTimings timings;
};
WorkStarter default_work_starter();

// Starts `body` through the starter, or runs it here when no thread can be had: for work that takes no
// runner lock, slower is better than a task or mission waiting for a thread that never came.
void start_or_run_here(const WorkStarter& starter, std::function<void()> body, const std::string& name);

// Handles one outcome with the runner lock held (its tables are `tables`). Answers the mission it
// worked on, none (stale or no longer relevant), or the error that ended the handling.
Result<std::optional<std::string>> handle_outcome(const std::shared_ptr<KestravoState>& state, RunnerTables& tables,
                                                  store::Database& db, const std::shared_ptr<AgentHost>& host,
                                                  KestravoOutcome outcome, const WorkStarter& starter);

// Sends the correction after a failed verification to the task's worker.
Result<void> send_correction(AgentHost& host, std::uint32_t session, const std::string& key, std::uint32_t rounds,
                             std::uint32_t max_rounds, const std::string& command, const std::string& status,
                             const Verification& verification);

// Writes a done task's memory notes (what passed, what its agent reported); a note that cannot be kept
// is reported once in the log.
void record_task_memory(store::Database& db, const KestravoMission& mission, const KestravoTask& task,
                        const std::optional<Verification>& verification);

}  // namespace zolt::kestravo
