#include "support/hostile_repo.h"

#include <algorithm>
#include <filesystem>

namespace zolt::test {

namespace {

// Hooks that the source-control commands can set off: staging, committing and moving references.
const std::vector<std::string> kHooks = {"pre-commit",  "prepare-commit-msg", "commit-msg",
                                         "post-commit", "post-index-change",  "reference-transaction"};

}  // namespace

HostileRepo::HostileRepo() {
  // The process filter answers no handshake, which fails any git run that uses it; only the tests
  // that mean to start it name it in the attributes (`use_process_filter`).
  m_repo.write(".gitattributes", "*.txt filter=evil diff=evil merge=evil\n");
  m_repo.write("tracked.txt", "one\n");
  m_repo.write("proc.proc", "p\n");
  m_repo.write("plain.md", "plain\n");
  m_repo.commit_all("first");
  m_repo.git({"branch", "other"});
  m_repo.write("tracked.txt", "two\n");
  m_repo.commit_all("second");
  m_repo.git({"checkout", "--quiet", "other"});
  m_repo.write("tracked.txt", "three\n");
  m_repo.commit_all("third");
  m_repo.git({"checkout", "--quiet", "main"});

  const std::string hooks = m_outer / "hooks";
  std::filesystem::create_directories(hooks);
  for (const auto& hook : kHooks) {
    std::filesystem::copy_file(script(hook), hooks + "/" + hook);
    // The repository's own hooks folder too, in case its hooks path is not honoured.
    std::filesystem::copy_file(script(hook), m_repo / (".git/hooks/" + hook));
  }
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"core.hooksPath", hooks},
      {"core.fsmonitor", script("fsmonitor")},
      {"filter.evil.clean", script("clean")},
      {"filter.evil.smudge", script("smudge")},
      {"filter.evil.required", "true"},
      {"filter.proc.process", script("process")},
      {"diff.evil.textconv", script("textconv")},
      {"diff.evil.command", script("diff-driver")},
      {"diff.external", script("external-diff")},
      {"merge.evil.driver", script("merge-driver")},
      {"core.pager", script("pager")},
      {"core.editor", script("editor")},
      {"sequence.editor", script("sequence-editor")},
      {"core.sshCommand", script("ssh")},
      {"core.askPass", script("askpass")},
      {"credential.helper", script("credential")},
      {"commit.gpgSign", "true"},
      {"gpg.program", script("gpg")},
      {"gpg.ssh.program", script("gpg-ssh")},
      {"log.showSignature", "true"},
  };
  for (const auto& [key, value] : settings) m_repo.git({"config", key, value});
  m_repo.write("tracked.txt", "four\n");
  m_repo.write("plain.md", "changed\n");
  m_repo.write("new.txt", "new\n");
}

std::string HostileRepo::script(const std::string& name) const {
  const std::string path = m_outer / ("programs/" + name);
  if (std::filesystem::exists(path)) return path;
  // A filter or a text conversion passes its input through, so the content stays as it was; the
  // others end at once (an ssh command that waited for its input would hold git).
  const bool passes = name == "clean" || name == "smudge" || name == "textconv";
  m_repo.write("../programs/" + name, "#!/bin/sh\necho ran >> '" + m_outer.path() + "/marker-" + name + "'\n" +
                                          (passes ? "exec cat\n" : "exit 0\n"));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

void HostileRepo::use_process_filter() const {
  m_repo.write(".git/info/attributes", "*.proc filter=proc\n");
}

std::vector<std::string> HostileRepo::markers() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(m_outer.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("marker-")) found.push_back(name.substr(7));
  }
  std::sort(found.begin(), found.end());
  return found;
}

void HostileRepo::clear() const {
  for (const auto& name : markers()) std::filesystem::remove(m_outer / ("marker-" + name));
}

}  // namespace zolt::test
