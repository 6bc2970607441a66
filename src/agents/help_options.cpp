/*
 * Turns the option entries of a help text into a table and judges single command-line arguments
 * against such tables. split_option_names finds the long names, and parse_help_options stores them
 * with the values that read_values finds by trying four notations in a fixed order.
 * check_option_arg then looks an argument up in the tables of several HelpText records, which
 * subcommand_helps can first narrow to one subcommand. No state is kept between calls; the caller
 * owns the table and the pending buffers.
 */
#include "agents/help_options.h"
#include "base/join.h"

#include <algorithm>

#include <fmt/format.h>

#include "agents/detail/text.h"

namespace zolt::agents {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Joining the words with single spaces lets a marker such as "[possible values:" be found even
// when the help text wraps in the middle of it.
std::string collapse(std::string_view text) {
  std::string out;
  for (const auto word : detail::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out.append(word);
  }
  return out;
}

// The text after the first `opening` up to the next `closing` (or the end).
std::optional<std::string_view> enclosed(std::string_view text, std::string_view opening, char closing) {
  const std::size_t at = text.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + opening.size());
  // Without a `closing`, find gives npos and substr keeps the whole rest.
  return rest.substr(0, rest.find(closing));
}

// commander.js style: (choices: "a", "b", default: "a").
std::vector<std::string> choices_values(std::string_view collapsed) {
  std::vector<std::string> values;
  auto inside = enclosed(collapsed, "(choices:", ')');
  if (!inside) return values;
  // The default is quoted too, so it is cut off before the split; otherwise it would count as one
  // more choice.
  std::string_view part = inside->substr(0, inside->find("default:"));
  const auto pieces = detail::split(part, '"');
  // Splitting at the quotes leaves the quoted texts at odd indexes: for "a", "b" the pieces 1 and
  // 3 are a and b.
  for (std::size_t i = 1; i < pieces.size(); i += 2) values.emplace_back(pieces[i]);
  return values;
}

// clap style: [possible values: a, b].
std::optional<std::vector<std::string>> bracketed_values(std::string_view collapsed) {
  auto inside = enclosed(collapsed, "[possible values:", ']');
  // Missing brackets give nothing, while brackets without a value give an empty list, which still
  // ends the search in read_values.
  if (!inside) return std::nullopt;
  std::vector<std::string> values;
  for (const auto piece : detail::split(*inside, ',')) {
    const auto trimmed = detail::trim(piece);
    if (!trimmed.empty()) values.emplace_back(trimmed);
  }
  return values;
}

// clap's long help: a "Possible values:" section of "- value: description" lines.
std::vector<std::string> bullet_values(std::string_view description) {
  std::vector<std::string> values;
  if (description.find("Possible values:") == std::string_view::npos) return values;
  for (const auto line : detail::split(description, '\n')) {
    const auto trimmed = detail::trim(line);
    if (!trimmed.starts_with("- ")) continue;
    const auto rest = trimmed.substr(2);
    // Only the first colon counts, so "- auto: one of: a, b" gives auto. A bullet without a colon
    // is skipped.
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    const auto value = detail::trim(rest.substr(0, colon));
    if (is_option_value_name(value)) values.emplace_back(value);
  }
  return values;
}

// A plain parenthesised list of at least two value names: (low, medium, high).
std::optional<std::vector<std::string>> parenthesised_values(std::string_view collapsed) {
  // Groups are tried from left to right. In "(optional) level (low, high)" the first has a single
  // piece and fails, so the search resumes at its closing parenthesis and finds low and high.
  std::size_t from = 0;
  while (true) {
    const std::size_t open = collapsed.find('(', from);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = collapsed.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const auto pieces = detail::split(collapsed.substr(open + 1, close - open - 1), ',');
    bool all_names = pieces.size() >= 2;
    std::vector<std::string> values;
    for (const auto piece : pieces) {
      const auto trimmed = detail::trim(piece);
      if (!is_option_value_name(trimmed)) {
        all_names = false;
        break;
      }
      values.emplace_back(trimmed);
    }
    if (all_names) return values;
    from = close;
  }
}

// Marked notations go first, because a pair of words in ordinary prose also fits the bare
// parentheses and could hide a marked list.
std::optional<std::vector<std::string>> read_values(std::string_view description) {
  const std::string collapsed = collapse(description);
  auto values = choices_values(collapsed);
  if (!values.empty()) return values;
  if (auto bracketed = bracketed_values(collapsed)) return bracketed;
  // Takes the uncollapsed text, since the line ends separate the bullets.
  values = bullet_values(description);
  if (!values.empty()) return values;
  return parenthesised_values(collapsed);
}

std::string_view second_word(std::string_view command) {
  const auto words = detail::split_white_space(command);
  return words.size() >= 2 ? words[1] : std::string_view{};
}

using base::join;

}  // namespace

bool is_option_value_name(std::string_view text) {
  if (text.empty() || !is_ascii_letter(text.front())) return false;
  for (const char c : text.substr(1)) {
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// Pending names share one description, so aliases get equal values, and a name already in the
// table has its entry replaced. With no name pending the description is dropped.
void parse_help_options(OptionsTable& table, std::vector<std::string>& names, std::string& description) {
  if (!names.empty()) {
    const auto values = read_values(description);
    for (const auto& name : names) table[name] = values;
  }
  names.clear();
  description.clear();
}

std::vector<std::string> split_option_names(std::string_view column) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is closed as well.
  for (std::size_t i = 0; i <= column.size(); ++i) {
    if (i < column.size() && column[i] != ',' && column[i] != ' ') continue;
    const auto piece = column.substr(start, i - start);
    // The size test drops a bare "--".
    if (piece.size() > 2 && piece.starts_with("--")) names.emplace_back(piece);
    start = i + 1;
  }
  return names;
}

// Splits at the first '=', so "--set=a=b" has the value "a=b". The first help text that rejects
// decides; Unchecked results only when none rejects and at least one lists the option without
// values. With no help texts the answer is Supported.
OptionVerdict check_option_arg(std::string_view arg, const std::vector<HelpText>& helps) {
  const std::size_t equals = arg.find('=');
  const std::string name(arg.substr(0, equals));
  const bool has_value = equals != std::string_view::npos;
  const std::string_view value = has_value ? arg.substr(equals + 1) : std::string_view{};
  bool unchecked = false;
  for (const auto& help : helps) {
    const auto entry = help.options.find(name);
    if (entry == help.options.end()) {
      return {OptionVerdict::Kind::Unavailable, fmt::format("`{}` does not list {}", help.command, name)};
    }
    if (!has_value) continue;
    if (!entry->second) {
      unchecked = true;
      continue;
    }
    const auto& allowed = *entry->second;
    if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) continue;
    return {OptionVerdict::Kind::Unavailable, fmt::format("`{}` does not list {} for {} (it lists {})", help.command,
                                                          value, name, join(allowed, ", "))};
  }
  return {unchecked ? OptionVerdict::Kind::Unchecked : OptionVerdict::Kind::Supported, {}};
}

// Copies the matches in their order; no match gives an empty vector.
std::vector<HelpText> subcommand_helps(const std::vector<HelpText>& helps, std::string_view word) {
  std::vector<HelpText> chosen;
  for (const auto& help : helps) {
    if (second_word(help.command) == word) chosen.push_back(help);
  }
  return chosen;
}

}  // namespace zolt::agents
