/*
 * Feeds hand-made events into an FsBatch with filter_fs_event, drains it with flush_fs_batch and
 * checks the JSON that results. The tests create no files, so the paths are plain text under
 * made-up roots. A flush answers nothing when no event was worth reporting. Otherwise the payload
 * lists paths, says whether git state moved, and uses an overflow flag to admit that the list is
 * incomplete.
 */
#include "workspace/fs_batch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zolt::workspace {
namespace {

FsBatch batch_for(std::vector<std::string> roots) {
  FsBatch batch;
  batch.roots = std::move(roots);
  return batch;
}

FsMessage modified(std::vector<std::string> paths) { return FsMessage{.kind = FsEventKind::Modify, .paths = std::move(paths)}; }

std::vector<std::string> paths_of(const Json& payload) { return payload["paths"].get<std::vector<std::string>>(); }

TEST(FsBatch, TempFilesAndAccessAreIgnored) {
  auto batch = batch_for({"/w"});
  filter_fs_event(batch, modified({"/w/.notes.md.3f9a0c1e.zolt-tmp", "/w/notes.md"}));
  filter_fs_event(batch, FsMessage{.kind = FsEventKind::Access, .paths = {"/w/read.txt"}});
  const auto payload = flush_fs_batch(batch);
  ASSERT_TRUE(payload);
  EXPECT_EQ(paths_of(*payload), std::vector<std::string>{"/w/notes.md"});
  // Comparing the dumped text fixes the key order as well as the values.
  EXPECT_EQ(payload->dump(), R"({"paths":["/w/notes.md"],"gitChanged":false,"overflow":false})");
}

TEST(FsBatch, DirectPathCapSetsOverflow) {
  auto batch = batch_for({"/w"});
  // 600 distinct paths meet a cap of 500: 100 are left out, and the flag is the only sign of them.
  for (int i = 0; i < 600; ++i) filter_fs_event(batch, modified({fmt::format("/w/f{}", i)}));
  const auto payload = flush_fs_batch(batch);
  EXPECT_EQ((*payload)["paths"].size(), 500u);
  EXPECT_TRUE((*payload)["overflow"].get<bool>());
}

TEST(FsBatch, BuildFoldersGroupAndCollapse) {
  auto fifty = batch_for({"/w"});
  auto fifty_one = batch_for({"/w"});
  // The two batches differ by one event: 50 changes under node_modules stay listed one by one,
  // while the 51st folds them all into the folder's own path.
  for (int i = 0; i < 51; ++i) {
    if (i < 50) filter_fs_event(fifty, modified({fmt::format("/w/node_modules/p/f{}", i)}));
    filter_fs_event(fifty_one, modified({fmt::format("/w/node_modules/p/f{}", i)}));
  }
  EXPECT_EQ((*flush_fs_batch(fifty))["paths"].size(), 50u);
  EXPECT_EQ(paths_of(*flush_fs_batch(fifty_one)), std::vector<std::string>{"/w/node_modules"});

  auto crowded = batch_for({"/w"});
  // 495 single paths leave room for 5 more under the cap, so 10 files from dist cannot be listed
  // one by one. They fold into /w/dist although 10 is far below the usual 50, giving 495 + 1 = 496
  // entries and no overflow.
  for (int i = 0; i < 495; ++i) filter_fs_event(crowded, modified({fmt::format("/w/src/f{}", i)}));
  for (int i = 0; i < 10; ++i) filter_fs_event(crowded, modified({fmt::format("/w/dist/f{}", i)}));
  const auto payload = flush_fs_batch(crowded);
  const auto paths = paths_of(*payload);
  EXPECT_EQ(paths.size(), 496u);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/w/dist"), paths.end());
  EXPECT_FALSE((*payload)["overflow"].get<bool>());
}

TEST(FsBatch, GitRules) {
  auto lock_only = batch_for({"/w"});
  // Churn of this kind inside .git yields no payload at all, not one with an empty list.
  filter_fs_event(lock_only, modified({"/w/.git/index.lock", "/w/.git/objects/ab/cdef", "/w/.git/logs/HEAD"}));
  EXPECT_FALSE(flush_fs_batch(lock_only));
  auto head = batch_for({"/w"});
  filter_fs_event(head, modified({"/w/.git/HEAD"}));
  EXPECT_EQ(flush_fs_batch(head)->dump(), R"({"paths":[],"gitChanged":true,"overflow":false})");
  auto nested = batch_for({"/w"});
  // The git rule wins over build folder grouping: the flag is set and node_modules is not listed.
  filter_fs_event(nested, modified({"/w/node_modules/x/.git/HEAD"}));
  EXPECT_EQ(flush_fs_batch(nested)->dump(), R"({"paths":[],"gitChanged":true,"overflow":false})");
}

TEST(FsBatch, FolderItselfAndNestedRoots) {
  auto batch = batch_for({"/w", "/w/inner"});
  // An event on the build folder itself is listed like any direct path, with no need for 51
  // changes.
  filter_fs_event(batch, FsMessage{.kind = FsEventKind::Remove, .paths = {"/w/build"}});
  for (int i = 0; i < 60; ++i) filter_fs_event(batch, modified({fmt::format("/w/inner/node_modules/f{}", i)}));
  EXPECT_EQ(paths_of(*flush_fs_batch(batch)), (std::vector<std::string>{"/w/build", "/w/inner/node_modules"}));
}

TEST(FsBatch, ErrorsAndRescanSetOverflow) {
  auto error = batch_for({"/w"});
  // An error names no paths, yet it must still produce a payload, because changes may have been
  // lost.
  filter_fs_event(error, FsMessage{.error = std::string("boom")});
  EXPECT_EQ(flush_fs_batch(error)->dump(), R"({"paths":[],"gitChanged":false,"overflow":true})");
  auto rescan = batch_for({"/w"});
  filter_fs_event(rescan, FsMessage{.kind = FsEventKind::Other, .paths = {"/w/a"}, .rescan = true});
  EXPECT_EQ(flush_fs_batch(rescan)->dump(), R"({"paths":["/w/a"],"gitChanged":false,"overflow":true})");
}

TEST(FsBatch, PathsSortByComponents) {
  auto batch = batch_for({"/w"});
  // Byte order would put /w/a-b before /w/a/b, since '-' sorts below '/'. Comparing by component
  // puts "a" before "a-b", which keeps a folder next to its contents.
  filter_fs_event(batch, modified({"/w/a-b", "/w/a/b", "/w/a"}));
  EXPECT_EQ(paths_of(*flush_fs_batch(batch)), (std::vector<std::string>{"/w/a", "/w/a/b", "/w/a-b"}));
}

}  // namespace
}  // namespace zolt::workspace
