// driver_pass_bench: the composer driver's own CPU time for one pass over 50 bound panes, 10 of them
// with queued messages for a fake agent that is working (so every pass reads those 10 screens and notes
// why they wait), printed beside the 300 ms pass interval. The peer is the sqlite3 shell running the
// same per-pane queries (pause switch and queue of all 50 panes) on the same file: the part of a pass
// no driver can avoid. The shell is a process of its own that opens the file each time, which the
// driver never does in a pass, so the shell's start with the file opened and no query is timed in the
// same rounds and left out of the peer's figure the ratio uses.
//
//   driver_pass_bench [--rounds N] [--dir FOLDER]
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "commands/commands.h"
#include "composer/bindings.h"
#include "composer/driver.h"
#include "composer/queue_store.h"
#include "round_stats.h"
#include "store/database.h"
#include "terminals/control.h"
#include "terminals/spawn.h"

namespace {

using namespace zolt;

constexpr int kPanes = 50;
constexpr int kQueued = 10;
constexpr double kPassIntervalMs = 300;

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string target_of(int pane) {
  return "pane-" + std::to_string(pane);
}

// The same statements a pass issues for every bound pane, as one script for the shell.
std::string peer_script() {
  std::string script;
  for (int pane = 0; pane < kPanes; ++pane) {
    script += fmt::format("SELECT paused FROM composer_targets WHERE target = '{}';\n", target_of(pane));
    script += fmt::format(
        "SELECT {} FROM composer_messages WHERE target = '{}' AND state = 'pending' ORDER BY position, id;\n",
        composer::kMessageColumns, target_of(pane));
  }
  return script;
}

double run_peer(const std::string& db_path, const std::string& script_path) {
  return bench::time_ms([&] {
    const std::string command = fmt::format("sqlite3 '{}' < '{}' > /dev/null", db_path, script_path);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
  });
}

// The shell's start and the file's opening (its schema read by one trivial query), without the queries.
double run_peer_start(const std::string& db_path) {
  return bench::time_ms([&] {
    const std::string command = fmt::format("sqlite3 '{}' 'SELECT 1 FROM composer_targets LIMIT 0;' > /dev/null", db_path);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sqlite3 failed\n");
  });
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 30;
  std::string dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  const std::string folder = fmt::format("{}/driver-pass-bench-{}", dir, ::getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto built = commands::build_headless_state(folder);
  if (!built) {
    std::fprintf(stderr, "no state: %s\n", app_error_message(built.error()).c_str());
    return 1;
  }
  AppState& state = **built;

  // Ten working agents with a queued message each; forty panes bound to terminals with nothing queued.
  for (int pane = 0; pane < kPanes; ++pane) {
    std::uint32_t id = 100000 + static_cast<std::uint32_t>(pane);
    if (pane < kQueued) {
      terminals::TerminalSpawnRequest request;
      request.program = std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/pty-bin/claude";
      request.cwd = folder;
      request.title = "agent";
      request.env = {{"FAKE_AGENT_SCREEN", "busy"}};
      request.agent = true;
      request.agent_id = "claude";
      auto info = terminals::spawn_terminal(
          state.terminals, [&] { return state.take_session_id(); }, std::move(request), std::nullopt, std::nullopt);
      if (!info) {
        std::fprintf(stderr, "spawn failed: %s\n", app_error_message(info.error()).c_str());
        return 1;
      }
      id = info->id;
      (void)composer::composer_queue_insert(*state.db->lock(), target_of(pane), "queued while working", false);
    }
    (void)composer::composer_bind(state.composer, *state.db, target_of(pane), id);
  }
  // The agents draw their working screens.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const std::string script_path = folder + "/peer.sql";
  {
    std::FILE* file = std::fopen(script_path.c_str(), "we");
    const std::string script = peer_script();
    std::fwrite(script.data(), 1, script.size(), file);
    std::fclose(file);
  }
  const bool peer = std::system("command -v sqlite3 > /dev/null") == 0;

  std::vector<double> cpu;
  std::vector<double> wall;
  std::vector<double> peer_wall;
  std::vector<double> peer_start;
  std::vector<double> peer_queries;
  for (int round = 0; round < rounds; ++round) {
    const double start_cpu = thread_cpu_ms();
    wall.push_back(bench::time_ms([&] { composer::composer_driver_pass(state); }));
    cpu.push_back(thread_cpu_ms() - start_cpu);
    if (peer) {
      peer_wall.push_back(run_peer(folder + "/zolt.db", script_path));
      peer_start.push_back(run_peer_start(folder + "/zolt.db"));
      peer_queries.push_back(std::max(0.0, peer_wall.back() - peer_start.back()));
    }
  }
  const auto note = composer::composer_note_of(state.composer, target_of(0));
  const auto cpu_stats = bench::round_stats(cpu);
  const auto wall_stats = bench::round_stats(wall);
  std::printf("driver pass, %d bound panes, %d with queued messages (held: %s), %d rounds, load %s\n", kPanes, kQueued,
              note.value_or("no note").c_str(), rounds, bench::load_average().c_str());
  std::printf("  driver thread CPU ms min/median/max: %s  (%.2f%% of the %.0f ms pass interval)\n",
              bench::min_median_max(cpu_stats).c_str(), cpu_stats.median * 100 / kPassIntervalMs, kPassIntervalMs);
  std::printf("  pass wall ms min/median/max:         %s\n", bench::min_median_max(wall_stats).c_str());
  if (peer) {
    const auto peer_stats = bench::round_stats(peer_wall);
    const auto start_stats = bench::round_stats(peer_start);
    const auto query_stats = bench::round_stats(peer_queries);
    std::printf("  sqlite3 shell, same queries, wall ms: %s  (includes the shell's process start)\n",
                bench::min_median_max(peer_stats).c_str());
    std::printf("  sqlite3 shell start, file opened:     %s\n", bench::min_median_max(start_stats).c_str());
    std::printf("  sqlite3 queries without the start:    %s  (ratio driver CPU / these: %.2f)\n",
                bench::min_median_max(query_stats).c_str(),
                query_stats.median > 0 ? cpu_stats.median / query_stats.median : 0.0);
  } else {
    std::printf("  sqlite3 shell not installed: no peer figure\n");
  }

  for (const auto& info : terminals::terminal_infos(*state.terminals)) {
    (void)terminals::terminal_remove(state.terminals, info.id, nullptr);
  }
  std::filesystem::remove_all(folder);
  // _Exit skips the flush of standard output.
  std::fflush(stdout);
  std::_Exit(0);
}
