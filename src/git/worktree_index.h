// A temporary git index of one worktree folder: holds the folder's current files without touching the
// worktree's own index; the file is deleted when the object goes away, whatever happened.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace zolt::git {

class TemporaryIndex {
 public:
  explicit TemporaryIndex(const std::string& folder);
  ~TemporaryIndex();
  TemporaryIndex(const TemporaryIndex&) = delete;
  TemporaryIndex& operator=(const TemporaryIndex&) = delete;

  // HEAD's tree, then every change of the folder (edits, deletions, new files not ignored).
  Result<void> fill();
  // Runs git in the folder with this index; its standard output, or git's error.
  Result<std::string> output(const std::vector<std::string>& args);
  const std::string& path() const { return m_path; }

 private:
  Result<void> add_all();

  std::string m_folder;
  std::string m_path;
};

}  // namespace zolt::git
