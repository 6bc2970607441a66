// A start of the program in miniature, without a window: the hand-over, the data directory's lock,
// the database with its question and the crash repairs, as the set-up hook runs them. With --open-work
// it then leaves rows open the way a running instance does; with --hold it stays alive until killed.
//   lifecycle_start DATA_DIR [--open-work] [--hold]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/start_up.h"
#include "store/connection.h"

namespace {

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

// One row of each kind that a crash leaves open.
bool open_work(zolt::store::Connection& connection) {
  return connection
      .exec_script(
          "INSERT INTO agent_profiles (id, name, engine, created_ms, updated_ms) VALUES (1, 'p', 'claude', 1, 1);"
          "INSERT INTO agent_runs (profile_id, engine, cwd, started_ms) VALUES (1, 'claude', '/w', 5);"
          "INSERT INTO composer_messages (target, text, position, state, created_ms, updated_ms) "
          "VALUES ('pane-1', 'hello', 0, 'delivering', 1, 1);"
          "INSERT INTO worktrees (id, repo_root, path, branch, base_commit, owner, session_id, mission_id, state, "
          "created_ms, updated_ms) VALUES ('w1', '/r', '/r/w1', 'b', 'c', 'agent', 7, 'm', 'active', 1, 1);")
      .has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string data_dir = argv[1];
  // A short wait for the lock keeps the tests quick; the program itself waits longer.
  auto opened = zolt::core::open_data_dir(data_dir, std::nullopt, zolt::core::native_database_dialogs(), 200);
  std::printf("locked=%d\n", opened.locked ? 1 : 0);
  if (opened.notice) std::printf("notice=%s\n", opened.notice->c_str());
  if (has_flag(argc, argv, "--open-work") && !open_work(opened.connection)) return 4;
  std::printf("ready\n");
  std::fflush(stdout);
  if (has_flag(argc, argv, "--hold")) {
    while (true) ::pause();
  }
  return 0;
}
