/*
 * Keeps a process-wide list of the NAME=VALUE entries it has put into the environment, so that
 * they can be filtered out of a child's environment or unset again. The list has no lock of its
 * own.
 */
#include "base/engine_environment.h"

#include <algorithm>
#include <cstdlib>

namespace zolt::base {

namespace {

// Whole entries ("NAME=VALUE"): a child given the same name with another value by its caller keeps it.
std::vector<std::string>& engine_entries() {
  static std::vector<std::string> entries;
  return entries;
}

}  // namespace

void set_for_engine_only(std::string_view name, std::string_view value) {
  const std::string key(name);
  if (std::getenv(key.c_str())) return;
  if (::setenv(key.c_str(), std::string(value).c_str(), 0) != 0) return;
  // Recorded only once setenv has succeeded, so a variable the user had set never enters the list
  // and is neither filtered nor unset.
  engine_entries().push_back(key + "=" + std::string(value));
}

std::vector<std::string> without_engine_only(std::vector<std::string> environment) {
  const auto& entries = engine_entries();
  if (entries.empty()) return environment;
  std::erase_if(environment, [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  });
  return environment;
}

bool engine_only_entries_set() { return !engine_entries().empty(); }

void unset_engine_only() {
  for (const auto& entry : engine_entries()) ::unsetenv(entry.substr(0, entry.find('=')).c_str());
  engine_entries().clear();
}

}  // namespace zolt::base
