// Extension secrets over the real file credential store: names, plain and chunked forms, and the
// former value kept when a write is refused or fails part-way.
#include <gtest/gtest.h>

#include <filesystem>

#include "extension_host/ext_secrets.h"
#include "store/secrets.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zolt::test {
namespace {

namespace eh = extension_host;

// Gives each test an empty credential store of its own, so that entries can be checked by their
// raw names.
class ExtSecrets : public ::testing::Test {
 protected:
  // The home, configuration and temporary folders all move into the test's own directory before
  // the file backend is chosen, so real credentials are not touched. The prefix variable is unset
  // because the tests look entries up by their exact names.
  ExtSecrets() {
    std::filesystem::create_directories(dir / "tmp");
    env.set("HOME", dir / "home").set("XDG_CONFIG_HOME", dir / "config").set("TMPDIR", dir / "tmp");
    env.unset("ZOLT_CREDENTIAL_PREFIX");
    store::set_secret_backend(store::SecretBackend::File);
  }

  // The raw entry under `name`, or none.
  std::optional<std::string> entry(const std::string& name) { return store::secret_get(name).value(); }

  TempDir dir;
  ScopedEnv env;
};

TEST(ExtSecretName, Table) {
  // Two hundred characters of two bytes each make 400 bytes. The table accepts this key but
  // refuses 201 ASCII letters, so the limit counts characters.
  const std::string two_byte_200 = [] {
    std::string key;
    for (int i = 0; i < 200; ++i) key += "\xc3\xa9";
    return key;
  }();
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"Pub.Name", "token", "ext/pub.name/token"},
      {"pub.name", "Token", "ext/pub.name/Token"},
      {"a_b-c.9", "k", "ext/a_b-c.9/k"},
      {std::string(200, 'a'), "k", "ext/" + std::string(200, 'a') + "/k"},
      {std::string(201, 'a'), "k", std::nullopt},
      {"pub/name", "k", std::nullopt},
      {"pub name", "k", std::nullopt},
      {"", "k", std::nullopt},
      {"pub.name", "", std::nullopt},
      {"pub.name", std::string(201, 'k'), std::nullopt},
      {"pub.name", "line\nfeed", std::nullopt},
      {"pub.name", "next\xc2\x85line", std::nullopt},
      {"pub.name", two_byte_200, "ext/pub.name/" + two_byte_200},
  };
  // The extension id is lower-cased in the name while the key keeps its case. Every refusal gives
  // the same message, which names neither the id nor the key.
  for (const auto& [id, key, expected] : cases) {
    const auto name = eh::ext_secret_name(id, key);
    if (expected) {
      EXPECT_EQ(name.value(), *expected) << id << " / " << key;
    } else {
      ASSERT_FALSE(name) << id << " / " << key;
      EXPECT_EQ(app_error_message(name.error()), "invalid input: invalid secret name");
    }
  }
}

TEST(ExtSecretChunks, CutOnlyBetweenCharacters) {
  // One byte more than two full chunks: 1280 + 1280 + 1 = 2561.
  const auto ascii = eh::split_secret_chunks(std::string(2561, 'a'));
  ASSERT_EQ(ascii.size(), 3u);
  EXPECT_EQ(ascii[0].size(), 1280u);
  EXPECT_EQ(ascii[1].size(), 1280u);
  EXPECT_EQ(ascii[2].size(), 1u);
  // Byte 1280 falls inside a two-byte character: the first chunk ends before it.
  const std::string value = std::string(1279, 'a') + "\xc3\xa9" + std::string(1280, 'b');
  // The two-byte character would fill bytes 1279 and 1280, across the cut. The first chunk
  // therefore stops at 1279 bytes and the character opens the second one whole.
  const auto split = eh::split_secret_chunks(value);
  EXPECT_EQ(split[0], std::string(1279, 'a'));
  EXPECT_TRUE(split[1].starts_with("\xc3\xa9"));
  std::string joined;
  for (const auto& chunk : split) joined += chunk;
  // Joining the chunks in order must give back every byte, since reading a secret depends on it.
  EXPECT_EQ(joined, value);
}

TEST(ExtSecretChunks, MainEntryForms) {
  const std::string marker(eh::kChunkMarker);
  // A count may carry a plus sign, and zero is a valid count. A missing number, a minus sign,
  // letters or a number too big for 64 bits give no count, so such an entry is not taken for a
  // chunked one.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {marker + "3", 3}, {marker + "+3", 3}, {marker + "0", 0}, {marker, std::nullopt}, {marker + "+", std::nullopt},
      {marker + "-1", std::nullopt}, {marker + "abc", std::nullopt}, {marker + "99999999999999999999999", std::nullopt},
      {"plain", std::nullopt}};
  for (const auto& [text, count] : cases) EXPECT_EQ(eh::chunk_count_of(text), count) << text;
}

