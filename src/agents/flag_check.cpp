/*
 * Compares the options the catalogue wants to pass with those the installed program lists in its
 * help. check_agent_flags runs the help probes, strips terminal escapes, parses each output into
 * an options table and hands the tables to the mode, effort, flag and resume checks, which add
 * their findings to one FlagCheck. If a probe or its parsing fails, the result carries just the
 * source and the error, so launches fall back on the catalogue. The first probe must be the
 * program's main help, because plain flags are looked up there. Later, installed_mode_args picks
 * the arguments for a launch from the result.
 */
#include "agents/flag_check.h"
#include "base/join.h"

#include <algorithm>

#include <fmt/format.h>

#include "agents/detail/text.h"

namespace zolt::agents {

namespace {

using base::join;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Counted in bytes, so a leading tab counts as 1.
std::size_t indentation(std::string_view line) { return line.size() - detail::trim_start(line).size(); }

FlagCheck failed(std::string source, std::string error) {
  FlagCheck check;
  check.source = std::move(source);
  check.error = std::move(error);
  return check;
}

// The reason the first of `args` that the help refuses is unavailable, or nothing when all pass.
std::optional<std::string> refusal(const ArgList& args, const std::vector<HelpText>& helps) {
  for (const auto& arg : args) {
    auto verdict = check_option_arg(arg, helps);
    if (verdict.kind == OptionVerdict::Kind::Unavailable) return std::move(verdict.reason);
  }
  return std::nullopt;
}

// Two modes the catalogue starts differently must not end up started alike because one fell back to an
// alternative (Codex 0.177 dropped "untrusted", so "Accept edits" falls back to what "Full auto" passes):
// the later of the two takes the first alternative that the help passes and no earlier mode uses. Modes
// the catalogue itself starts alike (Codex's "Plan only" is "Ask before acting" with a note) stay so.
void keep_modes_apart(const AgentSpec& spec, const std::vector<HelpText>& helps, FlagCheck& check) {
  // Holds the arguments in effect for the modes handled so far, indexed by mode, so kAllModes must
  // run in index order. The pointers reach into `spec` or `check.mode_args`, so adding an entry
  // there must not move the lists already stored.
  std::vector<const ArgList*> chosen;
  for (const auto mode : kAllModes) {
    const std::string name(mode_name(mode));
    const ArgList& own = (*spec.mode_args)[index_of(mode)];
    const auto picked = check.mode_args.find(name);
    const ArgList* args = picked != check.mode_args.end() ? &picked->second : &own;
    bool clash = false;
    for (const auto earlier : kAllModes) {
      if (index_of(earlier) >= index_of(mode)) break;
      // Say the catalogue has [x] for an earlier mode and [y] for this one. If the earlier mode
      // fell back to [y], the lists are now equal though the catalogue's differ, so this mode must
      // look for another, even though its own arguments pass.
      if (*chosen[index_of(earlier)] == *args && (*spec.mode_args)[index_of(earlier)] != own) clash = true;
    }
    if (clash && !check.modes_unavailable.contains(name)) {
      for (const auto& alternative : spec.mode_alternatives[index_of(mode)]) {
        const bool used = std::any_of(chosen.begin(), chosen.end(), [&](const ArgList* c) { return *c == alternative; });
        if (used || refusal(alternative, helps)) continue;
        // The mode may already have a fallback from check_modes, which this replaces. `args`
        // follows the new list so that later modes are compared with it; if no alternative
        // qualifies, the mode keeps what it had.
        args = &check.mode_args.insert_or_assign(name, alternative).first->second;
        break;
      }
    }
    chosen.push_back(args);
  }
}

// A mode is unavailable only when neither its catalogue arguments nor any alternative pass; the reason
// is the one its catalogue arguments got.
void check_modes(const AgentSpec& spec, const std::vector<HelpText>& helps, FlagCheck& check) {
  if (!spec.mode_args) return;
  for (const auto mode : kAllModes) {
    auto reason = refusal((*spec.mode_args)[index_of(mode)], helps);
    if (!reason) continue;
    bool replaced = false;
    for (const auto& alternative : spec.mode_alternatives[index_of(mode)]) {
      if (refusal(alternative, helps)) continue;
      // An entry is made just for modes that need a replacement; a mode without one uses the
      // catalogue's list.
      check.mode_args.emplace(mode_name(mode), alternative);
      replaced = true;
      break;
    }
    if (!replaced) check.modes_unavailable.emplace(mode_name(mode), std::move(*reason));
  }
  // Runs after the loop because it reads the fallbacks and unavailable modes of the whole set.
  keep_modes_apart(spec, helps, check);
}

void check_efforts(const AgentSpec& spec, const std::vector<HelpText>& helps, FlagCheck& check) {
  if (!spec.effort) return;
  // Stays true while the help gives no verdict on any effort; a single verdict other than
  // Unchecked clears it.
  check.efforts_unchecked = true;
  for (const auto effort : kAllEfforts) {
    auto verdict = check_option_arg(*spec.effort_arg(effort), helps);
    if (verdict.kind == OptionVerdict::Kind::Unchecked) continue;
    check.efforts_unchecked = false;
    if (verdict.kind == OptionVerdict::Kind::Unavailable) {
      check.efforts_unavailable.emplace(effort_name(effort), std::move(verdict.reason));
    }
  }
}

void check_flags(const AgentSpec& spec, const std::vector<HelpText>& helps, FlagCheck& check) {
  // Needs at least one help text, which check_agent_flags ensures by returning early when there
  // are none.
  const std::vector<HelpText> main_help(helps.begin(), helps.begin() + 1);
  for (const auto* flag : {&spec.model_flag, &spec.brief_flag, &spec.name_flag, &spec.session_id_flag,
                           &spec.resume_by_id_flag, &spec.fork_flag, &spec.settings_flag, &spec.session_trust_flag,
                           &spec.embedded_flag}) {
    if (!*flag) continue;
    const std::string& text = **flag;
    // A leading dash marks an option to look up in the main help; other text is taken as a
    // subcommand. An Unchecked verdict does not count as missing.
    if (!text.empty() && text.front() == '-') {
      if (check_option_arg(text, main_help).kind == OptionVerdict::Kind::Unavailable) check.missing.push_back(text);
    } else if (subcommand_helps(helps, text).empty()) {
      // A subcommand counts as supported only when its own help probe was run and accepted.
      check.missing.push_back(text);
    }
  }
}

void check_resume_last(const AgentSpec& spec, const std::vector<HelpText>& helps, FlagCheck& check) {
  if (!spec.resume_last_args) return;
  const ArgList& args = *spec.resume_last_args;
  std::vector<HelpText> chosen;
  // Options are checked where they are used: for ["resume", "--last"], "--last" is looked up in
  // the help of "resume", while a list that starts with a dash uses the main help.
  if (args.empty() || args.front().starts_with("-")) {
    chosen.assign(helps.begin(), helps.begin() + 1);
  } else {
    chosen = subcommand_helps(helps, args.front());
  }
  for (const auto& arg : args) {
    if (!arg.starts_with("--") || arg.size() <= 1) continue;
    if (chosen.empty() || check_option_arg(arg, chosen).kind == OptionVerdict::Kind::Unavailable) {
      // The whole list is recorded as one string, here "resume --last", because probe_agent
      // searches for that form. One refused option is enough, so the search stops.
      check.missing.push_back(join(args, " "));
      return;
    }
  }
}

}  // namespace

// A fallback is returned as a pointer into `check`, which must outlive its use. Passing a plain
// FlagCheck would create a temporary optional and leave the pointer dangling.
const ArgList* installed_mode_args(const AgentSpec& spec, const std::optional<FlagCheck>& check, AgentMode mode) {
  if (check) {
    const auto found = check->mode_args.find(std::string(mode_name(mode)));
    if (found != check->mode_args.end()) return &found->second;
  }
  return spec.mode_arg_list(mode);
}

std::string strip_terminal_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      // Drop "[" and everything up to and including the final byte (0x40 to 0x7E).
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      // Leaves `i` on the final byte, which the loop's own step then skips: ESC "[1mUsage" becomes
      // "Usage". A sequence cut off by the end of the text is dropped whole.
      i = j;
    }
  }
  return out;
}

