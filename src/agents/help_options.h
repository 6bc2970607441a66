// Reading an agent program's help text: option names, the values each option accepts, and the
// judgement of one command-line argument against the help texts of an installed version.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::agents {

// Long option name to its value list; nothing when the help lists the option without recognisable values.
using OptionsTable = std::map<std::string, std::optional<std::vector<std::string>>>;

// One accepted help command: its command text ("codex resume --help") and what it lists.
struct HelpText {
  std::string command;
  OptionsTable options;
};

struct OptionVerdict {
  enum class Kind { Supported, Unchecked, Unavailable };
  Kind kind = Kind::Supported;
  std::string reason;  // only for Unavailable
};

// Records every pending name with the values read from `description`, then empties both.
void parse_help_options(OptionsTable& table, std::vector<std::string>& names, std::string& description);

// The "--long" names of an option line's names column, in order ("-m, --model <MODEL>" gives "--model").
std::vector<std::string> split_option_names(std::string_view column);

// Judges "name" or "name=value" against every help text: each must list the name, and each that gives
// values must allow the value.
OptionVerdict check_option_arg(std::string_view arg, const std::vector<HelpText>& helps);

// The help texts whose command's second word is `word`.
std::vector<HelpText> subcommand_helps(const std::vector<HelpText>& helps, std::string_view word);

// An ASCII letter followed by ASCII letters, digits, "-" or "_".
bool is_option_value_name(std::string_view text);

}  // namespace zolt::agents