TEST_F(ExtSecrets, PlainAndChunkedValuesReadBack) {
  const std::string marker(eh::kChunkMarker);
  // 2560 bytes is the longest value stored as it stands; one byte more, as in the next value,
  // switches to chunks.
  ASSERT_TRUE(eh::ext_secret_set("Pub.Hello", "plain", std::string(2560, 'p')));
  EXPECT_EQ(entry("ext/pub.hello/plain"), std::string(2560, 'p'));
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "long", std::string(2561, 'l')));
  // The main entry holds only the marker and the count. The chunks are numbered from 0, so "#2" is
  // the third and holds the one byte left over from 2561.
  EXPECT_EQ(entry("ext/pub.hello/long"), marker + "3");
  EXPECT_EQ(entry("ext/pub.hello/long#2"), "l");
  EXPECT_EQ(eh::ext_secret_get("PUB.HELLO", "long").value(), std::string(2561, 'l'));
  // A short value that looks like a marker is stored as one chunk, so it reads back unchanged.
  const std::string tricky = marker + "1234567";
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "tricky", tricky));
  EXPECT_EQ(entry("ext/pub.hello/tricky"), marker + "1");
  EXPECT_EQ(eh::ext_secret_get("pub.hello", "tricky").value(), tricky);
  // 64 chunks fit; one byte more does not.
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "max", std::string(81920, 'm')));
  EXPECT_EQ(entry("ext/pub.hello/max"), marker + "64");
  // A missing secret is a success without a value, so callers must tell it apart from an error.
  EXPECT_EQ(eh::ext_secret_get("pub.hello", "missing").value(), std::nullopt);
}

TEST_F(ExtSecrets, ShorterValueRemovesFormerChunksAndDeleteRemovesAll) {
  // 4000 bytes make four chunks, "#0" to "#3", the last with 160 bytes. The short value needs none
  // of them, and leftovers would keep parts of the old secret in the store.
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "k", std::string(4000, 'x')));
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "k", "short"));
  EXPECT_EQ(entry("ext/pub.hello/k"), "short");
  EXPECT_FALSE(entry("ext/pub.hello/k#0"));
  EXPECT_FALSE(entry("ext/pub.hello/k#2"));
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "k", std::string(4000, 'y')));
  ASSERT_TRUE(eh::ext_secret_delete("pub.hello", "k"));
  EXPECT_FALSE(entry("ext/pub.hello/k"));
  EXPECT_FALSE(entry("ext/pub.hello/k#1"));
  // Deleting what is already gone succeeds, so a delete can be repeated.
  EXPECT_TRUE(eh::ext_secret_delete("pub.hello", "k"));
}

TEST_F(ExtSecrets, OddMainEntriesAndMissingChunks) {
  const std::string marker(eh::kChunkMarker);
  // These three entries are written straight to the store, because ext_secret_set would not leave
  // them in this form.
  ASSERT_TRUE(store::secret_set("ext/pub.hello/a", marker));
  ASSERT_TRUE(store::secret_set("ext/pub.hello/b", marker + "xyz"));
  ASSERT_TRUE(store::secret_set("ext/pub.hello/c", marker + "0"));
  EXPECT_EQ(eh::ext_secret_get("pub.hello", "a").value(), marker);
  EXPECT_EQ(eh::ext_secret_get("pub.hello", "b").value(), marker + "xyz");
  // A count of zero means an empty value, which is not the same as a missing secret.
  EXPECT_EQ(eh::ext_secret_get("pub.hello", "c").value(), "");
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "d", std::string(3000, 'd')));
  // 3000 bytes make three chunks, and the middle one is removed here. The read must give no value
  // instead of joining the rest into a wrong secret.
  ASSERT_TRUE(store::secret_delete("ext/pub.hello/d#1"));
  EXPECT_EQ(eh::ext_secret_get("pub.hello", "d").value(), std::nullopt);
}

TEST_F(ExtSecrets, RefusedValueKeepsTheFormerOne) {
  ASSERT_TRUE(eh::ext_secret_set("pub.hello", "k", "former"));
  // One byte above the limit. The size must be refused before the former entry is changed.
  const auto refused = eh::ext_secret_set("pub.hello", "k", std::string(81921, 'z'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(app_error_message(refused.error()), "invalid input: the secret is too large");
  EXPECT_EQ(eh::ext_secret_get("pub.hello", "k").value(), "former");
}

TEST_F(ExtSecrets, WriteFailingPartWayPutsTheFormerValueBack) {
  // The credential store refuses names above 300 bytes. With a 298-byte name, chunk names "#0" to "#9"
  // fit and "#10" does not: a value of eleven chunks fails after ten chunk entries were overwritten.
  const std::string id(100, 'p');
  // The full name is "ext/" (4), the id (100), "/" (1) and the key (193), together 298 bytes. "#9"
  // brings it to 300 and "#10" to 301. The key itself stays within its limit of 200 characters.
  const std::string key(298 - 4 - 100 - 1, 'k');
  // The former value fills three chunks, "#0" to "#2", all of which the failing write overwrites.
  // Getting it back therefore needs their old contents, not just the old main entry.
  const std::string former = std::string(3000, 'f');
  const auto stored = eh::ext_secret_set(id, key, former);
  ASSERT_TRUE(stored) << app_error_message(stored.error());
  const auto failed = eh::ext_secret_set(id, key, std::string(11 * 1280, 'n'));
  ASSERT_FALSE(failed);
  EXPECT_EQ(app_error_message(failed.error()), "invalid input: invalid secret name");
  EXPECT_EQ(eh::ext_secret_get(id, key).value(), former);
  // The chunks written for the failed value beyond the former ones are gone again.
  EXPECT_FALSE(entry("ext/" + id + "/" + key + "#5"));
}

}  // namespace
}  // namespace zolt::test
