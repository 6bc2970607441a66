#include "search/workspace_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
#include <mutex>

#include <glib.h>

#include "base/time.h"
#include "base/unicode.h"
#include "search/detail/text_decode.h"
#include "search/workspace_walker.h"

namespace zolt::search {

namespace {

// The first read of a file; most source files end within it.
constexpr std::size_t kFirstRead = 256 * 1024;

// State shared by the workers of one search.
struct SharedState {
  std::uint64_t limit = 0;
  std::atomic<std::uint64_t> match_count{0};
  std::atomic<std::uint64_t> searched{0};
  std::atomic<bool> truncated{false};
  std::mutex files_mutex;
  std::vector<FileMatches> files;

  // Takes up to `wanted` matches from what is left of the budget; the cap then holds exactly
  // however many workers finish files at the same moment.
  std::uint64_t claim(std::uint64_t wanted) {
    std::uint64_t count = match_count.load();
    for (;;) {
      const std::uint64_t left = count >= limit ? 0 : limit - count;
      const std::uint64_t taken = std::min(left, wanted);
      if (taken == 0) return 0;
      if (match_count.compare_exchange_weak(count, count + taken)) return taken;
    }
  }
};

// Read buffers kept between searches, so that a search does not fault in fresh pages for each of
// its workers' buffers.
class BufferPool {
 public:
  static std::unique_ptr<char[]> take() {
    std::lock_guard lock(mutex());
    auto& free = buffers();
    if (free.empty()) return std::unique_ptr<char[]>(new char[kSearchFileLimit + 1]);
    auto buffer = std::move(free.back());
    free.pop_back();
    return buffer;
  }
  static void give_back(std::unique_ptr<char[]> buffer) {
    std::lock_guard lock(mutex());
    if (buffers().size() < kKept) buffers().push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kKept = 12;
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::vector<std::unique_ptr<char[]>>& buffers() {
    static std::vector<std::unique_ptr<char[]>> instance;
    return instance;
  }
};

// One worker: its own matcher and its own read buffer, reused for every file it takes.
class SearchWorker {
 public:
  SearchWorker(const SearchPattern& pattern, SharedState& shared)
      : m_matcher(pattern), m_shared(shared), m_buffer(BufferPool::take()) {}
  ~SearchWorker() { BufferPool::give_back(std::move(m_buffer)); }
  SearchWorker(const SearchWorker&) = delete;
  SearchWorker& operator=(const SearchWorker&) = delete;

  WalkState search_in_file(const WalkEntry& entry) {
    if (entry.type != EntryType::File) return WalkState::Continue;
    if (m_shared.match_count.load() >= m_shared.limit) {
      m_shared.truncated = true;
      return WalkState::Quit;
    }
    std::string_view bytes;
    if (!read_file(entry.path, bytes)) return WalkState::Continue;
    std::string_view text;
    if (detail::decode_for_search(bytes, m_scratch, text) != detail::DecodeOutcome::Text) return WalkState::Continue;
    m_shared.searched.fetch_add(1);
    const std::uint64_t count = m_shared.match_count.load();
    const std::uint64_t budget = count >= m_shared.limit ? 0 : m_shared.limit - count;
    m_matches.clear();
    if (!m_matcher.match_lines(text, budget, m_matches)) return WalkState::Continue;
    if (m_matches.empty()) return WalkState::Continue;
    const std::uint64_t taken = m_shared.claim(m_matches.size());
    if (taken < m_matches.size()) {
      m_shared.truncated = true;
      m_matches.resize(taken);
    }
    if (taken == 0) return WalkState::Continue;
    FileMatches file{base::lossy_utf8(entry.path), std::move(m_matches)};
    m_matches = {};
    std::lock_guard lock(m_shared.files_mutex);
    m_shared.files.push_back(std::move(file));
    return WalkState::Continue;
  }

