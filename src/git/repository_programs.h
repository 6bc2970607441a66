// Git runs that start none of the programs a repository's configuration can name: hooks, filter
// drivers, the file-system monitor, text conversions, external diff and merge drivers, the pager, the
// editor, the ssh command, credential helpers, askpass and signing programs. Used for folders the user
// has not trusted, where git must still show and change the repository's data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::git {

// While one is alive, every git run that this thread starts has the repository's programs switched off.
// Scopes nest; `turn_off` switches them off for the rest of this scope once a command learns that one
// of its repositories is not trusted.
class RepositoryProgramsOff {
 public:
  explicit RepositoryProgramsOff(bool off = true);
  ~RepositoryProgramsOff();
  RepositoryProgramsOff(const RepositoryProgramsOff&) = delete;
  RepositoryProgramsOff& operator=(const RepositoryProgramsOff&) = delete;

  void turn_off();
  void allow();
  bool off() const;

 private:
  bool m_previous;
};

// Whether runs started on this thread now keep the repository's programs switched off.
bool repository_programs_off();

// The "-c" options that switch off every program named by a fixed setting. Command-line settings win
// over every configuration file, includes among them.
const std::vector<std::string>& programs_off_fixed_args();

// The `git config --get-regexp` pattern of the settings whose names hold a driver's name
// (filter.<name>.clean, diff.<name>.textconv, merge.<name>.driver, ...).
std::string_view named_program_pattern();

// The "-c" options that empty every setting listed in `names` (the NUL-separated output of
// `git config -z --name-only --get-regexp` with the pattern above); a filter is also made optional,
// so that its missing command is no error. An empty command runs nothing: a filter is skipped, a text
// conversion or external driver fails the run. Refused when a name could not be passed as "-c".
Result<std::vector<std::string>> programs_off_named_args(std::string_view names);

// Environment of such runs: no pager, editor or askpass program, set on top of the inherited environment.
const std::vector<std::pair<std::string, std::string>>& programs_off_env();

// Inherited variables that name a program for git to start; dropped from such runs.
const std::vector<std::string>& programs_off_dropped_env();

}  // namespace zolt::git
