#include "core/folder_trust.h"

#include <fmt/format.h>

#include "base/unicode.h"

namespace zolt {

std::string_view trust_level_name(TrustLevel level) {
  switch (level) {
    case TrustLevel::Trusted: return "trusted";
    case TrustLevel::Restricted: return "restricted";
    case TrustLevel::Undecided: return "undecided";
  }
  return "undecided";
}

std::string trust_key(std::string_view path) {
  if (base::is_valid_utf8(path)) return std::string(path);
  std::string key = "bytes:";
  for (std::size_t pos = 0; pos < path.size();) {
    const std::size_t len = base::utf8_sequence_length(path, pos);
    if (len == 0 || path[pos] == '%') {
      key += fmt::format("%{:02X}", static_cast<unsigned char>(path[pos]));
      ++pos;
      continue;
    }
    key.append(path.substr(pos, len));
    pos += len;
  }
  return key;
}

Result<std::optional<bool>> workspace_trust_row(store::Connection& connection, std::string_view path) {
  auto statement = TRY(connection.cached("SELECT trusted FROM workspace_trust WHERE path = ?1"));
  TRY(statement.bind(1, trust_key(path)));
  if (!TRY(statement.step())) return std::optional<bool>();
  return std::optional<bool>(TRY(statement.int64(0)) != 0);
}

namespace {

// The repository a folder belongs to when the program made that folder as an agent worktree or a
// mission's review worktree. Only the program's own rows count: nothing inside the folder, which the
// repository's content could forge, is read.
Result<std::optional<std::string>> program_worktree_repository(store::Connection& connection, const std::string& path) {
  auto statement =
      TRY(connection.cached("SELECT repo_root FROM worktrees WHERE path = ?1 AND state <> 'removed' "
                            "UNION ALL SELECT repo_root FROM worktree_missions WHERE review_path = ?1 LIMIT 1"));
  TRY(statement.bind(1, path));
  if (!TRY(statement.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(statement.text(0)));
}

// The nearest decision on the way up to "/"; `worktrees` says whether a worktree the program made
// passes on its repository's trust (one level only: a repository is never itself such a worktree).
Result<TrustLevel> nearest_trust(store::Connection& connection, std::string_view path, bool worktrees) {
  std::string current(path);
  while (true) {
    const auto row = TRY(workspace_trust_row(connection, current));
    if (row) return *row ? TrustLevel::Trusted : TrustLevel::Restricted;
    if (worktrees) {
      // A decision below the worktree's own folder (a restricted subfolder) has already held above.
      const auto repository = TRY(program_worktree_repository(connection, current));
      if (repository) return nearest_trust(connection, *repository, false);
    }
    if (current == "/" || current.empty()) return TrustLevel::Undecided;
    const std::size_t slash = current.rfind('/');
    if (slash == std::string::npos) return TrustLevel::Undecided;
    current = slash == 0 ? "/" : current.substr(0, slash);
  }
}

}  // namespace

Result<TrustLevel> folder_trust(store::Connection& connection, std::string_view path) {
  return nearest_trust(connection, path, true);
}

}  // namespace zolt
