// Finding language server programs on a made-up search path of real folders and files.
#include "lsp/lsp_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lsp/lsp_catalogue.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::lsp {
namespace {

using test::ScopedEnv;
using test::TempDir;

// These tests lay out programs in a temporary directory, point the two search variables at chosen
// folders and compare the command and arguments that the lookup returns. Both variables are
// cleared before each test, so a server installed on the machine cannot turn up in a result. A
// test creates its files, sets the variables and then resolves, because the answer depends on what
// is on disk at that moment.
class LspLookup : public ::testing::Test {
 protected:
  LspLookup() { env.unset("ZOLT_LSP_PATH").unset("PATH"); }

  // An empty file `name` in `folder` (made if needed), with the given mode.
  std::string program(const std::string& folder, const std::string& name, mode_t mode = 0755) {
    const std::string path = dir.write(folder + "/" + name, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
    // Tests compare this path with the resolved command character for character.
    return path;
  }

  // The id must be in the catalogue: an unknown one gives a null pointer, which is dereferenced
  // here.
  LspServerInfo resolve(std::string_view id, std::optional<std::string> root = std::nullopt) {
    return lsp_resolve_command(*find_lsp_server(id), root);
  }

  // Members are destroyed in reverse order, so the folders still exist while env is being taken
  // down.
  TempDir dir;
  ScopedEnv env;
};

TEST_F(LspLookup, CatalogueHasFiveEntriesInOrder) {
  std::vector<std::string> ids;
  for (const auto& spec : lsp_catalogue()) ids.emplace_back(spec.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"typescript", "rust", "python", "go", "cpp"}));
  // Ids are matched with their case: "rust" is in the list above, "Rust" is not found.
  EXPECT_EQ(find_lsp_server("Rust"), nullptr);
  ASSERT_NE(find_lsp_server("cpp"), nullptr);
}

TEST_F(LspLookup, NothingFoundAnswersNullCommandWithHint) {
  const Json json = lsp_server_info_json(resolve("cpp"));
  // The whole text is compared, so the order of the keys is fixed too, and a missing program shows
  // as null instead of a left out key.
  EXPECT_EQ(json.dump(),
            R"json({"id":"cpp","name":"C / C++ (clangd)","languages":["c","cpp"],"command":null,"args":[],)json"
            R"json("installHint":"Install LLVM (winget install LLVM.LLVM) or the clangd release"})json");
}

TEST_F(LspLookup, LspPathComesBeforePath) {
  const auto first = program("lsp", "gopls");
  program("bin", "gopls");
  env.set("ZOLT_LSP_PATH", dir / "lsp").set("PATH", dir / "bin");
  EXPECT_EQ(resolve("go").command, first);
}

TEST_F(LspLookup, ProjectBinComesFirstOnlyForNpmServers) {
  const auto local = program("project/node_modules/.bin", "typescript-language-server");
  program("lsp", "typescript-language-server");
  program("project/node_modules/.bin", "clangd");
  env.set("ZOLT_LSP_PATH", dir / "lsp");
  const auto ts = resolve("typescript", dir / "project");
  EXPECT_EQ(ts.command, local);
  EXPECT_EQ(ts.args, std::vector<std::string>{"--stdio"});
  // The project does hold a clangd, and the lsp folder has none, so a result here would mean the
  // project's bin folder was searched for a server that is not an npm one.
  EXPECT_EQ(resolve("cpp", dir / "project").command, std::nullopt);
}

// The name of the program counts before the place of its folder: pyright-langserver in the last
// folder wins over two other candidates in the first.
TEST_F(LspLookup, CandidatesTakePrecedenceOverFolders) {
  program("first", "pylsp");
  program("first", "basedpyright-langserver");
  const auto last = program("last", "pyright-langserver");
  env.set("PATH", dir / "first" + ":" + dir / "last");
  const auto info = resolve("python");
  EXPECT_EQ(info.command, last);
  EXPECT_EQ(info.args, std::vector<std::string>{"--stdio"});
}

TEST_F(LspLookup, PylspAloneHasNoArguments) {
  const auto pylsp = program("bin", "pylsp");
  env.set("PATH", dir / "bin");
  const auto info = resolve("python");
  // Arguments belong to the candidate that was found, not to the language: the same "python" entry
  // gives --stdio for pyright-langserver and nothing for pylsp.
  EXPECT_EQ(info.command, pylsp);
  EXPECT_TRUE(info.args.empty());
}

TEST_F(LspLookup, RegularFileWithoutExecuteBitIsFoundFolderIsNot) {
  std::filesystem::create_directories(dir / "a/clangd");
  const auto plain = program("b", "clangd", 0644);
  // The folder named clangd comes first on the path and must be passed over without ending the
  // search.
  env.set("PATH", dir / "a" + ":" + dir / "b");
  EXPECT_EQ(resolve("cpp").command, plain);
}

TEST_F(LspLookup, SymbolicLinkIsFollowedBrokenLinkIsNot) {
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_symlink(dir / "nowhere", dir / "a/clangd");
  const auto target = program("real", "clangd-17");
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_symlink(target, dir / "b/clangd");
  env.set("PATH", dir / "a" + ":" + dir / "b");
  // The answer is the path of the link itself, not that of the clangd-17 it points to.
  EXPECT_EQ(resolve("cpp").command, dir / "b/clangd");
}

// Empty and relative pieces would take the program from the process's current folder.
TEST_F(LspLookup, EmptyAndRelativePiecesAreNotSearched) {
  program("cwd", "clangd");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "cwd");
  // This splits into an empty piece, ".", an empty piece, "relative" and an empty piece. The
  // current folder holds a clangd, so searching "." or an empty piece would find it.
  env.set("PATH", ":.::relative:");
  const auto info = resolve("cpp");
  // The current folder belongs to the whole process, so it is put back before the check and before
  // the temporary directory goes away.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(info.command, std::nullopt);
}

// Joining "bin/" and the name with another slash would give "bin//rust-analyzer", which differs
// from the expected path as text.
TEST_F(LspLookup, TrailingSlashGetsNoSecondOne) {
  const auto path = program("bin", "rust-analyzer");
  env.set("PATH", dir / "bin/");
  EXPECT_EQ(resolve("rust").command, path);
}

}  // namespace
}  // namespace zolt::lsp
