#include "github/token.h"

#include "store/secrets.h"

namespace zolt::github {

std::optional<std::string> read_github_token() {
  auto stored = store::secret_get(kGithubTokenName);
  if (!stored || !*stored || (*stored)->empty()) return std::nullopt;
  return std::move(**stored);
}

Result<void> store_github_token(std::string_view token) {
  return store::secret_set(kGithubTokenName, token);
}

void forget_github_token() {
  (void)store::secret_delete(kGithubTokenName);
}

}  // namespace zolt::github
