// Stream events reaching a chat channel: a fake agent prints 100,000 stream-json lines as fast as the
// pipe takes them, through the real stream session, its reader thread and the chat forwarder with its
// batches, into a channel that counts events; against `jq -c .` reading the same lines from the file
// (jq parses and re-prints each line, about the least any reader of the stream must do). Then the
// latency of one event: a user message in, one line out of the agent, until it reaches the channel;
// against one line through a running `jq --unbuffered -c .`. Interleaved rounds, min/median/max, the
// load average. The chat figure includes the fake agent's start and its initialize answer; one event's
// latency includes the forwarder's batch window by design.
// Arguments: rounds (5), lines (100000), pings per round (20).
#include "round_stats.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent_streams/claude_session.h"
#include "agent_streams/registry.h"
#include "base/atomic_file.h"
#include "base/process.h"
#include "base/unique_fd.h"
#include "chat/chat_channel.h"
#include "platform/channel.h"

using namespace zolt;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kAgent = std::string(ZOLT_SOURCE_DIR) + "/bench/agents/stream_flood_agent";

// Counts the events of the stream_event messages that reach the channel, and when the last one came.
class CountingSink : public platform::ChannelSink {
 public:
  bool send(std::uint64_t, Json message) override {
    std::size_t deltas = 0;
    for (const auto& event : message) {
      if (event.value("event", "") == "message" && event["data"].value("type", "") == "stream_event") ++deltas;
    }
    std::lock_guard lock(m_mutex);
    m_count += deltas;
    m_changed.notify_all();
    return true;
  }
  // Waits until `count` events have come; the time they were all there, or nothing after 120 s.
  std::optional<Clock::time_point> wait_for(std::size_t count) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_count >= count; })) return std::nullopt;
    return Clock::now();
  }
  std::size_t count() {
    std::lock_guard lock(m_mutex);
    return m_count;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_count = 0;
};

std::string write_stream(const std::string& dir, std::size_t lines) {
  const std::string path = dir + "/stream.jsonl";
  std::string text;
  text.reserve(lines * 200);
  for (std::size_t i = 0; i < lines; ++i) {
    text += fmt::format(
        R"({{"type":"stream_event","event":{{"type":"content_block_delta","index":0,"delta":{{"type":"text_delta","text":"word {} "}}}},"session_id":"0b5ad7d2-5c43-4c55-9a3e-3c1f2a9e7d10","parent_tool_use_id":null,"uuid":"5e1f{:08d}-0000-4000-8000-000000000000"}})",
        i, i);
    text += '\n';
  }
  if (!base::write_file_atomically(path, text)) std::exit(1);
  return path;
}

agent_streams::SessionLaunch launch(std::optional<std::string> first_message) {
  agent_streams::SessionLaunch out;
  out.program = kAgent;
  out.cwd = std::filesystem::temp_directory_path().string();
  out.title = "bench";
  out.agent_id = "claude";
  out.initial_prompt = std::move(first_message);
  return out;
}

// Milliseconds from starting the session to the last of `lines` events reaching the channel.
double chat_flood(agent_streams::ChatSessionRegistry& registry, std::uint32_t id, const std::string& file,
                  std::size_t lines) {
  auto sink = std::make_shared<CountingSink>();
  const auto start = Clock::now();
  auto started = agent_streams::start_stream_process(registry, id, launch("flood " + file),
                                                     chat::start_chat_forwarder(platform::Channel(1, sink)));
  if (!started) {
    fmt::print(stderr, "could not start the fake agent: {}\n", app_error_message(started.error()));
    std::exit(1);
  }
  const auto done = sink->wait_for(lines);
  if (!done) {
    fmt::print(stderr, "only {} of {} events arrived\n", sink->count(), lines);
    std::exit(1);
  }
  (void)agent_streams::chat_session_stop(registry, id);
  (void)agent_streams::chat_session_remove(registry, id);
  return std::chrono::duration<double, std::milli>(*done - start).count();
}

