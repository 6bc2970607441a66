/*
 * Walks the workspace roots, gathers folders or files up to a limit, and writes the result as
 * JSON, either as an object or directly as text. Path lists and name lists share one counting
 * walk, so the limit spans all roots together rather than applying to each. Paths are turned into
 * valid UTF-8 before they reach the JSON text writers, which rely on that.
 */
#include "search/listings.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "search/workspace_walker.h"

namespace zolt::search {

namespace {

constexpr std::array<std::string_view, 5> kSkippedListingNames = {"venv", "target", "__pycache__", "node_modules",
                                                                   "bower_components"};

// Walks each root in order, handing `take` (root's place, path) the entries of `wanted` type up to
// `limit`; answers whether the limit cut the walk.
template <typename Take>
bool collect(std::vector<WorkspaceWalker>& walkers, EntryType wanted, std::uint64_t limit, Take take) {
  std::uint64_t count = 0;
  bool truncated = false;
  // Quit ends the walk of the current root, and the truncated test keeps the following roots from
  // starting.
  for (std::size_t at = 0; at < walkers.size() && !truncated; ++at) {
    walkers[at].run_in_order(walk_thread_count(), [&](const WalkEntry& entry) {
      // Depth 0 is the root itself, which is not part of its own listing.
      if (entry.type != wanted || entry.depth == 0) return WalkState::Continue;
      // Checked before taking, so truncated means a further wanted entry was really met: exactly 3
      // files with a limit of 3 leave it false.
      if (count >= limit) {
        truncated = true;
        return WalkState::Quit;
      }
      ++count;
      take(at, entry.path);
      return WalkState::Continue;
    });
  }
  return truncated;
}

Result<PathListing> collect_paths(std::vector<WorkspaceWalker>& walkers, EntryType wanted, std::uint64_t limit) {
  PathListing listing;
  // A path with invalid bytes is stored altered, so it no longer spells the name on disk.
  listing.truncated = collect(walkers, wanted, limit,
                              [&](std::size_t, std::string_view path) { listing.paths.push_back(base::lossy_utf8(path)); });
  return listing;
}

// Appends a path as text: as it is when it is valid UTF-8 (nearly always), else with U+FFFD in place
// of each invalid sequence.
void append_text(std::string& out, std::string_view path) {
  if (base::is_valid_utf8(path)) {
    out += path;
  } else {
    out += base::lossy_utf8(path);
  }
}

// Texts that are valid UTF-8, as a JSON array.
void append_string_array(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    base::append_json_string(out, texts[i]);
  }
  out += ']';
}

}  // namespace

bool skip_listing_dir(std::string_view name, std::size_t depth) {
  // True keeps the entry. The root is kept whatever it is called, or a workspace opened at a
  // folder named "target" would be dropped by the name test below.
  if (depth == 0 || name.empty()) return true;
  if (name.starts_with('.')) return false;
  return std::find(kSkippedListingNames.begin(), kSkippedListingNames.end(), name) == kSkippedListingNames.end();
}

Result<PathListing> list_workspace_folders(const std::vector<std::string>& roots, std::size_t limit) {
  std::vector<WorkspaceWalker> walkers;
  for (const auto& root : roots) {
    // One root that fails here fails the whole listing, before any root is walked.
    auto walker = TRY(WorkspaceWalker::create(root, {}, {}));
    walker.set_max_depth(kFolderListDepth);
    walker.set_entry_filter(&skip_listing_dir);
    walkers.push_back(std::move(walker));
  }
  return collect_paths(walkers, EntryType::Dir, limit);
}

Result<PathListing> list_workspace_files(const std::vector<std::string>& roots, std::uint64_t limit) {
  auto walkers = TRY(workspace_walkers(roots, {}, {}));
  return collect_paths(walkers, EntryType::File, limit);
}

Result<NameListing> list_workspace_file_names(const std::vector<std::string>& roots, std::uint64_t limit) {
  auto walkers = TRY(workspace_walkers(roots, {}, {}));
  NameListing listing;
  listing.roots = roots;
  // Sized before the walk because the callback indexes by the root's place; a root without files
  // keeps an empty text.
  listing.names.resize(walkers.size());
  listing.truncated = collect(walkers, EntryType::File, limit, [&](std::size_t at, std::string_view path) {
    // The walker writes each path as its root, "/" and the path below it.
    const std::size_t below = std::min(path.size(), walkers[at].root().size() + 1);
    std::string& names = listing.names[at];
    // The separator goes before each name but the first, so two files give "a\0b" with no NUL at
    // the end.
    if (!names.empty()) names += '\0';
    append_text(names, path.substr(below));
  });
  return listing;
}

std::uint64_t effective_file_limit(std::optional<std::uint64_t> requested) {
  if (!requested) return kFileListDefaultLimit;
  // A request for 0 becomes 1 and one for 600,000 becomes 500,000.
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
  // The 3 covers two quotes and a comma. Characters that need escaping can exceed the guess, and
  // the string then simply grows.
  for (const auto& path : listing.paths) guess += path.size() + 3;
  out.text.reserve(guess);
  out.text += "{\"files\":";
  append_string_array(out.text, listing.paths);
  out.text += listing.truncated ? ",\"truncated\":true}" : ",\"truncated\":false}";
  return out;
}

base::JsonText file_names_json_text(const NameListing& listing) {
  base::JsonText out;
  std::size_t guess = 60;
  for (const auto& root : listing.roots) guess += root.size() + 3;
  // Each NUL is written as the six characters of \u0000.
  for (const auto& names : listing.names) guess += names.size() + names.size() / 4 + 3;
  out.text.reserve(guess);
  std::vector<std::string> roots;
  // Roots are still raw here, unlike the names, which were made valid as they were gathered.
  for (const auto& root : listing.roots) roots.push_back(base::lossy_utf8(root));
  out.text += "{\"roots\":";
  append_string_array(out.text, roots);
  out.text += ",\"names\":";
  append_string_array(out.text, listing.names);
  out.text += listing.truncated ? ",\"truncated\":true}" : ",\"truncated\":false}";
  return out;
}

}  // namespace zolt::search