OptionsTable read_help_options(std::string_view text) {
  OptionsTable table;
  std::vector<std::string> names;
  std::string description;
  for (auto line : detail::split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = detail::trim(line);
    const std::size_t indent = indentation(line);
    if (trimmed.empty()) {
      // A blank line does not close the entry, so a description may continue after it.
      description += '\n';
      continue;
    }
    // Lines that start with a dash but are indented by 8 or more are taken as description text,
    // not as new options.
    const bool option_line = trimmed.size() > 1 && trimmed[0] == '-' && (trimmed[1] == '-' || is_ascii_alnum(trimmed[1])) &&
                             indent < 8;
    if (option_line) {
      parse_help_options(table, names, description);
      // Two spaces separate the names from the description: "-m, --model <M>  Model to use" splits
      // after "<M>". Without such a gap the whole line is names and the description comes from the
      // lines below.
      const std::size_t gap = trimmed.find("  ");
      const std::string_view column = trimmed.substr(0, gap);
      names = split_option_names(column);
      if (gap != std::string_view::npos) description.append(trimmed.substr(gap));
      description += '\n';
    } else if (indent == 0) {
      // An unindented line, such as a section heading, ends the current entry and is not added to
      // it.
      parse_help_options(table, names, description);
    } else if (!names.empty()) {
      description.append(trimmed);
      description += '\n';
    }
  }
  // The last entry has no following option or heading to close it.
  parse_help_options(table, names, description);
  return table;
}

