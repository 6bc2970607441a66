// AgentDetection and FlagCheck: what the detection found for one agent program. Plain data, so the
// application state can keep the last detection without depending on the code that makes it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zolt::agents {

// Which catalogue options the help texts of the installed version do not support.
struct FlagCheck {
  std::string source;                  // which help commands of which version the result rests on
  std::optional<std::string> error;    // why the help texts were not read
  std::map<std::string, std::string> modes_unavailable;    // mode name to reason (byte order of names)
  std::map<std::string, std::string> efforts_unavailable;  // effort name to reason
  bool efforts_unchecked = false;      // the effort option is listed, but none of its values could be checked
  std::vector<std::string> missing;    // catalogue options the help texts do not support
  // For a mode whose catalogue arguments the help refuses but one of its alternatives passes: the
  // arguments a launch gives that mode (mode name to arguments).
  std::map<std::string, std::vector<std::string>> mode_args;

  bool operator==(const FlagCheck&) const = default;
};

enum class AuthState { Found, NotFound, Unknown };

struct AgentDetection {
  std::string id;
  std::string name;
  std::string vendor;
  std::optional<std::string> path;
  std::optional<std::string> version;
  std::optional<std::string> version_error;
  AuthState auth = AuthState::Unknown;
  std::optional<std::string> auth_detail;
  bool resume_supported = false;
  std::optional<std::string> noninteractive;
  std::string install_hint;
  bool accepts_prompt = false;
  bool accepts_brief_flag = false;
  bool accepts_model = false;
  std::optional<std::map<std::string, std::vector<std::string>>> mode_args;    // mode name to arguments
  std::optional<std::string> plan_note;
  std::optional<std::map<std::string, std::vector<std::string>>> effort_args;  // effort name to its argument
  bool resume_by_id = false;
  bool names_conversations = false;
  bool can_fork = false;
  std::optional<FlagCheck> flag_check;

  bool operator==(const AgentDetection&) const = default;
};

}  // namespace zolt::agents
