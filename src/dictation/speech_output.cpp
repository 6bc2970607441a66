/*
 * Reads one text at a time aloud through an external speech program. say() stops the current
 * speech, starts the first program found, records it as current under the mutex and starts a
 * thread that polls for its end. Both kill() and that thread take the current speech out of its
 * slot under the same mutex, so whichever comes first settles it, and only the polling thread
 * reports an end. Each speech has its own number, by which a late thread sees that its speech was
 * replaced.
 */
#include "dictation/speech_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/thread.h"

extern char** environ;

namespace zolt::dictation {

namespace {

// Limit for handing over the whole text, not for each write.
constexpr std::int64_t kTextWriteMs = 5'000;

bool is_regular_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void write_with_deadline(int fd, std::string_view text);

// Hands the whole text to the program's standard input without waiting on it for long: a program that
// stops reading cannot hold the command.
void write_text(base::UniqueFd& input, std::string_view text) {
  const int fd = input.get();
  if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) return;
  // A program that exits before reading must give EPIPE here, not a SIGPIPE that ends the whole program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  // The mask is changed for this thread only, and a SIGPIPE from write() goes to the writing
  // thread, so it stays pending here.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  write_with_deadline(fd, text);
  const timespec none{0, 0};
  // Takes the pending SIGPIPE away without waiting; left in place, it would be delivered as soon
  // as the old mask returns.
  while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Closing the pipe gives the program end-of-file, which tells it that the text is complete.
  input.reset();
}

void write_with_deadline(int fd, std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTextWriteMs);
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote > 0) {
      // A pipe may accept only part: if 65,536 of 100,000 bytes are written, the loop goes on with
      // the other 34,464.
      text.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) break;
    // The pipe is full, so wait for room, but only for what is left of the deadline. When time
    // runs out, the rest of the text is dropped.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
  }
}

}  // namespace

// Folders of the search path come before the fallbacks, and the first match wins. For
// "/opt/bin::bin" the entries are "/opt/bin", "" and "bin"; only the first is searched, then the
// fallbacks.
std::optional<std::string> find_program_file(std::string_view name, std::optional<std::string_view> path_value,
                                             const std::vector<std::string>& fallbacks) {
  std::vector<std::string> folders;
  if (path_value) {
    std::string_view rest = *path_value;
    while (true) {
      const std::size_t colon = rest.find(':');
      folders.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  folders.insert(folders.end(), fallbacks.begin(), fallbacks.end());
  for (const auto& folder : folders) {
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool program_on_path(std::string_view name, const std::vector<std::string>& fallbacks) {
  const char* path = std::getenv("PATH");
  return find_program_file(name, path ? std::optional<std::string_view>(path) : std::nullopt, fallbacks).has_value();
}

std::optional<std::string> SpeechOutput::find(std::string_view name) const {
  const char* path = std::getenv("PATH");
  return find_program_file(name, path ? std::optional<std::string_view>(path) : std::nullopt,
                           m_options.fallback_folders);
}

// The object must be owned by a shared_ptr, because say() calls shared_from_this().
std::shared_ptr<SpeechOutput> SpeechOutput::create(SpeechOptions options) {
  return std::shared_ptr<SpeechOutput>(new SpeechOutput(std::move(options)));
}

std::vector<std::string> SpeechOutput::environment() const {
  if (m_options.environment) return m_options.environment();
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

bool SpeechOutput::available() const {
  return find("espeak-ng") || find("espeak") || find("spd-say");
}

bool SpeechOutput::kill() {
  std::optional<Current> current;
  {
    std::lock_guard lock(m_mutex);
    // Emptying the slot first makes the polling thread return without reporting an end, and the
    // waits below run without the mutex.
    current.swap(m_current);
  }
  if (!current) return false;
  // Once reaped, the process number may belong to another process, so no signal is sent then.
  if (!current->child.reaped()) current->child.kill_group(SIGKILL);
  current->child.stdin_pipe().reset();
  (void)current->child.wait();
  if (current->kind == Kind::SpdSay) {
    if (auto program = find("spd-say")) {
      base::SpawnOptions stop;
      stop.argv = {*program, "-S"};
      stop.env = environment();
      // speech-dispatcher keeps speaking after its client is killed until it is told to stop.
      if (auto child = base::Process::spawn(stop)) (void)child->wait_for(m_options.stop_wait_ms);
    }
  }
  return true;
}

std::expected<std::uint64_t, std::string> SpeechOutput::say(std::string_view text) {
  (void)kill();
  base::SpawnOptions options;
  Kind kind = Kind::Espeak;
  if (auto espeak = find("espeak-ng")) {
    options.argv = {*espeak, "--stdin"};
  } else if (auto older = find("espeak")) {
    options.argv = {*older, "--stdin"};
  } else if (auto spd = find("spd-say")) {
    kind = Kind::SpdSay;
    // The text is an argument here, and "--" keeps one that begins with "-" from being read as an
    // option. With -w the client stays until the speech is over, so its exit marks the end.
    options.argv = {*spd, "-w", "--", std::string(text)};
  } else {
    return std::unexpected("no speech program is installed (espeak-ng or speech-dispatcher)");
  }
  options.stdin_mode = kind == Kind::Espeak ? base::Stdio::Pipe : base::Stdio::Null;
  options.env = environment();
  auto child = base::Process::spawn(options);
  if (!child) return std::unexpected("the speech program did not start: " + app_error_message(child.error()));
  if (kind == Kind::Espeak) write_text(child->stdin_pipe(), text);

  std::uint64_t number = 0;
  {
    std::lock_guard lock(m_mutex);
    number = ++m_last_number;
    m_current = Current{number, kind, std::move(*child)};
  }
  // The thread holds a reference of its own, so the object outlives the polling.
  auto self = shared_from_this();
  (void)base::start_thread("zolt-speech", [self, number] { self->wait_for_end(number); });
  return number;
}

void SpeechOutput::wait_for_end(std::uint64_t number) {
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(m_options.poll_ms));
    std::optional<Current> ended;
    {
      std::lock_guard lock(m_mutex);
      // If speech 2 has replaced speech 1, the thread of 1 finds number 2 here and leaves without
      // a report; after kill() it finds the slot empty.
      if (!m_current || m_current->number != number) return;
      if (!m_current->child.reaped() && !m_current->child.try_wait()) continue;
      ended.swap(m_current);
    }
    // Runs without the mutex, so the callback may itself call say() or kill().
    if (m_options.on_ended) m_options.on_ended(number);
    return;
  }
}

}  // namespace zolt::dictation
