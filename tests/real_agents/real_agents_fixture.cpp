#include "real_agents/real_agents_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agents/probe.h"
#include "base/process.h"
#include "commands/agents.h"
#include "support/eventually.h"
#include "support/scoped_env.h"

namespace zolt::real_agents::test {

namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// The folder of the `node` that runs the programs (their scripts start with "#!/usr/bin/env node").
std::string node_dir() {
  for (const char* dir : {"/usr/local/bin", "/usr/bin"}) {
    if (::access((std::string(dir) + "/node").c_str(), X_OK) == 0) return dir;
  }
  return "/usr/bin";
}

// Runs the seeding script that the window tests share: it writes the scratch home's files and answers
// the environment the programs need.
Json seed_home(const std::string& home, const std::string& workspace, const std::string& origin,
               const std::vector<std::string>& extra_args = {}) {
  base::SpawnOptions options;
  options.argv = {"python3",     std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/model_api/seed-agent-home",
                  "--home",      home,
                  "--workspace", workspace,
                  "--origin",    origin};
  options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
  auto run = base::run_capture(options, 60000);
  EXPECT_TRUE(run.has_value() && run->status.success()) << (run ? run->err : zolt::app_error_message(run.error()));
  if (!run) return Json::object();
  Json env = Json::parse(run->out, nullptr, false);
  EXPECT_TRUE(env.is_object()) << run->out;
  return env.is_object() ? env : Json::object();
}

// A fresh folder beside the installed programs: Codex refuses to set up its sandbox helpers below the
// system's temporary folder, where the build folder itself may lie (a clone in /tmp).
std::unique_ptr<zolt::test::TempDir> scratch_home() {
  const std::string base = (fs::path(install_dir()).parent_path() / "homes").string();
  fs::create_directories(base);
  zolt::test::ScopedEnv tmpdir;
  tmpdir.set("TMPDIR", base);
  return std::make_unique<zolt::test::TempDir>();
}

}  // namespace

std::vector<std::string> pinned_packages() {
  std::vector<std::string> out;
  std::ifstream in(std::string(ZOLT_SOURCE_DIR) + "/scripts/agent-versions.txt");
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    out.push_back(line.substr(start, line.find_last_not_of(" \t\r") - start + 1));
  }
  return out;
}

const std::string& install_dir() {
  // Read once, before a fixture points HOME at its scratch folder.
  static const std::string dir = [] {
    const std::string override_dir = env_or("ZOLT_REAL_AGENTS_DIR", "");
    if (!override_dir.empty()) return override_dir;
    const std::string cache = env_or("XDG_CACHE_HOME", env_or("HOME", "/nonexistent") + "/.cache");
    return cache + "/zoltmirva-agents/" + ZOLT_REAL_AGENTS_KEY;
  }();
  return dir;
}

namespace {
// Read at load, before the command harness and the fixtures point HOME elsewhere.
[[maybe_unused]] const std::string& g_install_dir = install_dir();
}  // namespace

bool shows_start_dialog(const std::string& screen) {
  for (const auto& dialog : kStartDialogs) {
    if (screen.find(dialog) != std::string::npos) return true;
  }
  return false;
}

std::string missing_install() {
  const std::string bin = install_dir() + "/node_modules/.bin";
  for (const char* program : {"claude", "codex", "gemini", "opencode", "copilot"}) {
    if (::access((bin + "/" + program).c_str(), X_OK) != 0) {
      return "the pinned agent programs are not installed (no " + bin + "/" + program +
             "): run scripts/setup, which installs scripts/agent-versions.txt";
    }
  }
  return "";
}

RealAgentsFixture::RealAgentsFixture() : m_home(scratch_home()), home(*m_home) {
  env.set("PATH", install_dir() + "/node_modules/.bin:" + node_dir() + ":/usr/bin:/bin");
  env.set("HOME", home.path());
  for (const auto& [name, folder] : std::map<std::string, std::string>{{"XDG_CONFIG_HOME", ".config"},
                                                                       {"XDG_DATA_HOME", ".local/share"},
                                                                       {"XDG_STATE_HOME", ".local/state"},
                                                                       {"XDG_CACHE_HOME", ".cache"}}) {
    fs::create_directories(home.path() + "/" + folder);
    env.set(name, home.path() + "/" + folder);
  }
  env.unset("CLAUDE_CONFIG_DIR");
  // A user at a desktop, not a CI job: Gemini CLI takes a CI variable as "not interactive" and waits for
  // its prompt on standard input instead of showing its screen.
  for (const char* marker : {"CI", "CONTINUOUS_INTEGRATION", "BUILD_NUMBER", "RUN_ID", "GITHUB_ACTIONS", "GITLAB_CI"}) {
    env.unset(marker);
  }
  // Nothing leaves the machine: every program's model service is the fake one on loopback.
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    env.unset(proxy);
  }
  const Json seeded = seed_home(home.path(), workspace(), api.origin());
  for (const auto& [name, value] : seeded.items()) {
    env.set(name, value.get<std::string>());
  }
}

