#include "git/repository_programs.h"

#include <fmt/format.h>

namespace zolt::git {

namespace {

thread_local bool t_programs_off = false;

}  // namespace

RepositoryProgramsOff::RepositoryProgramsOff(bool off) : m_previous(t_programs_off) {
  if (off) t_programs_off = true;
}

RepositoryProgramsOff::~RepositoryProgramsOff() { t_programs_off = m_previous; }

void RepositoryProgramsOff::turn_off() { t_programs_off = true; }

// Lifts only what this scope switched off: an enclosing scope that switched programs off still holds.
void RepositoryProgramsOff::allow() { t_programs_off = m_previous; }

bool RepositoryProgramsOff::off() const { return t_programs_off; }

bool repository_programs_off() { return t_programs_off; }

const std::vector<std::string>& programs_off_fixed_args() {
  static const std::vector<std::string> args = [] {
    // An empty command or program setting runs nothing; a boolean switches its use off.
    const std::vector<std::string> settings = {
        // No hook is ever found under a path that is no directory.
        "core.hooksPath=/dev/null",
        "core.fsmonitor=false",
        // git never starts "cat" as a pager, and ":" as an editor means none.
        "core.pager=cat",
        "core.editor=:",
        "sequence.editor=:",
        "core.askPass=",
        "core.sshCommand=",
        "core.alternateRefsCommand=",
        // No transport at all, so no ssh, proxy, credential helper or remote helper either.
        "protocol.allow=never",
        "credential.helper=",
        "diff.external=",
        "commit.gpgSign=false",
        "tag.gpgSign=false",
        "log.showSignature=false",
        "gpg.program=",
        "gpg.openpgp.program=",
        "gpg.x509.program=",
        "gpg.ssh.program=",
        "gpg.ssh.defaultKeyCommand=",
        // A submodule's git reads the submodule's own configuration, whose drivers are not emptied here.
        "submodule.recurse=false",
        "diff.ignoreSubmodules=all",
        "status.submoduleSummary=false",
        "gc.auto=0",
        "maintenance.auto=false",
    };
    std::vector<std::string> out;
    for (const auto& setting : settings) {
      out.emplace_back("-c");
      out.push_back(setting);
    }
    return out;
  }();
  return args;
}

std::string_view named_program_pattern() {
  return R"(^(filter|diff|merge)\..+\.(clean|smudge|process|required|textconv|command|driver)$)";
}

Result<std::vector<std::string>> programs_off_named_args(std::string_view names) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find('\0', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    // "-c" splits at the first "=", so such a name would set some other setting and leave this one.
    if (name.find('=') != std::string_view::npos) {
      return std::unexpected(AppError::git(
          fmt::format("this repository's configuration names a program under a setting that cannot be switched off "
                      "({}); trust this folder or remove that setting to use source control",
                      name)));
    }
    args.emplace_back("-c");
    args.push_back(name.ends_with(".required") ? fmt::format("{}=false", name) : fmt::format("{}=", name));
  }
  return args;
}

const std::vector<std::pair<std::string, std::string>>& programs_off_env() {
  static const std::vector<std::pair<std::string, std::string>> env = {
      {"GIT_PAGER", "cat"}, {"PAGER", "cat"}, {"GIT_EDITOR", ":"}, {"GIT_SEQUENCE_EDITOR", ":"},
      {"GIT_ASKPASS", ""},  {"SSH_ASKPASS", ""},
  };
  return env;
}

const std::vector<std::string>& programs_off_dropped_env() {
  static const std::vector<std::string> names = {"GIT_EXTERNAL_DIFF", "GIT_SSH", "GIT_SSH_COMMAND",
                                                 "GIT_PROXY_COMMAND"};
  return names;
}

}  // namespace zolt::git
