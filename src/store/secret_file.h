// The credential file: a 0600 JSON object of key to value, changed under an exclusive lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zolt::store {

// The file for a prefix: under $XDG_CONFIG_HOME (or ~/.config)/ZOLTMIRVA for the default prefix;
// for any other, "zolt-credentials-<cleaned prefix>.json" in this user's private folder
// "zolt-credentials-<uid>" of $TMPDIR (or /tmp), which is made 0700 and checked before every use.
Result<std::string> credentials_file_path(const std::string& prefix);

// Reads the whole store; a missing file is an empty store.
Result<std::map<std::string, std::string>> credentials_load(const std::string& path);

// The file's exact text: members sorted by key bytes, one per line, indented by two spaces.
std::string credentials_text(const std::map<std::string, std::string>& values);

// Writes the whole store through a temporary file (O_EXCL, O_NOFOLLOW, 0600), synced and renamed.
Result<void> credentials_save(const std::string& path, const std::map<std::string, std::string>& values);

// The file back end: each change loads, edits and saves the file while holding the process-wide
// lock and an exclusive flock on "<file>.lock", so two processes never lose each other's change.
class SecretFile {
 public:
  explicit SecretFile(std::string prefix) : m_prefix(std::move(prefix)) {}
  Result<void> set(const std::string& key, std::string_view value);
  Result<std::optional<std::string>> get(const std::string& key);
  Result<void> remove(const std::string& key);

 private:
  std::string m_prefix;
};

}  // namespace zolt::store
