// The compiled-in catalogue of the seven agent programs, and where their programs are looked for.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_mode.h"

namespace zolt::agents {

// How a program takes a first message at an interactive start.
struct PromptStyle {
  enum class Kind { Positional, Flag, None };
  Kind kind = Kind::None;
  std::string option;  // only for Flag: the message goes as "{option}={message}"
};

// The option prefix of the effort setting and its value for each ReasoningEffort, in their order.
struct EffortSetting {
  std::string prefix;
  std::array<std::string, 5> values;
};

using ArgList = std::vector<std::string>;

struct AgentSpec {
  PromptStyle prompt_style;
  std::string id;
  std::string name;
  std::string vendor;
  ArgList executables;
  ArgList version_args;
  ArgList sign_in_files;  // relative to the home folder
  ArgList key_vars;
  std::string install_hint;
  std::optional<ArgList> resume_last_args;
  std::string noninteractive_example;
  std::optional<std::string> brief_flag;
  std::optional<std::string> name_flag;
  std::optional<std::string> model_flag;
  std::optional<std::array<ArgList, 4>> mode_args;  // indexed by AgentMode
  // Other ways of giving each mode with the same intent (who approves what, what may be written), tried
  // in order when the installed version's help does not take `mode_args`: agent programs drop and
  // rename option values between versions.
  std::array<std::vector<ArgList>, 4> mode_alternatives;
  std::optional<std::string> plan_note;
  std::optional<EffortSetting> effort;
  std::optional<std::string> session_id_flag;
  std::optional<std::string> resume_by_id_flag;  // an option when it begins with "-", else a subcommand
  std::optional<std::string> fork_flag;
  std::optional<std::string> settings_flag;
  // A text the version line holds; "" takes any line (a program that prints a bare version number).
  std::optional<std::string> version_marker;
  std::optional<std::vector<ArgList>> help_probes;
  // Options a launch adds only when the installed version's help lists them. The first trusts the
  // launch folder for that session: an agent worktree of a workspace the user trusted here, which the
  // program's own list of trusted folders does not name. The second runs the program without a shared
  // background server, which configuration overrides on its command line need (without it the
  // program says at every start that it had to).
  std::optional<std::string> session_trust_flag;
  std::optional<std::string> embedded_flag;

  // The arguments of `mode`, or nothing when the agent has no permission modes.
  const ArgList* mode_arg_list(AgentMode mode) const { return mode_args ? &(*mode_args)[index_of(mode)] : nullptr; }
  // prefix + value of `effort`, or nothing when the agent has no effort setting.
  std::optional<std::string> effort_arg(ReasoningEffort level) const {
    if (!effort) return std::nullopt;
    return effort->prefix + effort->values[index_of(level)];
  }
};

// The arguments that select `mode` (none for an agent without modes) and, for the plan mode, the note
// that goes with them for an agent whose plan mode has no permission option of its own.
struct ModeSelection {
  ArgList args;
  std::optional<std::string> note;
};
ModeSelection mode_args(const AgentSpec& spec, AgentMode mode);

// The seven records, in catalogue order (also the order of detection results).
const std::vector<AgentSpec>& agent_catalogue();

// The record whose id equals `id` exactly, or nothing.
const AgentSpec* agent_spec(std::string_view id);

// The folders agent programs are looked for in, built from the environment on each call: the absolute
// PATH entries, then the home folder's usual user program folders, then those of APPDATA and
// LOCALAPPDATA when set. Empty and relative PATH entries are left out so that detection never runs a
// program planted in whatever the current folder is.
std::vector<std::string> agent_search_dirs();

// The first folder/name, in folder order, that is a regular file (symbolic links followed). The
// execute permission is not tested: a file that cannot run is reported when it is started. Relative
// folders are skipped; an absolute name is taken as it is.
std::optional<std::string> find_program(std::string_view name, const std::vector<std::string>& dirs);

}  // namespace zolt::agents
