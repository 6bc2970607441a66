/*
 * Asks the user's shell once for its PATH and merges the answer into the program's own
 * environment. The calling thread polls the shell for its exit while a reader thread drains the
 * pipe, and the two meet in a ReaderState held by shared pointers, so the caller can give up while
 * the reader is still blocked. The output is then cut at the markers, trimmed, merged and set as
 * PATH. Each early return leaves PATH as it was.
 */
#include "core/login_path.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/process.h"
#include "base/thread.h"
#include "base/time.h"
#include "base/join.h"
#include "base/unicode.h"

namespace zolt::core {

namespace {

// `at` must lie inside `text`. `length` is written only when the answer is true, and is 1 to 3
// bytes.
bool is_unicode_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) {
    length = 1;
    return true;
  }
  // The white space of Unicode outside ASCII, as UTF-8.
  static constexpr std::string_view kSpaces[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                 "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                                 "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f",
                                                 "\u3000"};
  for (std::string_view space : kSpaces) {
    if (text.substr(at).starts_with(space)) {
      length = space.size();
      return true;
    }
  }
  return false;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_unicode_space_at(text, 0, length)) text.remove_prefix(length);
  // From the end the width of a space is unknown, so 1, 2 and 3 bytes back are tried. The match
  // must also be exactly that wide: for " x", two bytes back finds a space of length 1, which does
  // not reach the end, so nothing is cut.
  bool trimmed = true;
  while (!text.empty() && trimmed) {
    trimmed = false;
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      if (is_unicode_space_at(text, text.size() - back, length) && length == back) {
        text.remove_suffix(back);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

struct ReaderState {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::string text;
};

}  // namespace

std::string login_shell_program(const char* shell_env) {
  if (!shell_env) return "/bin/sh";
  const std::string_view value(shell_env);
  if (value.empty() || value.front() != '/' || !base::is_valid_utf8(value)) return "/bin/sh";
  return std::string(value);
}

// The end marker is looked for only after the start marker, so whatever the shell's start-up files
// print before or after the pair is ignored.
std::optional<std::string> path_between_markers(std::string_view output) {
  const auto start = output.find(kPathStartMarker);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = output.substr(start + kPathStartMarker.size());
  const auto end = rest.find(kPathEndMarker);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view inner = trim_unicode(rest.substr(0, end));
  if (inner.empty()) return std::nullopt;
  return std::string(inner);
}

// The first occurrence fixes an entry's place: "/a:/b" merged with "/b::/c" gives "/a:/b:/c".
// Empty entries go because in a PATH they mean the current directory.
std::string merge_path_lists(std::string_view captured, std::string_view current) {
  std::vector<std::string_view> kept;
  std::unordered_set<std::string_view> seen;
  for (std::string_view list : {captured, current}) {
    for (const std::string_view entry : base::split(list, ':')) {
      if (!entry.empty() && seen.insert(entry).second) kept.push_back(entry);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += ':';
    out += kept[i];
  }
  return out;
}

void capture_login_path(const PathCaptureLimits& limits) {
  base::SpawnOptions options;
  // The markers are spelled out in the command and must change together with kPathStartMarker and
  // kPathEndMarker.
  options.argv = {login_shell_program(std::getenv("SHELL")), "-i", "-l", "-c",
                  "printf '%s%s%s' '__ZOLT_PATH_START__' \"$PATH\" '__ZOLT_PATH_END__'"};
  options.stdout_mode = base::Stdio::Pipe;
  options.new_session = true;
  options.kill_on_drop = false;
  auto spawned = base::Process::spawn(options);
  if (!spawned) return;
  base::Process shell = std::move(*spawned);
  auto state = std::make_shared<ReaderState>();
  auto pipe = std::make_shared<base::UniqueFd>(std::move(shell.stdout_pipe()));
  // The reader alone touches the pipe; after a time-out it is left to end on its own.
  auto reader = base::start_thread("zolt-path-reader", [state, pipe] {
    std::string text;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(pipe->get(), buffer, sizeof buffer);
      // An interrupted read is retried; end of file and other errors both end the loop with the
      // text gathered so far.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    pipe->reset();
    std::lock_guard lock(state->mutex);
    // Text that is not UTF-8 becomes empty, so no marker is found in it and PATH stays unchanged.
    state->text = base::is_valid_utf8(text) ? std::move(text) : std::string();
    state->done = true;
    state->finished.notify_all();
  });
  if (!reader) {
    ::kill(shell.pid(), SIGKILL);
    shell.wait();
    return;
  }
  const auto started = base::monotonic_ms();
  while (true) {
    // The exit is tested before the clock, so a shell that ended during the last sleep still
    // counts. Past the limit it is killed and then waited for, so that no zombie remains.
    if (shell.try_wait()) break;
    if (base::monotonic_ms() - started >= limits.shell_limit.count()) {
      ::kill(shell.pid(), SIGKILL);
      shell.wait();
      return;
    }
    std::this_thread::sleep_for(limits.poll);
  }
  // The shell's exit does not mean the reader has drained the pipe. The predicate also covers a
  // reader that finished before this wait began. With the default limits the two waits come to
  // about 5000 + 1000 ms at worst.
  std::unique_lock lock(state->mutex);
  if (!state->finished.wait_for(lock, limits.reader_limit, [&] { return state->done; })) return;
  const auto captured = path_between_markers(state->text);
  if (!captured) return;
  const char* current = std::getenv("PATH");
  // With PATH unset the current list is empty, and the result holds the captured entries alone.
  const std::string merged = merge_path_lists(*captured, current ? base::lossy_utf8(current) : std::string());
  ::setenv("PATH", merged.c_str(), 1);
}

}  // namespace zolt::core
