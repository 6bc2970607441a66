/*
 * Builds the workspace label and the lossy UTF-8 root texts in one pass, in root order.
 */
#include "workspace/workspace_name.h"

#include "base/unicode.h"
#include "workspace/file_names.h"

namespace zolt::workspace {

WorkspaceName workspace_name(const std::vector<std::string>& roots) {
  WorkspaceName out;
  for (const auto& root : roots) {
    out.root_texts.push_back(base::lossy_utf8(root));
    const std::string_view last = last_component(root);
    // A root ending in no usable component contributes its whole path instead.
    const std::string part = base::lossy_utf8(last.empty() || last == "." || last == ".." ? std::string_view(root) : last);
    if (!out.name.empty()) out.name += " + ";
    out.name += part;
  }
  return out;
}

}  // namespace zolt::workspace
