// Restores the environment variables a test changes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zolt::test {

// Saves the named variables when built and puts them back when destroyed, so create it before the
// first change.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) {
    for (auto& name : names) {
      const char* value = std::getenv(name.c_str());
      // An unset variable is kept as nullopt, distinct from one set to an empty text, so the
      // destructor knows to unset it.
      m_saved.push_back({std::move(name), value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // A copy would restore the same variables a second time.
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace zolt::test
