#include "workspace/entry_listing.h"

#include <dirent.h>
#include <fcntl.h>

#include <map>

#include "base/unicode.h"
#include "workspace/confined_path.h"
#include "workspace/dir_listing.h"
#include "workspace/path_confinement.h"

namespace zolt::workspace {

namespace {

struct Wanted {
  std::string name;
  std::size_t index = 0;
};

}  // namespace

Result<Json> list_entries(const std::vector<std::string>& roots, const std::vector<std::string>& paths) {
  if (paths.size() > kEntryListingMaxPaths) {
    return std::unexpected(AppError::invalid_input("at most " + std::to_string(kEntryListingMaxPaths) +
                                                   " entries can be described at once"));
  }
  // Checked all first: the request fails as a whole before any folder is read.
  std::map<std::string, std::vector<Wanted>> by_folder;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string normalized = TRY(normalize_path(paths[i]));
    if (normalized == "/") return std::unexpected(AppError::invalid_input("not an entry of a folder: " + paths[i]));
    TRY(refuse_ambiguous_names(normalized, paths[i]));
    const std::size_t slash = normalized.rfind('/');
    by_folder[slash == 0 ? "/" : normalized.substr(0, slash)].push_back({normalized.substr(slash + 1), i});
  }
  Json out = Json::array();
  for (std::size_t i = 0; i < paths.size(); ++i) out.push_back(nullptr);
  for (const auto& [folder, wanted] : by_folder) {
    auto opened = open_in_workspace(roots, folder, O_RDONLY | O_DIRECTORY);
    if (!opened) {
      // A folder that is gone holds none of its entries any more.
      if (opened.error().kind() == ErrorKind::NotFound) continue;
      // A refusal names the path as it was received, not the folder made from it.
      if (opened.error().kind() == ErrorKind::OutsideWorkspace) {
        return std::unexpected(AppError::outside_workspace(paths[wanted.front().index]));
      }
      return std::unexpected(std::move(opened).error());
    }
    const std::string shown = base::lossy_utf8(opened->where.path);
    for (const auto& entry : wanted) {
      auto info = describe_entry(opened->fd.get(), entry.name.c_str(), DT_UNKNOWN, shown);
      if (info) out[entry.index] = dir_entry_json(*info);
    }
  }
  return out;
}

}  // namespace zolt::workspace
