// The back end's memory per idle agent: 20 fake Claude Code agents started through agent_launch (hooks
// on, each in its own pseudo-terminal), against tmux holding the same 20 agents in 20 windows. Each
// figure is the growth of the holder's own proportional set size divided by 20; the agents' processes
// are their own and not counted. Rounds alternate between the two, each in a fresh process.
// Arguments: rounds (3). Prints min/median/max per agent, the ratio to tmux and to the aim (< 3 MiB).
#include "headless_call.h"
#include "proc_figures.h"
#include "round_stats.h"
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "core/dispatcher.h"
#include "core/hook_receiver_start.h"
#include "platform/channel.h"
#include "platform/events.h"
#include "terminals/control.h"

using namespace zolt;
namespace fs = std::filesystem;

namespace {

constexpr int kAgents = 20;
// A round that could not be measured; a measured growth can be slightly negative (shared pages).
constexpr double kFailed = -1e9;

// Proportional set size of a process in KiB, from /proc/PID/smaps_rollup; -1 when unreadable.
long pss_kib(pid_t pid) {
  return bench::proc_figure_kib("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
}

using bench::Answer;

std::string scratch_dir(const char* name) {
  std::string pattern = (fs::temp_directory_path() / name).string() + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// One round of ours, in this (fresh) process: answers KiB per agent, or -1.
double ours_round() {
  const std::string data_dir = scratch_dir("zolt-idle-agents-data");
  const std::string project = scratch_dir("zolt-idle-agents-project");
  platform::set_event_emitter([](std::string_view, const Json&) {});
  const auto back_end = bench::HeadlessBackEnd::open(data_dir);
  if (!back_end) return -1;
  core::start_hook_receiver(*back_end->state, data_dir);
  if (!back_end->call("workspace_open", Json{{"paths", Json::array({project})}}).ok) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const long before = pss_kib(getpid());
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < kAgents; ++i) {
    const Json args{{"agentId", "claude"}, {"cols", 120}, {"rows", 32}, {"resume", false}, {"onEvent", "__CHANNEL__:1"}};
    const Answer answer = back_end->call("agent_launch", args);
    if (!answer.ok) {
      std::fprintf(stderr, "agent_launch failed: %s\n", answer.value.dump().c_str());
      return -1;
    }
    ids.push_back(answer.value["id"].get<std::uint32_t>());
  }
  // Let every agent draw its first screen and go quiet.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const long after = pss_kib(getpid());
  for (const auto id : ids) (void)terminals::terminal_remove(back_end->state->terminals, id, nullptr);
  back_end->runtime.wait_idle();
  fs::remove_all(data_dir);
  fs::remove_all(project);
  return static_cast<double>(after - before) / kAgents;
}

// One round of tmux: the server's growth per window holding the same agent.
double tmux_round(const std::string& agent) {
  const std::string socket = "zolt-bench-" + std::to_string(getpid());
  const auto tmux = [&](const std::string& rest) {
    return std::system(("tmux -L " + socket + " -f /dev/null " + rest + " >/dev/null 2>&1").c_str());
  };
  if (tmux("new-session -d -x 120 -y 32 'sleep 600'") != 0) return kFailed;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  FILE* pipe = popen(("tmux -L " + socket + " display-message -p '#{pid}'").c_str(), "r");
  pid_t server = 0;
  if (pipe) {
    if (std::fscanf(pipe, "%d", &server) != 1) server = 0;
    pclose(pipe);
  }
  double per = kFailed;
  if (server > 0) {
    const long before = pss_kib(server);
    for (int i = 0; i < kAgents; ++i) tmux("new-window -d '" + agent + "'");
    std::this_thread::sleep_for(std::chrono::seconds(4));
    per = static_cast<double>(pss_kib(server) - before) / kAgents;
  }
  tmux("kill-server");
  return per;
}

// Runs one round of ours in a child process of this program and reads its figure.
double ours_in_child(const char* self) {
  const std::string command = std::string(self) + " --one-round";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  double value = -1;
  if (std::fscanf(pipe, "%lf", &value) != 1) value = -1;
  pclose(pipe);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path bin = fs::path(ZOLT_SOURCE_DIR) / "tests/fixtures/agents/pty-bin";
  const std::string path = bin.string() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);
  if (argc > 1 && std::strcmp(argv[1], "--one-round") == 0) {
    std::printf("%.1f\n", ours_round());
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<double> ours, peer;
  for (int round = 0; round < rounds; ++round) {
    const double a = ours_in_child(self.c_str());
    const double b = tmux_round((bin / "claude").string());
    if (a < 0 || b == kFailed) {
      std::fprintf(stderr, "a round failed (ours %.1f, tmux %.1f)\n", a, b);
      return 1;
    }
    ours.push_back(a);
    peer.push_back(b);
  }
  const auto o = bench::round_stats(ours);
  const auto p = bench::round_stats(peer);
  std::printf("memory per idle agent (%d fake Claude Code agents, hooks on), min/median/max over %d rounds:\n",
              kAgents, rounds);
  std::printf("  ZOLTMIRVA back end: %s KiB\n", bench::min_median_max(o).c_str());
  std::printf("  tmux server, same agents in windows: %s KiB\n", bench::min_median_max(p).c_str());
  // tmux keeps little per window beyond its grid, so its growth can sit within the noise of PSS.
  const std::string to_tmux =
      p.median >= 1.0 ? fmt::format("{:.2f}", o.median / p.median) : "n/a (tmux grows by under 1 KiB a window)";
  std::printf("  ratio to tmux (medians): %s; ratio to the aim of 3 MiB: %.2f; load average %s\n", to_tmux.c_str(),
              o.median / (3.0 * 1024.0), bench::load_average().c_str());
  return 0;
}
