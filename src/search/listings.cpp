#include "search/listings.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "search/workspace_walker.h"

namespace zolt::search {

namespace {

constexpr std::array<std::string_view, 5> kSkippedListingNames = {"venv", "target", "__pycache__", "node_modules",
                                                                   "bower_components"};

// Walks each root in order with `walker_for`, collecting entries of `wanted` type up to `limit`.
Result<PathListing> collect(std::vector<WorkspaceWalker>& walkers, EntryType wanted, std::uint64_t limit) {
  PathListing listing;
  for (const auto& walker : walkers) {
    walker.run_in_order(walk_thread_count(), [&](const WalkEntry& entry) {
      if (entry.type != wanted || entry.depth == 0) return WalkState::Continue;
      if (listing.paths.size() >= limit) {
        listing.truncated = true;
        return WalkState::Quit;
      }
      listing.paths.push_back(base::lossy_utf8(entry.path));
      return WalkState::Continue;
    });
    if (listing.truncated) break;
  }
  return listing;
}

}  // namespace

bool skip_listing_dir(std::string_view name, std::size_t depth) {
  if (depth == 0 || name.empty()) return true;
  if (name.starts_with('.')) return false;
  return std::find(kSkippedListingNames.begin(), kSkippedListingNames.end(), name) == kSkippedListingNames.end();
}

Result<PathListing> list_workspace_folders(const std::vector<std::string>& roots, std::size_t limit) {
  std::vector<WorkspaceWalker> walkers;
  for (const auto& root : roots) {
    auto walker = TRY(WorkspaceWalker::create(root, {}, {}));
    walker.set_max_depth(kFolderListDepth);
    walker.set_entry_filter(&skip_listing_dir);
    walkers.push_back(std::move(walker));
  }
  return collect(walkers, EntryType::Dir, limit);
}

Result<PathListing> list_workspace_files(const std::vector<std::string>& roots, std::uint64_t limit) {
  auto walkers = TRY(workspace_walkers(roots, {}, {}));
  return collect(walkers, EntryType::File, limit);
}

std::uint64_t effective_file_limit(std::optional<std::uint64_t> requested) {
  if (!requested) return kFileListDefaultLimit;
  return std::clamp<std::uint64_t>(*requested, 1, kFileListMaxLimit);
}

Json folder_listing_json(const PathListing& listing) {
  return Json{{"folders", listing.paths}, {"truncated", listing.truncated}};
}

Json file_listing_json(const PathListing& listing) {
  return Json{{"files", listing.paths}, {"truncated", listing.truncated}};
}

base::JsonText file_listing_json_text(const PathListing& listing) {
  base::JsonText out;
  std::size_t guess = 40;
  for (const auto& path : listing.paths) guess += path.size() + 3;
  out.text.reserve(guess);
  out.text += "{\"files\":[";
  for (std::size_t i = 0; i < listing.paths.size(); ++i) {
    if (i) out.text += ',';
    base::append_json_string(out.text, listing.paths[i]);
  }
  out.text += listing.truncated ? "],\"truncated\":true}" : "],\"truncated\":false}";
  return out;
}

}  // namespace zolt::search
