/*
 * Checks the life of a skill, a folder holding a SKILL.md: parsing its front matter and body,
 * listing folders from the user, plugin and workspace sources, copying a folder tree, and the
 * install, list and remove commands. The first tests call the functions directly on temporary
 * folders. The last group goes through the command harness, where a successful change is also
 * expected to leave an audit row and raise an event. Limits are tested at their edge, and links
 * get cases of their own, since whether they are followed depends on the source.
 */
#include "plugins/skills.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/events.h"
#include "plugins/plugin_tree_copy.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace zolt::plugins {
namespace {

namespace fs = std::filesystem;

// Repeats a whole string, which std::string's count constructor cannot do: the é used below takes
// two bytes.
std::string repeated(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

class SkillReadTest : public ::testing::Test {
 protected:
  // Writes SKILL.md and reads the folder back. Calls with the same folder name replace that file
  // but keep whatever else lies in the folder, which the file count test relies on. An empty
  // result means the folder is no skill.
  std::optional<Skill> read(const std::string& text, const std::string& folder = "folder-name") {
    dir.write(folder + "/SKILL.md", text);
    return read_skill(dir / folder, "user", std::nullopt);
  }
  test::TempDir dir;
};

// When name is empty, the description and body are not compared.
struct FrontCase {
  const char* what;
  std::string text;
  std::optional<std::string> name;  // nothing: the folder is no skill
  std::string description;
  std::string body;
};

TEST_F(SkillReadTest, FrontMatterCases) {
  // Text without a closed front matter block is body from its first byte, and the folder gives the
  // name. The first name line wins even when blank, so "name:" followed by "name: x" falls back to
  // the folder. A folded block joins its lines with a space, a literal one with a newline, which
  // no name may contain. Blank lines after the closing rule go, but the end of the body keeps its
  // line break.
  const std::vector<FrontCase> cases{
      {"no front matter", "# Title\nbody", "folder-name", "", "# Title\nbody"},
      {"never closed", "---\nname: x\nbody", "folder-name", "", "---\nname: x\nbody"},
      {"a lone rule line", "---\n", "folder-name", "", "---\n"},
      {"plain", "---\nname: code-review\ndescription: Reviews code\n---\nDo it.", "code-review", "Reviews code",
       "Do it."},
      {"single quotes", "---\nname: 'code-review'\n---\n", "code-review", "", ""},
      {"double quotes", "---\nname: \"code-review\"\n---\n", "code-review", "", ""},
      {"quoted space", "---\nname: 'a b'\n---\n", std::nullopt, "", ""},
      {"empty name falls back", "---\nname:\nname: x\n---\n", "folder-name", "", ""},
      {"key case counts", "---\nName: x\n---\n", "folder-name", "", ""},
      {"folded block", "---\ndescription: >\n  first\n  second\n---\n", "folder-name", "first second", ""},
      {"literal block", "---\ndescription: |\n  first\n  second\n---\n", "folder-name", "first\nsecond", ""},
      {"literal block cannot name", "---\nname: |\n  a\n  b\n---\n", std::nullopt, "", ""},
      {"indented by spaces is skipped", "---\n  name: x\n---\n", "folder-name", "", ""},
      {"indented by a tab is read", "---\n\tname: x\n---\n", "x", "", ""},
      {"CRLF lines", "---\r\nname: crlf\r\n---\r\n\r\nBody\r\n", "crlf", "", "Body\r\n"},
      {"blank body lines go, spaces stay", "---\nname: s\n---\n\n\n  indented", "s", "", "  indented"},
      {"byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF---\nname: bom\n---\nB", "bom", "", "B"},
      {"name of 65 bytes", "---\nname: " + repeated("n", 65) + "\n---\n", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto skill = read(c.text);
    // Must stop the test on a mismatch: the lines below read both the skill and the expected name.
    ASSERT_EQ(skill.has_value(), c.name.has_value()) << c.what;
    if (!skill) continue;
    EXPECT_EQ(skill->name, *c.name) << c.what;
    EXPECT_EQ(skill->description, c.description) << c.what;
    EXPECT_EQ(skill->body, c.body) << c.what;
  }
}

TEST_F(SkillReadTest, LimitsAndFolderNames) {
  // The file cap is inclusive; one byte more and the folder is no skill.
  EXPECT_TRUE(read(std::string(kSkillFileCap, 'a')).has_value());
  EXPECT_FALSE(read(std::string(kSkillFileCap + 1, 'a')).has_value());
  EXPECT_FALSE(read("\xff").has_value());
  // SKILL.md exists here but is a folder, so there is nothing to read.
  fs::create_directories(dir / "as-folder/SKILL.md");
  EXPECT_FALSE(read_skill(dir / "as-folder", "user", std::nullopt).has_value());
  // A folder name with a space cannot stand in as the skill's name; a valid name in the front
  // matter makes the same folder usable.
  EXPECT_FALSE(read("body", "My Skill").has_value());
  EXPECT_EQ(read("---\nname: my-skill\n---\n", "My Skill")->name, "my-skill");

  // 20,000 é are 40,000 bytes and fit exactly. One more is cut off as a whole character, and the
  // flag reports it. Descriptions are shortened as well, to 1,024 bytes, without a flag being
  // checked.
  const auto exact = read(repeated("é", 20000));
  EXPECT_FALSE(exact->truncated);
  const auto over = read(repeated("é", 20001));
  EXPECT_TRUE(over->truncated);
  EXPECT_EQ(over->body, repeated("é", 20000));
  EXPECT_EQ(read("---\ndescription: " + repeated("d", 1100) + "\n---\n")->description, repeated("d", 1024));
}

TEST_F(SkillReadTest, FilesAreCountedWithoutLinks) {
  // The count leaves out SKILL.md and links: 998 files in sub plus a make 999. Adding b gives
  // 1,000, and after c there are 1,001 but the count stays at 1,000, its ceiling.
  for (int i = 0; i < 998; ++i) dir.write("counted/sub/f" + std::to_string(i), "");
  dir.write("counted/a", "");
  fs::create_symlink("a", dir / "counted/link");
  const auto skill = read("x", "counted");
  EXPECT_EQ(skill->files, 999u);  // 1000 regular files, SKILL.md included
  dir.write("counted/b", "");
  EXPECT_EQ(read("x", "counted")->files, 1000u);
  dir.write("counted/c", "");
  EXPECT_EQ(read("x", "counted")->files, 1000u);
}

TEST(SkillListing, FirstFiveHundredFoldersInByteOrder) {
  test::TempDir root;
  // 501 folders, s000 to s500, plus B make 502. The first 500 are B and s000 to s498, so the last
  // two drop out. The bodies have no front matter, so the names are those of the folders.
  for (int i = 0; i < 501; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "s%03d", i);
    root.write(std::string(name) + "/SKILL.md", "x");
  }
  root.write("B/SKILL.md", "x");  // sorts before every "s..." folder
  std::vector<Skill> out;
  list_skill_folders(root.path(), "user", std::nullopt, out);
  ASSERT_EQ(out.size(), 500u);
  EXPECT_EQ(out.front().name, "B");
  EXPECT_EQ(out.back().name, "s498");
}

// A trusted checkout's skills reach nothing outside it through a link: a linked SKILL.md, a linked
// skill folder and a linked skills folder are neither listed nor read; the user's own folder may link.
TEST(SkillListing, WorkspaceSkillsNeverFollowLinks) {
  test::TempDir dir;
  const std::string outside = dir.write("outside/secret.md", "---\nname: leak\n---\nthe outside file");
  dir.write("outside/folder/SKILL.md", "---\nname: linked-folder\n---\nB");
  // Used in two roles: as the skills of the workspace repo, and further down as the user's own
  // skills folder, so the same links are judged both ways.
  const std::string skills = dir / "repo/.zoltmirva/skills";
  dir.write("repo/.zoltmirva/skills/real/SKILL.md", "---\nname: real\n---\nmine");
  fs::create_directories(skills + "/leak");
  fs::create_symlink(outside, skills + "/leak/SKILL.md");
  fs::create_directory_symlink(dir / "outside/folder", skills + "/linked");
  fs::create_directories(dir / "empty");

  // Joins source, name and body so that one comparison shows where a skill came from and whose
  // text was read. The plugins folder passed in does not exist and adds nothing.
  const auto names = [&](const std::string& workspace, const std::string& user) {
    std::vector<std::string> out;
    for (const auto& skill : collect_skills(user, dir / "no-plugins", workspace)) {
      out.push_back(skill.source + ":" + skill.name + ":" + skill.body);
    }
    return out;
  };
  EXPECT_EQ(names(dir / "repo", dir / "empty"), (std::vector<std::string>{"workspace:real:mine"}));

  // The whole skills folder a link out of the checkout: nothing.
  fs::create_directories(dir / "other/.zoltmirva");
  // The target holds folder/SKILL.md, so following this link would list linked-folder and fail the
  // check.
  fs::create_directory_symlink(dir / "outside", dir / "other/.zoltmirva/skills");
  EXPECT_TRUE(names(dir / "other", dir / "empty").empty());

  // The same links in the user's own skills folder are the user's choice, and followed.
  EXPECT_EQ(names(dir / "empty", skills),
            (std::vector<std::string>{"user:leak:the outside file", "user:linked-folder:B", "user:real:mine"}));
}

TEST(TreeCopy, LimitsLinksAndEmptyFolders) {
  test::TempDir dir;
  // Five files of five bytes, 25 in all. The limits {5, 25} are met exactly and pass; {4, 100} is
  // one file short and {10, 24} one byte short.
  for (int i = 0; i < 5; ++i) dir.write("src/f" + std::to_string(i), "12345");
  fs::create_directories(dir / "src/empty/deeper");
  EXPECT_TRUE(copy_plugin_tree(dir / "src", dir / "exact", {5, 25}).has_value());
  // Folders without files are not recreated in the copy.
  EXPECT_FALSE(fs::exists(dir / "exact/empty"));
  EXPECT_TRUE(fs::exists(dir / "exact/f4"));
  for (const TreeCopyLimits limits : {TreeCopyLimits{4, 100}, TreeCopyLimits{10, 24}}) {
    auto refused = copy_plugin_tree(dir / "src", dir / "over", limits);
    ASSERT_FALSE(refused.has_value());
    // The message names fixed figures, not the limits passed to this call.
    EXPECT_EQ(app_error_message(refused.error()), "invalid input: a plugin has at most 5000 files and 50 MB");
    // A refused copy must leave no target folder behind, or a half-filled one could be taken for a
    // plugin or skill.
    EXPECT_FALSE(fs::exists(dir / "over"));
  }
  fs::create_directories(dir / "src/docs");
  // The link points to a file inside the same tree and is refused all the same. The message gives
  // its path relative to the source folder.
  fs::create_symlink("../f0", dir / "src/docs/latest");
  auto linked = copy_plugin_tree(dir / "src", dir / "linked");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(app_error_message(linked.error()),
            "invalid input: docs/latest is a link; plugins are copied without links");
  EXPECT_FALSE(fs::exists(dir / "linked"));
}

// The skill commands through the dispatcher.
class SkillCommandsTest : public ::testing::Test {
 protected:
  // The harness is already built when this body runs, so events raised while it was being set up
  // are not counted. The lock keeps the list intact should an event arrive on another thread.
  SkillCommandsTest() {
    platform::set_event_emitter([this](std::string_view name, const Json&) {
      std::lock_guard lock(m_lock);
      m_events.emplace_back(name);
    });
    skills = harness.state->plugins.skills;
  }
  // The emitter captures this, so it has to be taken out before the members it writes to are
  // destroyed.
  ~SkillCommandsTest() override { platform::set_event_emitter(nullptr); }

  // Keeps the order of the answer, since the tests compare the order of sources too.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& skill : harness.ok("skills_list"))
      out.push_back(skill["source"].get<std::string>() + ":" + skill["name"].get<std::string>());
    return out;
  }
  std::size_t events() {
    std::lock_guard lock(m_lock);
    return m_events.size();
  }

  test::CommandHarness harness;
  test::TempDir source;
  std::string skills;

 private:
  std::mutex m_lock;
  std::vector<std::string> m_events;
};

TEST_F(SkillCommandsTest, InstallListAndRemove) {
  EXPECT_EQ(harness.ok("skills_list"), Json::array());
  // The folder and the front matter give different names: the folder name decides where the copy
  // goes, the front matter what the skill is called.
  source.write("code_review.b-2/SKILL.md", "---\nname: reviewer\ndescription: d\n---\nBody");
  source.write("code_review.b-2/extra/notes.md", "n");
  const Json installed = harness.ok("skill_install", {{"path", source / "code_review.b-2"}});
  // files is 1 for extra/notes.md, as SKILL.md itself is not counted. The paths point to the
  // installed copy, not to the source.
  const Json expected{{"name", "reviewer"},
                      {"description", "d"},
                      {"source", "user"},
                      {"pluginId", nullptr},
                      {"path", skills + "/code_review.b-2/SKILL.md"},
                      {"dir", skills + "/code_review.b-2"},
                      {"body", "Body"},
                      {"truncated", false},
                      {"files", 1}};
  EXPECT_EQ(installed.dump(), expected.dump());
  EXPECT_EQ(harness.ok("skills_list")[0], installed);
  // An existing folder of that name is not overwritten; it has to be removed first.
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / "code_review.b-2"}}, "AlreadyExists"),
            "already exists: a skill folder named code_review.b-2");

  EXPECT_EQ(harness.ok("skill_remove", {{"dir", skills + "/code_review.b-2"}}), Json());
  EXPECT_FALSE(fs::exists(skills + "/code_review.b-2"));
  // An install is recorded under the skill's name, a removal under the path of its folder.
  EXPECT_EQ(harness.audit_rows(),
            (std::vector<std::string>{"skill.install|reviewer|-", "skill.remove|" + skills + "/code_review.b-2|-"}));
  // One event for the install and one for the removal; listing and the refused second install
  // raise none.
  EXPECT_EQ(events(), 2u);
}

