// Ducking: while the user dictates, other programs' playback streams are turned down through `pactl`
// and later put back to exactly the volumes they had. One worker thread does it all, so callers never
// wait for the sound server.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace zolt::dictation {

struct DuckTo {
  float factor = 0.2f;
};
struct Restore {};
struct RestoreAndNotify {
  std::shared_ptr<std::promise<void>> reply;
};
using DuckCommand = std::variant<DuckTo, Restore, RestoreAndNotify>;

// One playback stream as `pactl list sink-inputs` shows it.
struct SinkInputInfo {
  std::uint32_t index = 0;
  std::optional<std::uint32_t> process_id;
  std::vector<std::uint32_t> volumes;
  bool operator==(const SinkInputInfo&) const = default;
};

// A lowered stream and the per-channel volumes to put back.
struct DuckedInput {
  std::uint32_t index = 0;
  std::vector<std::uint32_t> volumes;
};

// The streams of a `pactl list sink-inputs` listing (LC_ALL=C), in listing order.
std::vector<SinkInputInfo> parse_sink_inputs(std::string_view listing);

// Whether `pid` is `own_pid` or one of up to 63 ancestors of it is, read from <proc_root>/<id>/stat.
bool in_own_process_tree(std::uint32_t pid, pid_t own_pid, const std::string& proc_root = "/proc");

// v × factor in single precision, rounded toward zero and held within 32 bits.
std::uint32_t ducked_volume(std::uint32_t volume, float factor);

struct DuckOptions {
  // Runs pactl with these arguments; its standard output when it exited with 0, else nothing.
  std::function<std::optional<std::string>(const std::vector<std::string>&)> run_pactl;
  pid_t own_pid = 0;  // 0: this process
  std::string proc_root = "/proc";
};

// Runs `pactl` found on PATH with LC_ALL=C in `environment` (NAME=value entries; unset: this
// process's), standard input from /dev/null, standard error dropped; limited to a few seconds.
std::optional<std::string> run_pactl(const std::vector<std::string>& arguments,
                                     const std::optional<std::vector<std::string>>& environment);

// The sending end of the ducking worker's queue. Sending never waits; after the worker is gone (or
// never started) commands are dropped.
class DuckChannel {
 public:
  void send(DuckCommand command);
  // Sends RestoreAndNotify and waits at most `wait_ms` for the worker to finish it; true when it did.
  bool restore_and_wait(std::int64_t wait_ms);

  // The worker's side: every queued command, waiting while there is none; nothing once closed.
  std::optional<std::deque<DuckCommand>> take_all();
  void close();

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<DuckCommand> m_queue;
  bool m_closed = false;
};

// Starts the thread "zolt-dictation-duck"; the channel is answered even when the thread did not start.
std::shared_ptr<DuckChannel> duck_thread_start(DuckOptions options);

// The worker's body, exposed for tests: runs until the channel is closed.
void duck_loop(DuckChannel& channel, const DuckOptions& options);

}  // namespace zolt::dictation
