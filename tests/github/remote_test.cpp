#include "github/remote.h"

#include <gtest/gtest.h>

namespace zolt::github {
namespace {

TEST(GithubRemote, ReadsOwnerAndNameFromEachForm) {
  const std::optional<GithubRepoName> demo = GithubRepoName{"octo", "demo"};
  const std::vector<std::pair<std::string, std::optional<GithubRepoName>>> cases = {
      {"https://github.com/octo/demo.git", demo},
      {"https://github.com/octo/demo.git/", demo},
      {"https://github.com/octo/demo.git///", demo},
      {"  https://github.com/octo/demo\n", demo},
      {"http://github.com/octo/demo", demo},
      {"git@github.com:octo/demo.git", demo},
      {"ssh://git@github.com/octo/demo.git", demo},
      {"https://x-access-token:ghp_abc@github.com/octo/demo.git", demo},
      {"https://github.com/octo/demo.git.git", GithubRepoName{"octo", "demo.git"}},
      {"https://github.com/my-org_1/re.po_x", GithubRepoName{"my-org_1", "re.po_x"}},
      // Not GitHub, or not a repository's address.
      {"http://user@github.com/octo/demo", std::nullopt},
      {"ssh://git@github.com:22/octo/demo.git", std::nullopt},
      {"https://GitHub.com/octo/demo", std::nullopt},
      {"https://github.com/octo/demo/tree/main", std::nullopt},
      {"https://gitlab.com/octo/demo", std::nullopt},
      {"https://github.com.evil.example/octo/demo", std::nullopt},
      {"https://github.com/octo", std::nullopt},
      {"https://github.com//demo", std::nullopt},
      {"https://github.com/octo/", std::nullopt},
      {"https://github.com/oc to/demo", std::nullopt},
      {"https://github.com/octo/de%20mo", std::nullopt},
      {"https://github.com/\xC3\xB6"
       "cto/demo",
       std::nullopt},
      {"/srv/git/demo.git", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(parse_github_remote(url, "github.com"), expected) << url;
}

TEST(GithubRemote, FollowsTheConfiguredWebHost) {
  EXPECT_EQ(parse_github_remote("http://127.0.0.1:8123/octo/demo.git", "127.0.0.1:8123"),
            (GithubRepoName{"octo", "demo"}));
  EXPECT_EQ(parse_github_remote("https://github.com/octo/demo.git", "127.0.0.1:8123"), std::nullopt);
}

}  // namespace
}  // namespace zolt::github