FlagCheck check_agent_flags(const AgentSpec& spec, const std::string& program_path,
                            const std::optional<std::string>& version, const ProbeLimits& limits) {
  // This name is used for the messages; the probes run `program_path`.
  const std::string program = spec.executables.empty() ? spec.id : spec.executables.front();
  std::vector<std::string> commands;
  const std::vector<ArgList> probes = spec.help_probes.value_or(std::vector<ArgList>{});
  for (const auto& probe : probes) commands.push_back(fmt::format("{} {}", program, join(probe, " ")));
  std::vector<std::string> enclosed;
  for (const auto& command : commands) enclosed.push_back(fmt::format("`{}`", command));
  const std::string source =
      fmt::format("{} of {}", join(enclosed, " and "), version ? *version : std::string("an unknown version"));

  if (!version) return failed(source, "not checked: the version could not be read");
  // The marker ties the version line to the expected agent, since another program may have the
  // same file name.
  if (!spec.version_marker || version->find(*spec.version_marker) == std::string::npos) {
    return failed(source, fmt::format("not checked: {} is not a version line ZOLT recognises as {}'s",
                                      detail::quoted(*version), spec.name));
  }

  std::vector<HelpText> helps;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    auto output = run_probe(program_path, probes[i], limits);
    // One failed probe ends the whole check, because options listed in the absent help would
    // otherwise look unsupported.
    if (!output) return failed(source, fmt::format("not checked: `{}` failed ({})", commands[i], output.error()));
    OptionsTable table = read_help_options(strip_terminal_escapes(output->out));
    // The "--help" option serves as the sign that the output was parsed as a help text; without
    // it, every option would seem to be missing.
    if (!table.contains("--help")) {
      return failed(source, fmt::format("not checked: the output of `{}` could not be read as a help text", commands[i]));
    }
    helps.push_back(HelpText{commands[i], std::move(table)});
  }

  FlagCheck check;
  check.source = source;
  // With no help probes there is nothing to compare, so the result has neither an error nor any
  // refusals.
  if (helps.empty()) return check;
  check_modes(spec, helps, check);
  check_efforts(spec, helps, check);
  check_flags(spec, helps, check);
  check_resume_last(spec, helps, check);
  return check;
}

}  // namespace zolt::agents
