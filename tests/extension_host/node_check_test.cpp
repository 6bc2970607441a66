// Finding Node.js and the host script: candidates in order, versions read from made-up programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "extension_host/node_check.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::test {
namespace {

namespace eh = extension_host;

// A program at `folder`/node that prints `output` when asked for its version.
std::string fake_node(const TempDir& dir, const std::string& folder, const std::string& output) {
  std::filesystem::create_directories(dir / folder);
  // `output` is a shell line that is run, not text that is printed as it stands: "true" gives a
  // program that prints nothing and "sleep 30" one that hangs.
  const std::string path = dir.write(folder + "/node", "#!/bin/sh\n" + output + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

class NodeCheck : public ::testing::Test {
 protected:
  // Both variables take part in the lookups tested here, so values from the outer environment are
  // removed first.
  NodeCheck() { env.unset("ZOLT_NODE").unset("ZOLT_EXTHOST_SCRIPT"); }
  TempDir dir;
  ScopedEnv env;
};

TEST_F(NodeCheck, FirstCurrentNodeWinsAndTheFirstOldOneIsRemembered) {
  const std::string old_node = fake_node(dir, "old", "echo v18.19.0");
  const std::string silent = fake_node(dir, "silent", "true");
  const std::string no_v = fake_node(dir, "nov", "echo 22.0.0");
  const std::string current = fake_node(dir, "new", "echo '  v22.1.0  '");
  // The search passes a folder that does not exist, a program that prints nothing, one whose
  // version lacks the "v" and one at 18, below the needed 20. It takes the last, with the spaces
  // around its version trimmed.
  env.set("PATH", dir / "missing:" + dir / "silent:" + dir / "nov:" + dir / "old:" + dir / "new");
  const auto found = eh::node_resolve(std::nullopt);
  EXPECT_EQ(eh::node_check_json(found).dump(),
            Json({{"path", current}, {"version", "v22.1.0"}, {"problem", nullptr}}).dump());

  env.set("PATH", dir / "silent:" + dir / "old");
  const auto too_old = eh::node_resolve(std::nullopt);
  EXPECT_EQ(too_old.path, old_node);
  EXPECT_EQ(too_old.version, "v18.19.0");
  EXPECT_EQ(too_old.problem,
            "Extensions need Node.js 20 or newer; " + old_node +
                " is v18.19.0. Install a current Node.js from https://nodejs.org/en/download, or set "
                "extensions.nodePath.");
  // The given path and ZOLT_NODE come before PATH.
  env.set("ZOLT_NODE", current);
  // PATH no longer holds a current Node.js, so this result comes from ZOLT_NODE, and the old one
  // given as the path does not win over it.
  EXPECT_EQ(eh::node_resolve("  " + old_node + "  ").path, current);
  EXPECT_EQ(eh::node_resolve(current).path, current);
}

TEST_F(NodeCheck, NoneFoundNamesTheProblemOnly) {
  fake_node(dir, "silent", "true");
  env.set("PATH", dir / "silent");
  // A program that gives no version is not remembered as too old, so path and version stay empty
  // and the message is the one for nothing found.
  const auto none = eh::node_resolve(dir / "nothing-here");
  EXPECT_FALSE(none.path);
  EXPECT_FALSE(none.version);
  EXPECT_EQ(none.problem,
            "Extensions run on Node.js, which was not found. Install Node.js from https://nodejs.org/en/download (or "
            "set extensions.nodePath) and restart the extension host.");
}

TEST_F(NodeCheck, AVersionCheckThatHangsIsCutShort) {
  const std::string slow = fake_node(dir, "slow", "sleep 30");
  EXPECT_FALSE(eh::node_version(slow, 300));
}

TEST(NodeMajorVersion, Table) {
  // A second leading v or a plus sign is accepted and the dot may be missing. No digits before the
  // dot, a minus sign or a number too large for 64 bits gives no version.
  const std::vector<std::pair<std::string, std::optional<unsigned long long>>> cases = {
      {"v22.1.0", 22}, {"vv20.0.0", 20}, {"v+21.3", 21}, {"v18", 18}, {"v.1.2", std::nullopt},
      {"vx.1", std::nullopt}, {"v-20.1", std::nullopt}, {"v99999999999999999999999.0", std::nullopt}};
  for (const auto& [text, major] : cases) EXPECT_EQ(eh::node_major_version(text), major) << text;
}

TEST_F(NodeCheck, ScriptPathPrefersTheVariableThenTheResourceFolder) {
  // The variable's path is returned although no file exists there.
  env.set("ZOLT_EXTHOST_SCRIPT", dir / "not/there.cjs");
  EXPECT_EQ(eh::exthost_script_path(dir.path()), dir / "not/there.cjs");
  env.unset("ZOLT_EXTHOST_SCRIPT");
  EXPECT_EQ(eh::exthost_script_path(dir.path()), "exthost/host.cjs");
  EXPECT_EQ(eh::exthost_script_path(std::nullopt), "exthost/host.cjs");
  // The files are made in rising order of preference, so each new one is seen to win over the
  // result before it: the relative path, then _up_/exthost/dist, then exthost.
  std::filesystem::create_directories(dir / "_up_/exthost/dist");
  dir.write("_up_/exthost/dist/host.cjs", "");
  EXPECT_EQ(eh::exthost_script_path(dir.path()), dir / "_up_/exthost/dist/host.cjs");
  std::filesystem::create_directories(dir / "exthost");
  dir.write("exthost/host.cjs", "");
  EXPECT_EQ(eh::exthost_script_path(dir.path()), dir / "exthost/host.cjs");
}

}  // namespace
}  // namespace zolt::test
