/*
 * Lowers other programs' streams on request and puts their saved volumes back, all from one worker
 * thread. Callers queue commands on a DuckChannel; duck_loop() takes the whole queue at once and
 * acts on its last command through a DuckWorker, which remembers what it lowered. Each step on the
 * sound server is a pactl run whose text output is parsed here. The mutex guards just the queue
 * and the closed flag, so no sender waits while pactl runs.
 */
#include "dictation/ducking.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/process.h"
#include "base/thread.h"
#include "base/unicode.h"

extern char** environ;

namespace zolt::dictation {

namespace {

constexpr std::int64_t kPactlTimeoutMs = 5'000;
// Bounds the walk up the process tree, so it ends even if the stat files read along the way
// describe a loop.
constexpr int kAncestorsRead = 64;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Accepts the whole text or nothing: "+5" gives 5, while "12x", "-1" and the overflowing
// "4294967296" give none.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes the first word after the first colon of each comma-separated field. " front-left: 32768 /
// 50% / -18.06 dB, front-right: 65536 / 100% / 0.00 dB" gives {32768, 65536}. Fields without a
// colon or a whole number are skipped.
std::vector<std::uint32_t> parse_volumes(std::string_view rest) {
  std::vector<std::uint32_t> volumes;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
      std::string_view word = trim(field.substr(colon + 1));
      word = word.substr(0, word.find_first_of(" \t"));
      if (auto value = parse_u32(word)) volumes.push_back(*value);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return volumes;
}

std::optional<std::uint32_t> parent_of(std::uint32_t pid, const std::string& proc_root) {
  std::ifstream file(proc_root + "/" + std::to_string(pid) + "/stat");
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  // The program name in parentheses may itself contain spaces and parentheses, so the fields are
  // counted from the last ')'. In "42 (a) b) S 7" the state is S and the parent is 7.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream words(stat.substr(close + 1));
  std::string state;
  std::string parent;
  if (!(words >> state >> parent)) return std::nullopt;
  return parse_u32(parent);
}

// Passes one absolute volume per channel in listing order, which preserves the balance between
// channels.
std::vector<std::string> set_volume_arguments(std::uint32_t index, const std::vector<std::uint32_t>& volumes) {
  std::vector<std::string> arguments = {"set-sink-input-volume", std::to_string(index)};
  for (const auto volume : volumes) arguments.push_back(std::to_string(volume));
  return arguments;
}

// Lives on the worker thread alone and so needs no lock. It keeps a reference to the options,
// which must outlive it.
class DuckWorker {
 public:
  explicit DuckWorker(const DuckOptions& options) : m_options(options) {}

  void duck(float factor) {
    // A second duck before a restore does nothing. Lowering again would save the already lowered
    // volumes as the originals, and the restore would then leave the streams quiet.
    if (!m_saved.empty()) return;
    const auto listing = m_options.run_pactl({"list", "sink-inputs"});
    if (!listing) return;
    const pid_t own = m_options.own_pid ? m_options.own_pid : ::getpid();
    for (const auto& input : parse_sink_inputs(*listing)) {
      bool audible = false;
      for (const auto volume : input.volumes) audible = audible || volume != 0;
      // Streams that are silent on all channels, or for which no volume was parsed, need no
      // lowering and are left out of the restore.
      if (!audible) continue;
      // Sounds from this process and its descendants keep their volume. A stream that names no
      // process is treated as foreign.
      if (input.process_id && in_own_process_tree(*input.process_id, own, m_options.proc_root)) continue;
      std::vector<std::uint32_t> lowered;
      for (const auto volume : input.volumes) lowered.push_back(ducked_volume(volume, factor));
      // A stream whose volume could not be set is not remembered, so the restore leaves it alone.
      if (m_options.run_pactl(set_volume_arguments(input.index, lowered))) {
        m_saved.push_back({input.index, input.volumes});
      }
    }
  }

  void restore() {
    auto saved = std::move(m_saved);
    // A moved-from vector has no guaranteed content; clearing it makes sure the next duck() is not
    // refused.
    m_saved.clear();
    for (const auto& input : saved) (void)m_options.run_pactl(set_volume_arguments(input.index, input.volumes));
  }

 private:
  const DuckOptions& m_options;
  std::vector<DuckedInput> m_saved;
};

}  // namespace

std::vector<SinkInputInfo> parse_sink_inputs(std::string_view listing) {
  std::vector<SinkInputInfo> inputs;
  while (!listing.empty()) {
    const std::size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.starts_with("Sink Input #")) {
      // Opens a new entry; the Volume and process id lines that follow are filed under the most
      // recent one.
      if (auto index = parse_u32(trim(line.substr(12)))) inputs.push_back({*index, std::nullopt, {}});
      continue;
    }
    if (inputs.empty() || line.size() < 7) continue;
    if (line.starts_with("Volume:")) {
      inputs.back().volumes = parse_volumes(line.substr(7));
    } else if (line.size() >= 25 && line.starts_with("application.process.id = ")) {
      std::string_view value = line.substr(25);
      while (value.starts_with('"')) value.remove_prefix(1);
      while (value.ends_with('"')) value.remove_suffix(1);
      inputs.back().process_id = parse_u32(value);
    }
  }
  return inputs;
}

