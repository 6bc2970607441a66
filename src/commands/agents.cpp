// The agent commands: agents_detect with its cache in the application state.
#include "commands/agents.h"

#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "agents/detection.h"
#include "commands/registry.h"
#include "core/command_binding.h"

namespace zolt::commands {

Result<Json> agents_detect_with(AppState& state, bool refresh, const agents::ProbeLimits& limits) {
  if (!refresh) {
    std::optional<std::vector<agents::AgentDetection>> cached;
    {
      std::lock_guard lock(state.detected_agents_lock);
      cached = state.detected_agents;
    }
    if (cached) return agents::detections_to_json(*cached);
  }
  // No lock is held while the programs run; of two detections at once, the later one stays cached.
  Result<std::vector<agents::AgentDetection>> detected;
  try {
    detected = agents::detect_agents(limits);
  } catch (const std::exception& error) {
    return std::unexpected(AppError::internal(std::string("background task failed: ") + error.what()));
  }
  if (!detected) {
    return std::unexpected(AppError::internal("background task failed: " + app_error_message(detected.error())));
  }
  Json answer = agents::detections_to_json(*detected);
  std::lock_guard lock(state.detected_agents_lock);
  state.detected_agents = std::move(*detected);
  return answer;
}

namespace {

Result<Json> agents_detect(AppState& state, bool refresh) { return agents_detect_with(state, refresh, {}); }

}  // namespace

void register_agents_commands(core::CommandTable& table) {
  table.add(core::bind_command("agents_detect", core::CommandMode::Task, {"refresh"}, &agents_detect));
}

}  // namespace zolt::commands
