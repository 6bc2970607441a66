// One chat turn of the real Claude Code (the pinned install of scripts/setup) through the workbench's
// chat commands, against the same program run directly as `claude -p TEXT --output-format stream-json
// --verbose`, both on the fake model service on 127.0.0.1 with the scratch home the real-agents tests
// seed. Each side is timed from the program's start: to its `system`/`init` message, and to its
// "result" message (the whole turn). The first is the same event on both sides: the chat's earlier
// messages (the answer to its own initialize request) have no counterpart in a `claude -p` run.
// Interleaved rounds, min/median/max, the load average, ratios.
// Arguments: rounds (5).
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "commands/commands.h"
#include "core/dispatcher.h"
#include "platform/channel.h"
#include "platform/events.h"
#include "round_stats.h"

using namespace zolt;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTurnLimit = std::chrono::seconds(120);

struct TurnTimes {
  double first_ms = -1;
  double whole_ms = -1;
};

double ms_since(Clock::time_point start, Clock::time_point at) {
  return std::chrono::duration<double, std::milli>(at - start).count();
}

// The message both sides print once the agent has started its turn.
bool is_system_init(const Json& message) {
  return message.is_object() && message.value("type", "") == "system" && message.value("subtype", "") == "init";
}

// Notes when the agent's `system`/`init` message and its "result" reach the chat channel.
class TurnSink : public platform::ChannelSink {
 public:
  bool send(std::uint64_t, Json message) override {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    for (const auto& event : message) {
      if (event.value("event", "") != "message") continue;
      if (!m_first && is_system_init(event["data"])) m_first = now;
      if (event["data"].value("type", "") == "result" && !m_result) m_result = now;
    }
    m_changed.notify_all();
    return true;
  }
  std::optional<TurnTimes> wait(Clock::time_point start) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_until(lock, Clock::now() + kTurnLimit, [&] { return m_result.has_value(); }) || !m_first)
      return std::nullopt;
    return TurnTimes{ms_since(start, *m_first), ms_since(start, *m_result)};
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<Clock::time_point> m_first;
  std::optional<Clock::time_point> m_result;
};

struct Answer {
  bool ok = false;
  Json value;
};

Answer call(const core::CommandTable& table, const core::CommandContext& context, const std::string& command, Json args,
            std::shared_ptr<platform::ChannelSink> sink) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  platform::Invoke invoke;
  invoke.message.command = command;
  invoke.message.payload = std::move(args);
  invoke.message.channels = std::move(sink);
  invoke.responder =
      platform::Responder([promise](bool ok, Json value) { promise->set_value({ok, std::move(value)}); });
  if (!core::dispatch_command(std::move(invoke), table, context)) return {false, Json("no such command")};
  return future.get();
}

