// The texts the planner sends to agents: the planner's prompt, a worker's task prompt and the
// correction after a failed verification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestravo/plan.h"
#include "kestravo/verification.h"

namespace zolt::kestravo {

// The most tasks a plan may have and the longest chain of dependencies, as the planner is told.
inline constexpr std::uint32_t kPromptMaxTasks = 12;
inline constexpr std::uint32_t kPromptMaxDepth = 6;

// The prompt that asks the planner agent for a plan of the objective.
std::string planner_prompt(const std::string& objective, const std::optional<std::string>& verify_command);

// The first message of a task's worker.
std::string task_prompt(const std::string& objective, const PlannedTask& task, const std::vector<PlannedTask>& plan,
                        const std::optional<std::string>& verify_command,
                        const std::optional<std::string>& resume_note);

// The message that sends a failed verification back to the task's worker.
std::string correction_text(const std::string& key, std::uint32_t rounds, std::uint32_t max_rounds,
                            const std::string& command, const std::string& status, const Verification& verification);

// How a failed verification ended: did not finish in time, its exit code, or could not be run.
std::string verification_status(const Verification& verification, std::uint64_t timeout_secs);

// "ended with exit code {}" or "ended".
std::string session_end_reason(std::optional<std::int32_t> exit_code);

// "Codex" for the engine "codex", "Claude Code" for any other.
std::string engine_display_name(const std::string& engine);

}  // namespace zolt::kestravo
