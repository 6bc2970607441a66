// GitRepo: a real git repository in a temporary folder, made with a clean git configuration.
#pragma once

#include <string>
#include <vector>

#include "base/process.h"
#include "support/temp_dir.h"

namespace zolt::test {

// Makes every git started by this test process ignore the machine's and the user's configuration:
// no system file, an empty global file, HOME and the trash inside a fresh folder. Call before the
// first git run (the GitRepo constructor does).
void use_clean_git_environment();

class GitRepo {
 public:
  // `git init` in a fresh temporary folder, on the branch "main", with a user name and e-mail.
  GitRepo();
  // The same in `path` (made when missing), for repositories inside other test folders.
  explicit GitRepo(std::string path);

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
  // Writes a file (making its folders) and returns its full path.
  std::string write(const std::string& relative, const std::string& content) const;
  // Runs git in the repository; a failure fails the test. Answers standard output.
  std::string git(const std::vector<std::string>& args) const;
  // Runs git in the repository and answers the whole run, failed or not.
  base::CapturedRun run(const std::vector<std::string>& args) const;
  // Stages everything and commits it; answers the new HEAD.
  std::string commit_all(const std::string& message) const;

 private:
  void init();

  TempDir m_dir;
  std::string m_path;
};

}  // namespace zolt::test
