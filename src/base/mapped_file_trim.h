// Giving back the pages of code and read-only data the start mapped and idle does not run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zolt::base {

struct MappedRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
};

// The mappings of `smaps` (the text of /proc/PID/smaps) whose pages can be dropped and read again
// unchanged: private, not writable, of a regular file, with pages present and none of them the
// process's own copy (a relocated or written page would be lost).
std::vector<MappedRange> droppable_file_mappings(std::string_view smaps);

struct TrimmedFiles {
  std::size_t mappings = 0;
  std::size_t bytes = 0;
};

// The whole pages of the read-only segments of the program and the libraries loaded now, each library
// pinned so that it is never unloaded (and its range never reused) after this.
std::vector<MappedRange> pinned_read_only_segments();

// Unmaps the pages of every droppable mapping of this process where it lies inside `allowed` (sorted
// or not).
TrimmedFiles drop_file_pages_within(const std::vector<MappedRange>& allowed);

// Unmaps the pages of every droppable mapping of this process inside the pinned read-only segments. They stay in the system's page cache,
// and a page that runs again is mapped again on its first touch. The start maps far more code than
// idle runs (each fault maps its neighbours too); once the workbench is settled none of that is needed.
TrimmedFiles drop_idle_file_pages();

}  // namespace zolt::base
