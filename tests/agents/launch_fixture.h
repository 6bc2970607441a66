// A workspace on a real repository, a folder of fake agent programs on PATH that record how they were
// started, and helpers to add teammates and worktrees: for the launch preparation and command tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "support/command_harness.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::test {

// Records its arguments (NUL-separated), environment and folder beside $FAKE_AGENT_RECORD; the
// arguments file appears last and whole, so a test can wait for it. Ends with $FAKE_AGENT_EXIT.
// A launch may probe the program's version and help first: those runs answer nothing and record nothing.
inline constexpr const char* kRecordingAgent = R"(#!/bin/sh
case "$*" in --version|--help|"resume --help") exit 0 ;; esac
out="$FAKE_AGENT_RECORD"
env > "$out.env"
pwd > "$out.cwd"
: > "$out.tmp"
for a in "$@"; do printf '%s\000' "$a" >> "$out.tmp"; done
mv "$out.tmp" "$out.argv"
exit "${FAKE_AGENT_EXIT:-0}"
)";

class LaunchFixture : public CommandHarness {
 public:
  LaunchFixture() {
    env.set("PATH", bin.path() + ":/usr/bin:/bin");
    env.set("CLAUDE_CONFIG_DIR", claude_config.path());
    env.set("FAKE_AGENT_RECORD", record.path() + "/run");
    env.unset("FAKE_AGENT_EXIT");
    repo.write("a.txt", "one\n");
    repo.write("sub/b.txt", "two\n");
    repo.commit_all("base");
    open_workspace({repo.path()});
  }

  void install(const std::string& name, const std::string& script = kRecordingAgent) {
    const std::string path = bin.path() + "/" + name;
    std::ofstream(path) << script;
    ::chmod(path.c_str(), 0755);
  }

  std::int64_t add_teammate(const std::string& name, const std::string& engine, const std::string& role = "",
                            const std::string& brief = "", const std::string& folder = "",
                            const std::string& model = "") {
    auto connection = state->db->lock();
    auto insert = connection->prepare(
        "INSERT INTO agent_profiles (name, role, engine, brief, folder, model, created_ms, updated_ms) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0)");
    EXPECT_TRUE(insert);
    EXPECT_TRUE(insert->bind_all(name, role, engine, brief, folder, model));
    EXPECT_TRUE(insert->run());
    return connection->last_insert_rowid();
  }

  // A worktree made by the program's own worktree command (the workspace is trusted for it).
  Json make_worktree() {
    ok("workspace_trust_set", {{"trusted", true}});
    return ok("worktree_create",
              {{"missionId", nullptr}, {"owner", "agent"}, {"objective", "try"}, {"allowUncommitted", false}});
  }

  // The recorded start of the fake agent, once it has run.
  struct Recorded {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string cwd;
  };
  Recorded recorded(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const std::string base = record.path() + "/run";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(base + ".argv") && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Recorded out;
    std::ifstream args(base + ".argv", std::ios::binary);
    EXPECT_TRUE(args) << "the agent never ran";
    for (std::string arg; std::getline(args, arg, '\0');) out.args.push_back(arg);
    std::ifstream env_file(base + ".env");
    for (std::string line; std::getline(env_file, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) out.env[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::ifstream cwd_file(base + ".cwd");
    std::getline(cwd_file, out.cwd);
    return out;
  }

  // Waits until the run has an end, and answers "{exit code or null}|{reason}".
  std::string run_end(std::int64_t run) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      {
        auto connection = state->db->lock();
        auto row =
            connection->prepare("SELECT exit_code, end_reason FROM agent_runs WHERE id = ?1 AND ended_ms IS NOT NULL");
        EXPECT_TRUE(row && row->bind_all(run));
        if (row && row->step().value_or(false)) {
          const auto code = row->optional_int64(0).value_or(std::nullopt);
          return (code ? std::to_string(*code) : "null") + "|" + row->text(1).value_or("?");
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "still open";
  }
  std::int64_t last_run() {
    auto connection = state->db->lock();
    return connection->query_int64("SELECT coalesce(max(id), 0) FROM agent_runs").value_or(-1);
  }

  ScopedEnv env;
  TempDir bin;
  TempDir claude_config;
  TempDir record;
  GitRepo repo;
};

}  // namespace zolt::test