double jq_flood(const std::string& file) {
  base::UniqueFd input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  base::SpawnOptions options;
  options.argv = {"jq", "-c", "."};
  options.stdin_fd = input.get();
  options.stdout_mode = base::Stdio::Null;
  const auto start = Clock::now();
  auto process = base::Process::spawn(options);
  if (!process) {
    fmt::print(stderr, "jq could not start\n");
    std::exit(1);
  }
  const auto status = process->wait();
  if (!status.success()) std::exit(1);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds per ping: a user message to a running session until its one event reaches the channel.
std::vector<double> chat_pings(agent_streams::ChatSessionRegistry& registry, std::uint32_t id, int pings) {
  auto sink = std::make_shared<CountingSink>();
  auto started = agent_streams::start_stream_process(registry, id, launch(std::nullopt),
                                                     chat::start_chat_forwarder(platform::Channel(1, sink)));
  if (!started) std::exit(1);
  std::vector<double> out;
  for (int i = 0; i < pings; ++i) {
    const auto sent = Clock::now();
    if (!agent_streams::chat_session_send(registry, id, "ping", {})) std::exit(1);
    const auto done = sink->wait_for(static_cast<std::size_t>(i) + 1);
    if (!done) std::exit(1);
    out.push_back(std::chrono::duration<double, std::milli>(*done - sent).count());
  }
  (void)agent_streams::chat_session_stop(registry, id);
  (void)agent_streams::chat_session_remove(registry, id);
  return out;
}

std::vector<double> jq_pings(int pings) {
  base::SpawnOptions options;
  options.argv = {"jq", "--unbuffered", "-c", "."};
  options.stdin_mode = base::Stdio::Pipe;
  options.stdout_mode = base::Stdio::Pipe;
  auto process = base::Process::spawn(options);
  if (!process) std::exit(1);
  const std::string line =
      R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"pong"}}})"
      "\n";
  std::vector<double> out;
  char buffer[4096];
  for (int i = 0; i < pings; ++i) {
    const auto sent = Clock::now();
    if (base::write_all(process->stdin_pipe().get(), line) != 0) std::exit(1);
    std::size_t seen = 0;
    while (seen == 0 || buffer[seen - 1] != '\n') {
      const ssize_t got = ::read(process->stdout_pipe().get(), buffer + seen, sizeof buffer - seen);
      if (got <= 0) std::exit(1);
      seen += static_cast<std::size_t>(got);
    }
    out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  process->stdin_pipe().reset();
  process->wait();
  return out;
}

double median_of(std::vector<double> values) { return bench::round_stats(std::move(values)).median; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::size_t lines = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 100000;
  const int pings = argc > 3 ? std::atoi(argv[3]) : 20;
  const std::string dir = std::filesystem::temp_directory_path().string() + "/zolt-stream-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string file = write_stream(dir, lines);

  agent_streams::ChatSessionRegistry registry;
  std::uint32_t next_id = 1;
  std::vector<double> chat_rate, jq_rate, chat_latency, jq_latency;
  for (int round = 0; round < rounds; ++round) {
    // Interleaved, and each round starts with the other tool, so drift in the load hits both alike.
    const bool chat_first = round % 2 == 0;
    double chat_ms = 0, jq_ms = 0;
    if (chat_first) chat_ms = chat_flood(registry, next_id++, file, lines);
    jq_ms = jq_flood(file);
    if (!chat_first) chat_ms = chat_flood(registry, next_id++, file, lines);
    chat_rate.push_back(static_cast<double>(lines) / chat_ms * 1000.0);
    jq_rate.push_back(static_cast<double>(lines) / jq_ms * 1000.0);
    chat_latency.push_back(median_of(chat_pings(registry, next_id++, pings)));
    jq_latency.push_back(median_of(jq_pings(pings)));
    fmt::print("round {}: chat {:.0f} events/s, jq {:.0f} lines/s; one event: chat {:.2f} ms, jq {:.2f} ms\n",
               round + 1, chat_rate.back(), jq_rate.back(), chat_latency.back(), jq_latency.back());
  }
  std::filesystem::remove_all(dir);

  const auto chat = bench::round_stats(chat_rate);
  const auto jq = bench::round_stats(jq_rate);
  const auto chat_one = bench::round_stats(chat_latency);
  const auto jq_one = bench::round_stats(jq_latency);
  fmt::print("\n{} stream-json lines, {} rounds, load average {}\n", lines, rounds, bench::load_average());
  fmt::print("events per second (min/median/max): chat channel {:.0f}/{:.0f}/{:.0f}, jq -c . {:.0f}/{:.0f}/{:.0f}\n",
             chat.min, chat.median, chat.max, jq.min, jq.median, jq.max);
  fmt::print("rate ratio chat / jq (median): {:.2f}x  (goal: at least 1x)\n", chat.median / jq.median);
  fmt::print("one event, ms (min/median/max of round medians): chat {}, jq {}\n", bench::min_median_max(chat_one),
             bench::min_median_max(jq_one));
  fmt::print("latency ratio chat / jq (median): {:.1f}x  (chat waits out its {} ms batch window)\n",
             chat_one.median / jq_one.median, 16);
  return 0;
}