TEST_F(SkillCommandsTest, InstallRefusals) {
  // The same answer covers a missing SKILL.md, one over the cap and an unusable name.
  const std::string no_skill =
      "invalid input: choose a folder with a SKILL.md (at most 256 KB) whose name has no spaces";
  source.write("empty/readme", "x");
  source.write("big/SKILL.md", std::string(kSkillFileCap + 1, 'a'));
  source.write("spaced/SKILL.md", "---\nname: my skill\n---\n");
  // The skill's name is valid here and in the next folder, so the refusal can come from the folder
  // name alone: a space in this one, 65 bytes in the other.
  source.write("Code Review/SKILL.md", "---\nname: code-review\n---\n");
  source.write(std::string(65, 'l') + "/SKILL.md", "---\nname: long\n---\n");
  source.write("linked/SKILL.md", "x");
  fs::create_symlink("SKILL.md", source / "linked/alias.md");
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / "empty"}}, "InvalidInput"), no_skill);
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / "big"}}, "InvalidInput"), no_skill);
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / "spaced"}}, "InvalidInput"), no_skill);
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / "Code Review"}}, "InvalidInput"),
            "invalid input: Code Review cannot be used as a skill folder name");
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / std::string(65, 'l')}}, "InvalidInput"),
            "invalid input: " + std::string(65, 'l') + " cannot be used as a skill folder name");
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / "missing"}}, "NotFound"),
            "not found: " + source / "missing");
  EXPECT_EQ(harness.fails("skill_install", {{"path", source / "linked"}}, "InvalidInput"),
            "invalid input: alias.md is a link; plugins are copied without links");
  // The tree copy refuses the link, and no partial skill may stay in the skills folder.
  EXPECT_FALSE(fs::exists(skills + "/linked"));
  EXPECT_EQ(events(), 0u);
}

