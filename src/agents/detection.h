// Agent detection: which catalogued agent programs are installed, in which version, whether the user
// is signed in, and which launch options the installed version accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_detection.h"
#include "agents/agent_spec.h"
#include "agents/probe.h"
#include "base/json.h"
#include "base/result.h"

namespace zolt::agents {

// Longest version line kept, in bytes, cut back to a character boundary.
inline constexpr std::size_t kVersionLineMaxBytes = 120;

// The first non-blank line of standard output (else of standard error), trimmed and cut.
std::string version_line(const ProbeOutput& output);

// The sign-in judgement and its evidence, from API-key variables and sign-in files under `home`.
std::pair<AuthState, std::optional<std::string>> judge_sign_in(const AgentSpec& spec,
                                                               const std::optional<std::string>& home);

// Finds, probes and judges one agent. Never fails: problems end in the record's texts.
AgentDetection probe_agent(const AgentSpec& spec, const std::vector<std::string>& search_dirs,
                           const std::optional<std::string>& home, const ProbeLimits& limits = {});

// The home folder sign-in files are looked for under: USERPROFILE when set (even empty), else HOME.
std::optional<std::string> detection_home();

// An agent's own configuration folder: the one `variable` names when it is set and not empty, else
// `folder` under that same home.
std::optional<std::string> agent_config_folder(const char* variable, std::string_view folder);

// Probes all seven agents at once, one thread each, and answers their records in catalogue order.
// An agent whose probe failed unexpectedly is left out; failing to start a thread fails the whole call.
Result<std::vector<AgentDetection>> detect_agents(const ProbeLimits& limits = {});

std::string_view auth_state_name(AuthState state);
Json flag_check_to_json(const FlagCheck& check);
Json detection_to_json(const AgentDetection& detection);
Json detections_to_json(const std::vector<AgentDetection>& detections);

}  // namespace zolt::agents
