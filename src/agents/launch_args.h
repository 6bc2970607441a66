// The argument list of an interactive agent start, built only from the agent's catalogue options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_mode.h"
#include "agents/agent_spec.h"
#include "base/result.h"

namespace zolt::agents {

// Longest brief, task or name, in characters.
inline constexpr std::size_t kLaunchTextMaxChars = 12000;
// Largest total of UTF-16 code units plus 3 per argument, so that a launch fits a Windows command line.
inline constexpr std::size_t kLaunchArgsMaxUnits = 30000;

struct AgentArgsRequest {
  std::optional<std::string> conversation_id;
  std::optional<std::string> brief;
  std::optional<std::string> task;
  std::optional<std::string> name;
  std::optional<std::string> model;
  std::optional<std::string> new_conversation_id;
  bool resume = false;
  bool fork = false;
  std::optional<AgentMode> mode;
  // The arguments the installed version takes for `mode`, where they differ from the catalogue's.
  std::optional<ArgList> mode_args;
  std::optional<ReasoningEffort> effort;
  // Trust the launch folder for this session (the catalogue's session trust option, when it has one).
  bool trust_folder = false;
};

// True for 1 to 80 bytes: an ASCII letter or digit, then ASCII letters, digits and "-" "." "/" ":" "@" "_".
bool is_model_name(std::string_view text);

// Normalises line ends to LF and trims; blank gives nothing. Refuses texts over the length limit and
// control characters other than TAB and LF, naming `label` ("The brief", "The task", "The name").
Result<std::optional<std::string>> check_launch_text(std::string_view label, const std::optional<std::string>& text);

// The program arguments of an interactive start (without the program itself), or InvalidInput with
// the one message that says what cannot be done.
Result<std::vector<std::string>> agent_command_args(const AgentSpec& spec, const AgentArgsRequest& request);

}  // namespace zolt::agents
