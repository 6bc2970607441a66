#include "base/mapped_file_trim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace zolt::base {
namespace {

// One mapping's lines as /proc/PID/smaps prints them, with the fields the choice reads.
std::string mapping(const char* header, int rss_kib, int anonymous_kib) {
  return std::string(header) + "\nSize:                 64 kB\nRss:            " + std::to_string(rss_kib) +
         " kB\nPss:                 12 kB\nAnonymous:      " + std::to_string(anonymous_kib) +
         " kB\nVmFlags: rd mr mw me\n";
}

TEST(MappedFileTrim, ChoosesOnlyCleanReadOnlyPagesOfRegularFiles) {
  struct Case {
    const char* header;
    int rss, anonymous;
    bool dropped;
  };
  const Case cases[] = {
      {"1000-2000 r-xp 00000000 fe:00 12   /usr/lib/libcode.so", 4, 0, true},
      {"3000-4000 r--p 00000000 fe:00 12   /usr/lib/with space/data.so", 4, 0, true},
      // Relocated after it was mapped: the process's own copies would be lost.
      {"5000-6000 r--p 00010000 fe:00 12   /usr/lib/libcode.so", 4, 4, false},
      {"7000-8000 rw-p 00020000 fe:00 12   /usr/lib/libcode.so", 4, 0, false},
      {"9000-a000 r--s 00000000 fe:00 13   /usr/share/fonts/font.ttf", 4, 0, false},
      {"b000-c000 r--p 00000000 00:05 14   /dev/dri/renderD128", 4, 0, false},
      {"d000-e000 r--p 00000000 00:01 15   /SYSV00000000 (deleted)", 4, 0, false},
      {"f000-10000 r--p 00000000 00:01 16  /memfd:pool (deleted)", 4, 0, false},
      {"11000-12000 r-xp 00000000 fe:00 17 /opt/old/program (deleted)", 4, 0, false},
      {"13000-14000 r--p 00000000 00:00 0", 4, 0, false},
      {"15000-16000 r--p 00000000 00:00 0  [vvar]", 4, 0, false},
      {"17000-18000 r-xp 00000000 fe:00 12 /usr/lib/libcold.so", 0, 0, false},
  };
  for (const auto& c : cases) {
    // Each case between two other mappings, so that fields are never taken for a neighbour's.
    const std::string text = mapping("100-200 rw-p 00000000 00:00 0", 8, 8) + mapping(c.header, c.rss, c.anonymous) +
                             mapping("300-400 r-xp 00000000 00:00 0", 0, 0);
    const auto chosen = droppable_file_mappings(text);
    ASSERT_EQ(chosen.size(), c.dropped ? 1u : 0u) << c.header;
    if (c.dropped) {
      EXPECT_LT(chosen[0].start, chosen[0].end) << c.header;
    }
  }
}

// The resident size of the mapping that starts at `start`, in KiB (-1 when it is not there).
long resident_kib(const void* start) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const auto dash = line.find('-');
    if (dash != std::string::npos && line.find(' ') > dash && line.find(':') > line.find(' ')) {
      inside = std::stoull(line.substr(0, dash), nullptr, 16) == reinterpret_cast<std::uintptr_t>(start);
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      return std::stol(line.substr(4));
    }
  }
  return -1;
}

TEST(MappedFileTrim, DroppedPagesComeBackUnchangedAndWrittenOnesStay) {
  test::TempDir dir;
  const std::string path = dir / "pages";
  constexpr std::size_t kSize = 16 * 4096;
  std::string content(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) content[i] = static_cast<char>('a' + i % 26);
  std::ofstream(path, std::ios::binary) << content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto* clean = static_cast<char*>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0));
  auto* written = static_cast<char*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
  ::close(fd);
  ASSERT_NE(clean, MAP_FAILED);
  ASSERT_NE(written, MAP_FAILED);
  long sum = 0;
  for (std::size_t i = 0; i < kSize; i += 4096) sum += clean[i];
  written[5] = '#';
  // Read-only again, as a library's relocated data is: its written page is the process's own.
  ASSERT_EQ(::mprotect(written, kSize, PROT_READ), 0);
  ASSERT_GT(resident_kib(clean), 0) << sum;

  // Neither is a loaded object's segment: the program's own trim leaves both alone.
  drop_idle_file_pages();
  EXPECT_GT(resident_kib(clean), 0);

  const auto range = [](const char* at) {
    return MappedRange{reinterpret_cast<std::uintptr_t>(at), reinterpret_cast<std::uintptr_t>(at) + kSize};
  };
  const TrimmedFiles trimmed = drop_file_pages_within({range(clean), range(written)});
  EXPECT_EQ(trimmed.mappings, 1u);
  EXPECT_EQ(resident_kib(clean), 0);
  EXPECT_EQ(std::string(clean, kSize), content);
  EXPECT_GT(resident_kib(clean), 0);
  EXPECT_EQ(written[5], '#');
  EXPECT_EQ(std::string(written + 6, kSize - 6), content.substr(6));
  ::munmap(clean, kSize);
  ::munmap(written, kSize);
}

TEST(MappedFileTrim, TheProgramsOwnCodeIsAPinnedSegmentAndRunsAgainAfterTheTrim) {
  const auto here = reinterpret_cast<std::uintptr_t>(&resident_kib);
  const std::vector<MappedRange> segments = pinned_read_only_segments();
  EXPECT_TRUE(std::any_of(segments.begin(), segments.end(),
                          [&](const MappedRange& s) { return s.start <= here && here < s.end; }));
  const TrimmedFiles trimmed = drop_idle_file_pages();
  EXPECT_GT(trimmed.mappings, 0u);
  // The code dropped a moment ago runs again.
  EXPECT_EQ(resident_kib(nullptr), -1);
}

}  // namespace
}  // namespace zolt::base
