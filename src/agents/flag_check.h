// The flag check: runs an agent's help commands and records which catalogue options the installed
// version does not accept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agents/agent_detection.h"
#include "agents/agent_spec.h"
#include "agents/help_options.h"
#include "agents/probe.h"

namespace zolt::agents {

// The text without terminal escapes: ESC "[" ... final byte sequences whole, other ESCs alone.
std::string strip_terminal_escapes(std::string_view text);

// Cuts a help text into option entries and reads each entry's values.
OptionsTable read_help_options(std::string_view text);

// The arguments that give `mode` to the installed version: the alternative the flag check chose, else
// the catalogue's. Nothing for an agent without modes.
const ArgList* installed_mode_args(const AgentSpec& spec, const std::optional<FlagCheck>& check, AgentMode mode);

// Runs the record's help probes with the found program and checks the catalogue's modes, efforts and
// flags against what they list. Never fails: a problem ends in `error`.
FlagCheck check_agent_flags(const AgentSpec& spec, const std::string& program_path,
                            const std::optional<std::string>& version, const ProbeLimits& limits = {});

}  // namespace zolt::agents