TEST_F(SkillCommandsTest, RemoveOnlyDirectlyInsideTheSkillsFolder) {
  const std::string only = "invalid input: only skills in ZOLTMIRVA's own skills folder can be removed here";
  // Must run before the writes below create the skills folder: without that folder the answer is
  // an i/o error, later a missing skill is NotFound. The text after the prefix is left open, so
  // rfind at position 0 serves as a starts-with check.
  EXPECT_EQ(harness.fails("skill_remove", {{"dir", skills + "/x"}}, "Io").rfind("i/o error: ", 0), 0u);
  harness.data.write("skills/one/SKILL.md", "x");
  harness.data.write("skills/one/deep/SKILL.md", "x");
  source.write("elsewhere/SKILL.md", "x");
  fs::create_directory_symlink(source / "elsewhere", skills + "/link");
  // Refused in turn: the skills folder itself, a folder two levels down, and a link inside it
  // whose target lies elsewhere. The target's file must still be there afterwards.
  EXPECT_EQ(harness.fails("skill_remove", {{"dir", skills}}, "InvalidInput"), only);
  EXPECT_EQ(harness.fails("skill_remove", {{"dir", skills + "/one/deep"}}, "InvalidInput"), only);
  EXPECT_EQ(harness.fails("skill_remove", {{"dir", skills + "/link"}}, "InvalidInput"), only);
  EXPECT_TRUE(fs::exists(source / "elsewhere/SKILL.md"));
  EXPECT_EQ(harness.fails("skill_remove", {{"dir", skills + "/gone"}}, "NotFound"), "not found: " + skills + "/gone");
  // A path that leads through a link to a folder directly inside is accepted.
  fs::create_directory_symlink(skills, source / "to-skills");
  harness.ok("skill_remove", {{"dir", source / "to-skills/one"}});
  EXPECT_FALSE(fs::exists(skills + "/one"));
}