std::string RealAgentsFixture::workspace() const {
  return fs::canonical(repo.path()).string();
}

void RealAgentsFixture::write_codex_config(const std::string& extra) {
  seed_home(home.path(), workspace(), api.origin(), {"--only", "codex", "--codex-extra", extra});
}

Json RealAgentsFixture::launch(const std::string& agent, Json extra) {
  Json args{{"agentId", agent}, {"cols", 120}, {"rows", 40}, {"resume", false}, {"onEvent", channel(9)}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return ok("agent_launch", args);
}

Json RealAgentsFixture::detect_answering(const std::vector<std::string>& agents) {
  const auto timed_out = [](const Json& text) {
    return text.is_string() && text.get<std::string>().find("no answer within") != std::string::npos;
  };
  // The shipped 10 s per probe is for a user's machine; Gemini CLI alone spends some 4 s of processor
  // time reading its version, and a sanitizer run starts three shards of this tier at once on two busy
  // processors (a two-core run saw all three 10 s attempts time out). The probes here get a minute:
  // what this tier checks is what the programs answer, the deadline has its own tests.
  agents::ProbeLimits limits;
  limits.timeout_ms = 60'000;
  Json detected;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto answer = commands::agents_detect_with(*state, true, limits);
    if (!answer) ADD_FAILURE() << zolt::app_error_message(answer.error());
    detected = answer ? std::move(*answer) : Json::array();
    bool again = false;
    for (const auto& agent : detected) {
      if (std::find(agents.begin(), agents.end(), agent.value("id", "")) == agents.end()) continue;
      const Json check = agent.value("flagCheck", Json());
      again = again || timed_out(agent.value("versionError", Json())) ||
              (check.is_object() && timed_out(check.value("error", Json())));
    }
    if (!again) break;
  }
  return detected;
}

std::string RealAgentsFixture::screen(std::uint32_t id) {
  const auto answer = call("terminal_screen", {{"id", id}});
  if (!answer.ok || !answer.value.is_array()) return "";
  std::string out;
  for (const auto& row : answer.value) out += row.get<std::string>() + "\n";
  return out;
}

Json RealAgentsFixture::terminal(std::uint32_t id) {
  for (const auto& entry : ok("terminal_list")) {
    if (entry["id"] == id) return entry;
  }
  return Json();
}

bool RealAgentsFixture::wait_screen(std::uint32_t id, const std::string& text, std::chrono::milliseconds limit) {
  bool seen = false;
  zolt::test::eventually(
      [&] {
        const std::string shown = screen(id);
        seen = shown.find(text) != std::string::npos;
        const Json info = terminal(id);
        return seen || shows_start_dialog(shown) || !info.is_object() || info["running"] != true;
      },
      limit);
  return seen;
}

bool RealAgentsFixture::submit(std::uint32_t id, const std::string& words) {
  ok("terminal_write", {{"id", id}, {"data", words}});
  if (!wait_screen(id, words)) return false;
  return zolt::test::eventually(
      [&] {
        ok("terminal_write", {{"id", id}, {"data", "\r"}});
        return zolt::test::eventually([&] { return !api.requests_with(words).empty(); }, std::chrono::seconds(3));
      },
      std::chrono::seconds(120));
}

bool RealAgentsFixture::wait_turns(std::uint64_t id, int count) {
  return wait_events(id, [&](const auto& events) { return results(events) >= count; }, std::chrono::seconds(120));
}

bool RealAgentsFixture::wait_state(std::uint32_t id, const std::string& state_name) {
  return zolt::test::eventually([&] { return session(id).value("state", "") == state_name; },
                                std::chrono::seconds(120));
}

std::vector<Json> RealAgentsFixture::result_messages(std::uint64_t id) const {
  std::vector<Json> out;
  for (const auto& event : events(id)) {
    if (event.value("event", "") == "message" && event["data"].value("type", "") == "result") {
      out.push_back(event["data"]);
    }
  }
  return out;
}

}  // namespace zolt::real_agents::test
