// Helpers of the agent tests: a scoped environment and the fixture folders.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolt::agents::test {

inline std::string fixtures() { return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents"; }
inline std::string fake_bin() { return fixtures() + "/bin"; }

// Sets and unsets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv& set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
    return *this;
  }
  // A clean slate for detection: only the fake programs on PATH, no home, no API keys.
  ScopedEnv& isolate(const std::string& path) {
    set("PATH", path);
    for (const char* name : {"HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "ANTHROPIC_API_KEY", "OPENAI_API_KEY",
                             "GEMINI_API_KEY", "GOOGLE_API_KEY", "CURSOR_API_KEY", "GH_TOKEN", "GITHUB_TOKEN",
                             "CLAUDE_CONFIG_DIR", "CODEX_HOME"}) {
      unset(name);
    }
    return *this;
  }

 private:
  void save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace zolt::agents::test