TEST_F(SkillCommandsTest, SourcesInOrderAndWorkspaceOnlyWhenTrusted) {
  harness.data.write("skills/u/SKILL.md", "x");
  // The doubled and trailing slashes in my//skills/ still lead to my/skills. p2 names no skills
  // folder, and its skills folder is used; broken has a manifest that does not parse and
  // contributes nothing, without failing the list.
  harness.data.write("plugins/p1/zoltmirva-plugin.json",
                     R"({"id": "p1", "name": "P", "version": "1", "contributes": {"skills": "my//skills/"}})");
  harness.data.write("plugins/p1/my/skills/ps/SKILL.md", "x");
  harness.data.write("plugins/p2/zoltmirva-plugin.json", R"({"id": "p2", "name": "P", "version": "1"})");
  harness.data.write("plugins/p2/skills/ps2/SKILL.md", "x");
  harness.data.write("plugins/broken/zoltmirva-plugin.json", "{");
  harness.data.write("plugins/broken/skills/no/SKILL.md", "x");
  source.write("first/.zoltmirva/skills/ws/SKILL.md", "x");
  source.write("second/.zoltmirva/skills/ws2/SKILL.md", "x");

  EXPECT_EQ(names(), (std::vector<std::string>{"user:u", "plugin:ps", "plugin:ps2"}));
  EXPECT_EQ(harness.ok("skills_list")[1]["pluginId"], "p1");
  // Two folders are opened, but once trust is given the skills of the first alone appear; ws2 is
  // not listed.
  harness.open_workspace({source / "first", source / "second"});
  // Until a decision is made, the workspace is treated as not trusted and adds nothing to the
  // three skills above.
  EXPECT_EQ(names().size(), 3u);  // undecided
  ASSERT_TRUE(harness.call("workspace_trust_set", {{"trusted", true}}).ok);
  EXPECT_EQ(names(), (std::vector<std::string>{"user:u", "plugin:ps", "plugin:ps2", "workspace:ws"}));
  // Withdrawing trust takes effect on the next list, which is back to three.
  ASSERT_TRUE(harness.call("workspace_trust_set", {{"trusted", false}}).ok);
  EXPECT_EQ(names().size(), 3u);
}

}  // namespace
}  // namespace zolt::plugins
