// Helpers of the agent tests: a scoped environment and the fixture folders.
#pragma once

#include <string>

#include "support/scoped_env.h"

namespace zolt::agents::test {

inline std::string fixtures() { return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents"; }
inline std::string fake_bin() { return fixtures() + "/bin"; }

// The shared scoped environment, plus a clean slate for detection.
class ScopedEnv : public zolt::test::ScopedEnv {
 public:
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
};

}  // namespace zolt::agents::test
