// The workspace search: every match of a query in the text files of the workspace's roots,
// grouped by file, found by several threads that walk and read at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "search/match_lines.h"
#include "search/search_query.h"

namespace zolt::search {

inline constexpr std::uint64_t kSearchFileLimit = 4 * 1024 * 1024;
inline constexpr std::uint64_t kSearchMaxResults = 100'000;

struct FileMatches {
  std::string path;
  std::vector<SearchMatch> matches;
};

struct SearchResults {
  std::vector<FileMatches> files;
  std::uint64_t total_matches = 0;
  std::uint64_t files_searched = 0;
  bool truncated = false;
  std::uint64_t duration_ms = 0;

  Json to_json() const;
};

// The whole search over `roots`, in order. `threads` 0 means walk_thread_count().
Result<SearchResults> search_files_parallel(const std::vector<std::string>& roots, const SearchQuery& query,
                                            std::size_t threads = 0);

// Sorts stably by the lower-cased path (full Unicode lower-case mapping), compared as UTF-8 bytes.
void sort_path_names(std::vector<FileMatches>& files);

}  // namespace zolt::search