 private:
  // Reads a file of at most the size limit into the worker's buffer. The walk already knows the
  // entry is a regular file, so a small file costs one read and no stat: a read shorter than asked
  // is the end of a regular file. Only a file that fills the first read is stat'ed, so that one
  // above the limit is not read further.
  bool read_file(std::string_view path, std::string_view& bytes) {
    m_path.assign(path);
    // Without blocking: a file swapped for a FIFO after the listing must not stall a worker.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    std::size_t total = 0;
    bool checked_size = false;
    while (total <= kSearchFileLimit) {
      if (total >= kFirstRead && !checked_size) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) > kSearchFileLimit) {
          ::close(fd);
          return false;
        }
        checked_size = true;
      }
      const std::size_t wanted = (checked_size ? kSearchFileLimit + 1 : kFirstRead) - total;
      const ssize_t got = ::read(fd, m_buffer.get() + total, wanted);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        ::close(fd);
        return false;
      }
      total += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < wanted) break;
    }
    ::close(fd);
    if (total > kSearchFileLimit) return false;
    bytes = std::string_view(m_buffer.get(), total);
    return true;
  }

  LineMatcher m_matcher;
  SharedState& m_shared;
  std::unique_ptr<char[]> m_buffer;
  std::string m_scratch;
  std::string m_path;
  std::vector<SearchMatch> m_matches;
};

std::string lower_path(const std::string& path) {
  gchar* lowered = g_utf8_strdown(path.data(), static_cast<gssize>(path.size()));
  std::string out = lowered ? lowered : path;
  g_free(lowered);
  return out;
}

}  // namespace

void sort_path_names(std::vector<FileMatches>& files) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) keys.emplace_back(lower_path(files[i].path), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FileMatches> sorted;
  sorted.reserve(files.size());
  for (const auto& key : keys) sorted.push_back(std::move(files[key.second]));
  files = std::move(sorted);
}

// Objects are built by appending their fields in place (see SearchMatch::to_json).
Json SearchResults::to_json() const {
  Json file_list = Json::array();
  auto& file_items = file_list.get_ref<Json::array_t&>();
  file_items.reserve(files.size());
  for (const auto& file : files) {
    Json matches = Json::array();
    auto& match_items = matches.get_ref<Json::array_t&>();
    match_items.reserve(file.matches.size());
    for (const auto& match : file.matches) match_items.push_back(match.to_json());
    Json item(Json::value_t::object);
    auto& fields = item.get_ref<Json::object_t&>();
    fields.reserve(2);
    fields.emplace("path", file.path);
    fields.emplace("matches", std::move(matches));
    file_items.push_back(std::move(item));
  }
  // Not the initializer-list form: it would copy the whole file list once more.
  Json out(Json::value_t::object);
  auto& fields = out.get_ref<Json::object_t&>();
  fields.reserve(5);
  fields.emplace("files", std::move(file_list));
  fields.emplace("totalMatches", total_matches);
  fields.emplace("filesSearched", files_searched);
  fields.emplace("truncated", truncated);
  fields.emplace("durationMs", duration_ms);
  return out;
}

Result<SearchResults> search_files_parallel(const std::vector<std::string>& roots, const SearchQuery& query,
                                            std::size_t threads) {
  const std::int64_t started = base::monotonic_ms();
  const SearchPattern pattern = TRY(build_search_regex(query));
  SharedState shared;
  shared.limit = std::clamp<std::uint64_t>(query.max_results, 1, kSearchMaxResults);
  const auto walkers = TRY(workspace_walkers(roots, query.include, query.exclude));
  if (threads == 0) threads = walk_thread_count();
  for (const auto& walker : walkers) {
    if (shared.match_count.load() >= shared.limit) {
      shared.truncated = true;
      break;
    }
    walker.run_parallel(threads, [&]() -> WalkVisitor {
      auto worker = std::make_shared<SearchWorker>(pattern, shared);
      return [worker](const WalkEntry& entry) { return worker->search_in_file(entry); };
    });
  }
  SearchResults results;
  results.files = std::move(shared.files);
  sort_path_names(results.files);
  results.total_matches = shared.match_count.load();
  results.files_searched = shared.searched.load();
  results.truncated = shared.truncated.load() || results.total_matches >= shared.limit;
  results.duration_ms = static_cast<std::uint64_t>(base::monotonic_ms() - started);
  return results;
}

}  // namespace zolt::search
