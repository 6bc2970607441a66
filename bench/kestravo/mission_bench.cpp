// mission_bench: a synthetic mission of 200 tasks in a dependency graph (40 chains of 5), carried out
// by fake workers that finish at once, from approval to integrated and done. Prints the planner's own
// CPU time per task (the program's threads: runner passes, start, verification and integration
// threads) beside the CPU time of the git processes it ran for that work, per task. git is the peer:
// the ratio says how much the planner adds on top of the git work it cannot avoid.
//
//   mission_bench [--tasks N] [--chain N] [--parallel N] [--pass-ms N] [--dir FOLDER]
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "commands/commands.h"
#include "core/folder_trust.h"
#include "git/worktree.h"
#include "kestravo/agent_host.h"
#include "kestravo/runner.h"
#include "kestravo/store.h"
#include "kestravo/stream_watch.h"
#include "round_stats.h"
#include "store/database.h"

namespace {

using namespace zolt;
using namespace zolt::kestravo;

double cpu_ms(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Workers that finish at once: the start writes the task's file into its worktree and reports back.
class InstantHost : public AgentHost {
 public:
  InstantHost(std::shared_ptr<store::Database> db, std::string data, std::string folder)
      : m_db(std::move(db)), m_data(std::move(data)), m_folder(std::move(folder)) {}

  std::shared_ptr<store::Database> database() override { return m_db; }
  std::string data_folder() override { return m_data; }
  std::optional<std::string> workspace_folder() override { return m_folder; }
  bool workspace_trusted() override { return true; }
  Result<StartedSession> start_session(SessionStart start, std::shared_ptr<StreamWatch> watch) override {
    git::Worktree row = [&] {
      auto conn = m_db->lock();
      return git::worktree_get(*conn, start.worktreeId.value_or("")).value_or(git::Worktree{});
    }();
    std::ofstream(row.path + "/" + watch->id + ".txt") << "work of " << watch->id << "\n";
    push_outcome(*watch->queue, TurnEnded{true, watch->id, "done", watch->run, TurnEnd::Done});
    return StartedSession{std::nullopt, ++m_sessions};
  }
  Result<void> send_message(std::uint32_t, const std::string&) override { return {}; }
  void stop_session(std::uint32_t) override {}
  bool session_running(std::uint32_t) override { return true; }

 private:
  std::shared_ptr<store::Database> m_db;
  std::string m_data;
  std::string m_folder;
  std::atomic<std::uint32_t> m_sessions{0};
};

void git_in(const std::string& folder, std::vector<std::string> args) {
  base::SpawnOptions options;
  options.argv = {"git", "-C", folder};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  (void)base::run_capture(options, 60000);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  int chain = 5;
  std::uint32_t parallel = 8;
  // The composer driver's pass interval: the runner's own cost grows with the passes it makes.
  int pass_ms = 300;
  std::string dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--tasks") == 0) count = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--chain") == 0) chain = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--parallel") == 0) parallel = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--pass-ms") == 0) pass_ms = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  const std::string root = fmt::format("{}/kestravo-bench-{}", dir, ::getpid());
  const std::string repo = root + "/repo";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(repo);
  git_in(repo, {"init", "-q", "-b", "main"});
  std::ofstream(repo + "/README") << "bench\n";
  git_in(repo, {"add", "-A"});
  git_in(repo, {"-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-q", "-m", "base"});

  auto built = commands::build_headless_state(root + "/data");
  if (!built) {
    std::fprintf(stderr, "no state: %s\n", app_error_message(built.error()).c_str());
    return 1;
  }
  AppState& state = **built;
  auto host = std::make_shared<InstantHost>(state.db, root + "/data", repo);

  // The mission, its worktree mission and its plan, written straight to the store: a plan this large
  // is beyond what a planner may propose, and the figure is about running it.
  const auto check = git::worktree_repo_check(repo);
  if (!check) return 1;
  const git::WorktreeMission worktrees = git::worktree_mission_new(*check, std::string("bench"));
  KestravoMission mission;
  mission.id = "om0bench0";
  mission.repoRoot = *check->repoRoot;
  mission.folder = repo;
  mission.objective = "bench";
  mission.state = MissionState::Draft;
  mission.planner = mission.worker = "claude";
  mission.maxParallel = parallel;
  mission.maxRounds = 0;
  mission.verifyTimeoutSecs = 60;
  mission.worktreeMission = worktrees.id;
  std::vector<PlannedTask> plan;
  for (int i = 0; i < count; ++i) {
    PlannedTask task{fmt::format("t{}", i), fmt::format("Task {}", i), "", {}, {}};
    if (i % chain != 0) task.dependsOn.push_back(fmt::format("t{}", i - 1));
    plan.push_back(std::move(task));
  }
  {
    auto conn = state.db->lock();
    bool ok = git::worktree_mission_insert(*conn, worktrees).has_value() &&
              kestravo_mission_insert(*conn, mission).has_value() &&
              kestravo_plan_replace(*conn, mission.id, plan, "claude").has_value() &&
              kestravo_mission_set_state(*conn, mission.id, MissionState::Ready, std::nullopt).has_value() &&
              kestravo_mission_set_state(*conn, mission.id, MissionState::Running, std::nullopt).has_value();
    if (!ok) {
      std::fprintf(stderr, "the mission could not be stored\n");
      return 1;
    }
  }

  auto planner = std::make_shared<KestravoState>();
  const double self_start = cpu_ms(RUSAGE_SELF);
  const double children_start = cpu_ms(RUSAGE_CHILDREN);
  int passes = 0;
  MissionState reached = MissionState::Running;
  const double wall = bench::time_ms([&] {
    while (true) {
      kestravo_step(planner, host);
      ++passes;
      {
        auto conn = state.db->lock();
        reached = kestravo_mission_get(*conn, mission.id).value().state;
      }
      if (reached == MissionState::Done || reached == MissionState::Failed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(pass_ms));
    }
  });
  const double self_ms = cpu_ms(RUSAGE_SELF) - self_start;
  const double git_ms = cpu_ms(RUSAGE_CHILDREN) - children_start;
  std::string error;
  {
    auto conn = state.db->lock();
    error = kestravo_mission_get(*conn, mission.id).value().error.value_or("");
  }
  std::printf("KESTRAVO mission of %d tasks (chains of %d, %u at a time), %d passes %d ms apart, load %s\n", count,
              chain, parallel, passes, pass_ms, bench::load_average().c_str());
  std::printf("  ended %s%s%s\n", std::string(mission_state_text(reached)).c_str(), error.empty() ? "" : ": ",
              error.c_str());
  std::printf("  planner's own CPU per task: %.2f ms (aim < 50 ms)\n", self_ms / count);
  std::printf("  git CPU per task (peer):    %.2f ms   ratio planner / git: %.2f\n", git_ms / count,
              git_ms > 0 ? self_ms / git_ms : 0.0);
  std::printf("  wall per task:              %.2f ms (%.1f s in all)\n", wall / count, wall / 1000);
  std::filesystem::remove_all(root);
  std::fflush(stdout);
  std::_Exit(0);
}