// Climbs from `pid` through its parents until it meets `own_pid`. Reaching process 0 or 1, or a
// process whose stat cannot be read, answers false.
bool in_own_process_tree(std::uint32_t pid, pid_t own_pid, const std::string& proc_root) {
  std::uint32_t id = pid;
  for (int read = 0; read < kAncestorsRead; ++read) {
    if (id == static_cast<std::uint32_t>(own_pid)) return true;
    if (id < 2) return false;
    const auto parent = parent_of(id, proc_root);
    if (!parent) return false;
    id = *parent;
  }
  return false;
}

// With factor 0.2, 65536 becomes 13107, and a volume of 4 gives 0.8 and so becomes 0.
std::uint32_t ducked_volume(std::uint32_t volume, float factor) {
  const float value = static_cast<float>(volume) * factor;
  // Written as a negated comparison so that NaN, like a negative product, also ends as 0.
  if (!(value > 0.0f)) return 0;
  // As a float this literal rounds to 2^32. Converting a value that large to 32 bits is undefined,
  // so it is capped before the cast.
  if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::optional<std::string> run_pactl(const std::vector<std::string>& arguments,
                                     const std::optional<std::vector<std::string>>& environment) {
  std::vector<std::string> env;
  if (environment) {
    env = *environment;
  } else {
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  }
  // An inherited LC_ALL is removed before C is added, leaving one entry. The parser looks for
  // English labels such as "Volume:", which a translated listing would not have.
  std::erase_if(env, [](const std::string& entry) { return entry.starts_with("LC_ALL="); });
  env.emplace_back("LC_ALL=C");
  base::SpawnOptions options;
  options.argv = {"pactl"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = std::move(env);
  // A sound server that hangs must not keep the worker (and every later restore) forever.
  auto run = base::run_capture(std::move(options), kPactlTimeoutMs);
  if (!run || run->timed_out || !run->status.success()) return std::nullopt;
  return base::lossy_utf8(run->out);
}

void DuckChannel::send(DuckCommand command) {
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_queue.push_back(std::move(command));
  }
  m_ready.notify_one();
}

// The promise is shared with the queued command, so the worker can still fulfil it after this call
// has timed out and returned false.
bool DuckChannel::restore_and_wait(std::int64_t wait_ms) {
  auto reply = std::make_shared<std::promise<void>>();
  auto done = reply->get_future();
  {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    m_queue.push_back(RestoreAndNotify{reply});
  }
  m_ready.notify_one();
  return done.wait_for(std::chrono::milliseconds(wait_ms)) == std::future_status::ready;
}

std::optional<std::deque<DuckCommand>> DuckChannel::take_all() {
  std::unique_lock lock(m_mutex);
  // The condition is tested before sleeping and after each wake-up, so a command queued earlier is
  // not missed and a spurious wake-up is harmless.
  m_ready.wait(lock, [&] { return m_closed || !m_queue.empty(); });
  // Closing does not discard what is already queued: those commands are handed out first, and the
  // following call returns nothing.
  if (m_queue.empty()) return std::nullopt;
  return std::exchange(m_queue, {});
}

void DuckChannel::close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_ready.notify_all();
}

void duck_loop(DuckChannel& channel, const DuckOptions& options) {
  DuckWorker worker(options);
  while (auto commands = channel.take_all()) {
    // Only the latest command counts: a duck overtaken by a restore never lowers anything.
    std::vector<std::shared_ptr<std::promise<void>>> replies;
    // Waiters of overtaken commands are collected as well; otherwise each would sit out its full
    // timeout.
    for (std::size_t i = 0; i + 1 < commands->size(); ++i) {
      if (auto* notify = std::get_if<RestoreAndNotify>(&(*commands)[i])) replies.push_back(notify->reply);
    }
    const DuckCommand& latest = commands->back();
    if (const auto* duck = std::get_if<DuckTo>(&latest)) {
      worker.duck(duck->factor);
    } else {
      worker.restore();
      if (const auto* notify = std::get_if<RestoreAndNotify>(&latest)) replies.push_back(notify->reply);
    }
    // Waiters are answered after the latest command has run, so one waiting on a final restore
    // wakes with the pactl calls finished.
    for (const auto& reply : replies) reply->set_value();
  }
}

std::shared_ptr<DuckChannel> duck_thread_start(DuckOptions options) {
  auto channel = std::make_shared<DuckChannel>();
  if (!options.run_pactl) {
    options.run_pactl = [](const std::vector<std::string>& arguments) { return run_pactl(arguments, std::nullopt); };
  }
  // The thread owns copies of the channel pointer and the options, so both stay alive for as long
  // as the loop runs.
  auto started = base::start_thread("zolt-dictation-duck", [channel, options] { duck_loop(*channel, options); });
  // With no thread to empty the queue, closing makes later sends drop their commands and
  // restore_and_wait() return false at once.
  if (!started) channel->close();
  return channel;
}

}  // namespace zolt::dictation
