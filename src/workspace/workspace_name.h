// The display name of a workspace: the last component of each root joined with " + ".
#pragma once

#include <string>
#include <vector>

namespace zolt::workspace {

struct WorkspaceName {
  std::vector<std::string> root_texts;
  std::string name;
};

WorkspaceName workspace_name(const std::vector<std::string>& roots);

}  // namespace zolt::workspace
