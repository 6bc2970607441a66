/*
 * Compares the embedded asset table with the built files in ZOLT_UI_DIST: the expected side is
 * read from disk, the actual side comes from embedded_asset_table(). The asset tests check
 * lookups, exact bytes, script characters and script hashes, so the folder and the table must come
 * from the same build or the comparisons fail. Further tests run the perfect-hash builder's output
 * through the lookup function, decompress one stored entry, and check the application context
 * built on the same table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "packer.h"
#include "support/file_text.h"
#include "web/app_config.h"
#include "web/asset_table.h"

namespace zolt::web {
namespace {

namespace fs = std::filesystem;

// Keeps regular files only, so folders do not add to the count compared with the table. The
// iterator gives no particular order; the callers look files up by key or collect hashes in a
// multiset, so none of them relies on one.
std::vector<fs::path> dist_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(ZOLT_UI_DIST)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

TEST(EmbeddedAssets, EveryBuiltFileIsFoundWithItsExactBytes) {
  const auto& table = embedded_asset_table();
  const auto files = dist_files();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(table.entries.size(), files.size());
  for (const auto& path : files) {
    // The path below the dist folder, with a leading slash, is the key: assets/x.js becomes
    // "/assets/x.js". generic_string keeps the separators as forward slashes on every platform.
    const std::string key = "/" + fs::relative(path, ZOLT_UI_DIST).generic_string();
    const auto bytes = asset_get(table, key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, test::file_text(path)) << key;
  }
}

// The page holds each script's text for as long as it lives, at two bytes a character once a single
// character lies beyond Latin-1: the build escapes them, so the page's own scripts stay at one byte.
// Only grammars of the code editor's languages, loaded with a file of that language, keep a few.
TEST(EmbeddedAssets, ScriptsHoldOnlyLatin1Characters) {
  const std::set<std::string> grammars = {"julia", "restructuredtext"};
  int scripts = 0;
  for (const auto& path : dist_files()) {
    if (path.extension() != ".js" || path.parent_path().filename() != "assets") continue;
    ++scripts;
    const std::string text = test::file_text(path);
    // In UTF-8 a code point above U+00FF starts with a byte of 0xC4 or more; no other byte is that high.
    const auto wide = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC4; });
    const std::string stem = path.stem().string();
    // Cuts the stem at its last dash: "julia-Ab12" gives "julia". With no dash, rfind returns npos
    // and the whole stem is compared.
    if (grammars.contains(stem.substr(0, stem.rfind('-')))) continue;
    // On failure this prints up to 80 bytes, starting 60 before the offending one; the max keeps
    // the start at zero when that byte lies near the front.
    EXPECT_EQ(wide, text.end()) << path.filename() << " at byte " << (wide - text.begin()) << ": "
                                << text.substr(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, wide - text.begin() - 60)), 80);
  }
  // Without this floor, a changed folder layout that matches no script would let the loop pass
  // unchecked.
  EXPECT_GT(scripts, 10);
}

TEST(EmbeddedAssets, AbsentKeysAndNearMissesAreNotFound) {
  const auto& table = embedded_asset_table();
  for (const char* key : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/assets/nothing.js"}) {
    EXPECT_FALSE(asset_get(table, key)) << key;
  }
}

TEST(EmbeddedAssets, OneScriptHashPerScriptFile) {
  const auto& table = embedded_asset_table();
  // A multiset, because two script files with equal text must give two equal hashes; a set would
  // merge them and hide a missing one.
  std::multiset<std::string> expected;
  for (const auto& path : dist_files()) {
    const auto ext = path.extension();
    if (ext == ".js" || ext == ".mjs") expected.insert(tools::sha256_source(test::file_text(path)));
  }
  std::multiset<std::string> actual;
  for (const auto& source : table.script_hashes) {
    EXPECT_EQ(source.kind, HashKind::Script);
    actual.insert(source.text);
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(asset_csp_hashes(table, "/index.html").size(), table.script_hashes.size());
}

TEST(EmbeddedAssets, HashSourcesHaveTheSha256Form) {
  // SHA-256 of the empty input, in the policy's form.
  EXPECT_EQ(tools::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(PerfectHash, PlacesEveryKeyInItsOwnSlot) {
  for (std::size_t n : {1u, 2u, 7u, 64u, 313u}) {
    std::vector<std::string> keys;
    // The step keeps the keys distinct and varies their length: i = 0 gives "file-0", i = 2 gives
    // "file-15838".
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
    const auto hash = tools::build_perfect_hash(keys);
    ASSERT_TRUE(hash) << n;
    std::vector<Displacement> displacements;
    for (const auto& [d1, d2] : hash->displacements) displacements.push_back({d1, d2});
    std::set<std::uint32_t> slots;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto slot = perfect_hash_slot(hash->hash_key, displacements, static_cast<std::uint32_t>(n), keys[i]);
      // slot_to_index leads from a slot back to the key's position in the input, so looking up key
      // i must end at i.
      EXPECT_EQ(hash->slot_to_index[slot], i);
      slots.insert(slot);
    }
    EXPECT_EQ(slots.size(), n);
  }
}

TEST(Brotli, TruncatedOrForeignStreamsDoNotDecompress) {
  const auto* entry = asset_find(embedded_asset_table(), "/index.html");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(brotli_decompress({entry->data, entry->data_length}));
  // Half a stream begins well but never ends: it must count as a failure, not yield the text
  // decoded so far.
  EXPECT_FALSE(brotli_decompress({entry->data, entry->data_length / 2}));
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_decompress(garbage));
}

TEST(Configuration, VersionIdentityAndUpdaterSettings) {
  const auto built = build_application_context(embedded_asset_table());
  ASSERT_TRUE(built);
  const auto& context = *built;
  EXPECT_EQ(app_version(), "0.17.2");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 17u);
  EXPECT_EQ(context.package.version.patch, 2u);
  EXPECT_EQ(context.package.name, "ZOLTMIRVA");
  EXPECT_EQ(context.config.identifier, "org.zoltmirva.Workbench");
  EXPECT_FALSE(context.config.with_global_api);
  EXPECT_FALSE(context.config.security.freeze_prototype);
  EXPECT_TRUE(context.config.plugins["updater"]["requireSignedVersion"].get<bool>());
  // Compares addresses: the context must point to the one embedded table, not to a copy.
  EXPECT_EQ(context.assets, &embedded_asset_table());
}

TEST(Configuration, SemanticVersionParsing) {
  const auto full = parse_semantic_version("1.2.3-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "build.5");
  // Besides missing parts, this covers a leading zero and a "-" or "+" with nothing after it.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace zolt::web