// The fake model service; its port once it said it.
std::optional<base::Process> start_fake_api(std::uint16_t& port) {
  base::SpawnOptions options;
  options.argv = {"python3", std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/model_api/fake-model-api"};
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Inherit;
  auto started = base::Process::spawn(options);
  if (!started) return std::nullopt;
  std::string line;
  char c = 0;
  while (line.size() < 16) {
    pollfd p{started->stdout_pipe().get(), POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0 || ::read(p.fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  if (line.empty()) return std::nullopt;
  port = static_cast<std::uint16_t>(std::stoi(line));
  return std::move(*started);
}

// A scratch home below the build folder, seeded by the tests' script; its environment is this process's.
bool seed_home(const std::string& home, const std::string& project, const std::string& origin, const std::string& bin) {
  base::SpawnOptions options;
  options.argv = {"python3",     std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/model_api/seed-agent-home",
                  "--home",      home,
                  "--workspace", project,
                  "--origin",    origin};
  auto run = base::run_capture(options, 60000);
  if (!run || !run->status.success()) return false;
  const Json env = Json::parse(run->out, nullptr, false);
  if (!env.is_object()) return false;
  for (const auto& [name, value] : env.items()) setenv(name.c_str(), value.get<std::string>().c_str(), 1);
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    unsetenv(proxy);
  }
  unsetenv("CLAUDE_CONFIG_DIR");
  setenv("HOME", home.c_str(), 1);
  for (const auto& [name, folder] :
       {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
        std::pair{"XDG_STATE_HOME", ".local/state"}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
    fs::create_directories(home + "/" + folder);
    setenv(name, (home + "/" + folder).c_str(), 1);
  }
  setenv("PATH", (bin + ":/usr/local/bin:/usr/bin:/bin").c_str(), 1);
  return true;
}

// The program run directly: from its start to its first line and to its "result" line.
std::optional<TurnTimes> direct_turn(const std::string& claude, const std::string& project, const std::string& text) {
  base::SpawnOptions options;
  options.argv = {claude, "-p", text, "--output-format", "stream-json", "--verbose"};
  options.cwd = project;
  options.stdout_mode = base::Stdio::Pipe;
  options.stderr_mode = base::Stdio::Null;
  const auto start = Clock::now();
  auto child = base::Process::spawn(options);
  if (!child) return std::nullopt;
  TurnTimes times;
  std::string pending;
  char buffer[65536];
  const auto deadline = start + kTurnLimit;
  while (times.whole_ms < 0 && Clock::now() < deadline) {
    pollfd p{child->stdout_pipe().get(), POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
    if (got <= 0) break;
    const auto now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const Json line = Json::parse(pending.substr(0, end), nullptr, false);
      if (!line.is_object()) continue;
      if (times.first_ms < 0 && is_system_init(line)) times.first_ms = ms_since(start, now);
      if (line.value("type", "") == "result") times.whole_ms = ms_since(start, now);
    }
  }
  child->kill_group(SIGKILL);
  (void)child->wait_for(5000);
  if (times.whole_ms < 0 || times.first_ms < 0) return std::nullopt;
  return times;
}

struct Workbench {
  std::shared_ptr<AppState> state;
  platform::StateStore states;
  platform::Runtime runtime{"zolt-bench"};
  core::CommandTable table = commands::build_command_table();
};

// One turn through the chat commands: the session starts with the message as its task.
std::optional<TurnTimes> workbench_turn(Workbench& bench, const std::string& text) {
  const core::CommandContext context{bench.states, bench.runtime};
  auto sink = std::make_shared<TurnSink>();
  const Json args{{"agentId", "claude"}, {"resume", false}, {"task", text}, {"onEvent", "__CHANNEL__:1"}};
  const auto start = Clock::now();
  const Answer started = call(bench.table, context, "agent_chat_start", args, sink);
  if (!started.ok) {
    std::fprintf(stderr, "agent_chat_start failed: %s\n", started.value.dump().c_str());
    return std::nullopt;
  }
  const auto times = sink->wait(start);
  const Json id{{"id", started.value["id"]}};
  (void)call(bench.table, context, "agent_chat_remove", id, sink);
  return times;
}

std::string ratio(double ours, double peer) {
  return peer > 0 ? fmt::format("{:.2f}", ours / peer) : "n/a";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string install =
      std::getenv("ZOLT_REAL_AGENTS_DIR") && *std::getenv("ZOLT_REAL_AGENTS_DIR")
          ? std::getenv("ZOLT_REAL_AGENTS_DIR")
          : fmt::format("{}/zoltmirva-agents/{}",
                        std::getenv("XDG_CACHE_HOME") && *std::getenv("XDG_CACHE_HOME")
                            ? std::string(std::getenv("XDG_CACHE_HOME"))
                            : std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.cache",
                        ZOLT_REAL_AGENTS_KEY);
  const std::string bin = install + "/node_modules/.bin";
  const std::string claude = bin + "/claude";
  if (::access(claude.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "the pinned Claude Code is not installed (no %s): run scripts/setup\n", claude.c_str());
    return 1;
  }

  // Codex and the other programs would set up sandboxes under the system's temporary folder; the
  // scratch folders lie beside the build, as the tests' do.
  const fs::path scratch = fs::path(ZOLT_BINARY_DIR) / "real-agents-homes" / fmt::format("bench-{}", getpid());
  const std::string project = (scratch / "project").string();
  fs::create_directories(project);
  if (std::system(fmt::format("git init --quiet '{}'", project).c_str()) != 0) return 1;

  std::uint16_t port = 0;
  auto api = start_fake_api(port);
  if (!api) {
    std::fprintf(stderr, "the fake model service did not start\n");
    return 1;
  }
  if (!seed_home((scratch / "home").string(), fs::canonical(project).string(), fmt::format("http://127.0.0.1:{}", port),
                 bin)) {
    std::fprintf(stderr, "could not seed the scratch home\n");
    return 1;
  }

  platform::set_event_emitter([](std::string_view, const Json&) {});
  Workbench bench;
  auto state = commands::build_headless_state((scratch / "data").string());
  if (!state) return 1;
  bench.state = *state;
  bench.states.manage(bench.state);
  const core::CommandContext context{bench.states, bench.runtime};
  auto none = std::make_shared<TurnSink>();
  if (!call(bench.table, context, "workspace_open", Json{{"paths", Json::array({project})}}, none).ok ||
      !call(bench.table, context, "workspace_trust_set", Json{{"trusted", true}}, none).ok) {
    std::fprintf(stderr, "could not open and trust the project\n");
    return 1;
  }

  // One of each first, unmeasured: the first start of Node reads the program from disk.
  if (!workbench_turn(bench, "warm up") || !direct_turn(claude, project, "warm up")) {
    std::fprintf(stderr, "a warm-up turn failed\n");
    return 1;
  }
  std::vector<double> ours_first, ours_whole, peer_first, peer_whole;
  for (int round = 0; round < rounds; ++round) {
    const std::string text = fmt::format("bench turn {}", round);
    // Alternating which goes first, so neither always finds the other's files in the cache.
    std::optional<TurnTimes> ours, peer;
    if (round % 2 == 0) {
      ours = workbench_turn(bench, text);
      peer = direct_turn(claude, project, text);
    } else {
      peer = direct_turn(claude, project, text);
      ours = workbench_turn(bench, text);
    }
    if (!ours || !peer) {
      std::fprintf(stderr, "round %d failed (workbench %s, direct %s)\n", round, ours ? "ok" : "failed",
                   peer ? "ok" : "failed");
      return 1;
    }
    ours_first.push_back(ours->first_ms);
    ours_whole.push_back(ours->whole_ms);
    peer_first.push_back(peer->first_ms);
    peer_whole.push_back(peer->whole_ms);
  }
  bench.runtime.wait_idle();
  api->kill_group(SIGTERM);
  (void)api->wait_for(5000);
  fs::remove_all(scratch);

  const auto of = bench::round_stats(ours_first), ow = bench::round_stats(ours_whole);
  const auto pf = bench::round_stats(peer_first), pw = bench::round_stats(peer_whole);
  std::printf(
      "one chat turn of the real Claude Code on the fake model service, ms from the program's start, "
      "min/median/max over %d rounds:\n",
      rounds);
  std::printf("  system/init:  ZOLTMIRVA chat %s   claude -p stream-json %s   ratio %s (aim <= 1.1)\n",
              bench::min_median_max(of).c_str(), bench::min_median_max(pf).c_str(),
              ratio(of.median, pf.median).c_str());
  std::printf("  whole turn:   ZOLTMIRVA chat %s   claude -p stream-json %s   ratio %s (aim <= 1.1)\n",
              bench::min_median_max(ow).c_str(), bench::min_median_max(pw).c_str(),
              ratio(ow.median, pw.median).c_str());
  std::printf("  load average %s\n", bench::load_average().c_str());
  return 0;
}
