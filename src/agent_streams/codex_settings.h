// What a Codex chat session passes to every `codex exec` turn, filled by the chat start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/child_environment.h"

namespace zolt::agent_streams {

struct CodexSettings {
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> sandbox_mode;
  // Put before every message, then a blank line (the plan mode's instructions).
  std::optional<std::string> prompt_preamble;
  // Where the conversation records go; none keeps no record.
  std::optional<std::string> record_folder;
  std::vector<std::string> extra_args;
  // Applied after the child environment fixes; an entry without a value removes the variable.
  std::vector<core::EnvChange> env;
};

}  // namespace zolt::agent_streams
