// The rule set looks up only the globs that may match a path; its answers must be those of trying
// every line from the last one up, as git does.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "search/ignore_rules.h"

namespace zolt::search {
namespace {

// Every line tried from the last one up: the plain reading of git's rule.
Decision last_matching_line(const std::vector<std::string>& lines, std::string_view path, bool is_dir) {
  // The first hit decides. With "*.log" then "!keep.log", the path "sub/keep.log" meets the
  // negation first and is whitelisted; "*.log" is never tried.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    auto globs = Glob::parse_line(*line);
    // Lines that yield no glob decide nothing, and one line may yield several globs.
    if (!globs) continue;
    for (const auto& glob : *globs) {
      // A folder-only glob must not end the search for a file: "dist/" is passed over for a file
      // named dist, and earlier lines still get their turn.
      if (glob.is_only_dir() && !is_dir) continue;
      if (glob.matches(path)) return glob.is_whitelist() ? Decision::Whitelist : Decision::Ignore;
    }
  }
  return Decision::None;
}

// The lines mix many shapes of glob, and several contradict each other, such as "tmp*" and
// "!tmp_keep", so their order changes the answer. When adding UTF-8 bytes, note that a hex digit
// right after an escape like \xBC would be read as part of it.
const std::vector<std::string> kLines = {
    "*.log", "!keep.log", "/build", "build/", "dist/", "docs/**/*.tmp", "\\#hash", "\\!bang", "space\\ ", "**/gen",
    "foo/**", "[abc].cls", "[!a]x", "x[/]y", "*.{bak,old}", "lit\\*star", "mid/*/x.txt", "tmp*", "!tmp_keep",
    "a*b", "*~", "?", "*", "!*.md", "src/*.ts", "/src/**/gen_*.c", "**/deep/**", "**/ve*/**", "**/a*/b?", "**/a/b", "a/**/b", ".env",
    "!.env", "/*.c", "*.c", "README*", "!README.md", "n\xC3\xBC*", "\xC3\xBCn*", "**", "x/", "!x/y", "a?c/", "/a/b/c",
    "*.tar.gz", "!*.gz", "log", "x*y*z", "[a-c]*.h", "sub/", "!sub/", "**/*", "q[!x]z",
};

const std::vector<std::string> kPaths = {
    "a.log", "keep.log", "sub/keep.log", "build", "sub/build", "dist", "docs/a/b/c.tmp", "docs/c.tmp", "#hash", "!bang",
    "space ", "space", "gen", "deep/gen", "foo", "foo/bar", "foo/bar/baz", "a.cls", "d.cls", "bx", "ax", "x/y", "x",
    "z.bak", "z.old", "lit*star", "litxstar", "mid/a/x.txt", "mid/a/b/x.txt", "tmp", "tmp_keep", "tmpfile", "ab",
    "axxb", "sub/axb", "file~", "q", "readme.md", "README", "README.md", "src/x.ts", "src/a/x.ts", "src/q/gen_1.c",
    "src/gen_2.c", "deep/x", "a/deep/b/c", "a/b", "z/a/b", "a/x/y/b", ".env", "sub/.env", "m.c", "sub/m.c",
    "n\xC3\xBCx", "\xC3\xBCn", "x.tar.gz", "y.gz", "log", "sub/log", "xaybz", "b.h", "d.h", "sub", "a/sub", "abc",
    "a/b/c", "", "/", "a//b", "q/z", "sub/q/z", "qaz", "x/vendor/y", "vendor/y", "ab/bc", "z/a/bc", "z//ax/by",
};

TEST(IgnoreRulesTest, LookupGivesTheLastMatchingLineForShuffledRuleFiles) {
  // The fixed seed makes a failing round come up again on the next run with the same standard
  // library.
  std::mt19937 random(20261216);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines = kLines;
    std::shuffle(lines.begin(), lines.end(), random);
    // Keeps between 1 and all of the lines, so resize only ever drops some. Short files matter: in
    // a full one, catch-alls such as "*" and "**" hide whatever the lines above them would decide.
    lines.resize(1 + random() % lines.size());
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    const IgnoreRules rules = IgnoreRules::from_text(text);
    for (const auto& path : kPaths) {
      for (const bool is_dir : {false, true}) {
        // Stops at the first difference, since the message prints the whole rule text and one
        // fault could repeat over many rounds and paths.
        ASSERT_EQ(rules.matched(path, is_dir), last_matching_line(lines, path, is_dir))
            << "path '" << path << "' dir " << is_dir << " rules:\n" << text;
      }
    }
  }
}

// The shuffled test relies on Glob for its expected answers; here they are written out by hand, so
// they also pin down how a line is parsed and matched.
TEST(IgnoreRulesTest, LaterLinesWinAcrossKindsOfGlob) {
  struct Case {
    const char* text;
    const char* path;
    bool is_dir;
    Decision expected;
  };
  // Some texts appear twice to show what the folder flag changes: under "/build" then "!build/", a
  // folder is whitelisted by the last line, while a file skips that line and is ignored by the
  // first.
  const Case cases[] = {
      {"*.log\n!keep.log\n", "sub/keep.log", false, Decision::Whitelist},
      {"!keep.log\n*.log\n", "sub/keep.log", false, Decision::Ignore},
      {"keep.log\n!*.log\n", "keep.log", false, Decision::Whitelist},
      {"/build\n!build/\n", "build", true, Decision::Whitelist},
      {"/build\n!build/\n", "build", false, Decision::Ignore},
      {"!tmp_keep\ntmp*\n", "tmp_keep", false, Decision::Ignore},
      {"tmp*\n!tmp_keep\n", "tmp_keep", false, Decision::Whitelist},
      {"src/**\n!*.ts\n", "src/a/x.ts", false, Decision::Whitelist},
      {"!*.ts\nsrc/**\n", "src/a/x.ts", false, Decision::Ignore},
      {"*\n!README*\n", "docs/README.md", false, Decision::Whitelist},
      {"[!a]x\n", "sub/bx", false, Decision::Ignore},
      {"dist/\n", "dist", false, Decision::None},
      {"# comment\n\n   \n", "comment", false, Decision::None},
      // Anchored rules: a leading or middle "/" ties the rule to the file's own folder.
      {"/build\n", "build", false, Decision::Ignore},
      {"/build\n", "sub/build", true, Decision::None},
      {"docs/*.md\n", "docs/a.md", false, Decision::Ignore},
      {"docs/*.md\n", "x/docs/a.md", false, Decision::None},
      {"docs/*.md\n", "docs/sub/a.md", false, Decision::None},
      // Folder-only rules match folders at any depth, never files, and their negations too.
      {"out/\n", "a/out", true, Decision::Ignore},
      {"out/\n", "a/out", false, Decision::None},
      {"out/\n!out\n", "out", true, Decision::Whitelist},
      {"!out/\nout\n", "out", true, Decision::Ignore},
      {"out\n!out/\n", "out", false, Decision::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IgnoreRules::from_text(c.text).matched(c.path, c.is_dir), c.expected) << c.text << " on " << c.path;
  }
}

}  // namespace
}  // namespace zolt::search
