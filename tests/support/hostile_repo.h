// HostileRepo: a real repository whose configuration and attributes name every kind of program git
// can start on its own (hooks, filters, a file-system monitor, a text conversion, external diff and
// merge drivers, an editor, an ssh command, a credential helper, askpass, a signing program). Each is
// a script that leaves "marker-{name}" in a folder beside the repository, so a test sees what ran.
#pragma once

#include <string>
#include <vector>

#include "support/git_repo.h"
#include "support/temp_dir.h"

namespace zolt::test {

class HostileRepo {
 public:
  // Two commits on "main" and one on "other", all three changing "tracked.txt", then the configuration;
  // "tracked.txt" and "plain.md" are left modified and "new.txt" untracked.
  HostileRepo();

  const GitRepo& repo() const { return m_repo; }
  const std::string& path() const { return m_repo.path(); }
  std::string operator/(const std::string& relative) const { return m_repo / relative; }

  // The script of one program name, made when missing.
  std::string program(const std::string& name) const { return script(name); }

  // Names the process filter (which fails every run that uses it) for "*.proc" files.
  void use_process_filter() const;

  // The names of the programs that ran, sorted ("clean", "pre-commit", ...); `clear` forgets them.
  std::vector<std::string> markers() const;
  void clear() const;

 private:
  std::string script(const std::string& name) const;

  TempDir m_outer;
  GitRepo m_repo{m_outer / "repo"};
};

}  // namespace zolt::test
