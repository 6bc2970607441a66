/*
 * Checks signature verification with freshly made keys, and the version order that decides whether
 * a candidate counts as newer. The fixture parses the signer's public key before each test; a
 * signature then goes through `minisign_verify`, which answers the trusted comment, and the
 * version is read from that. Tests on the fixture are skipped without the signing tool, while the
 * bad keys and the version table need no signer.
 */
#include "platform/minisign.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "platform/self_updater.h"
#include "support/signing_key.h"

namespace zolt::platform {
namespace {

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test body from running, so no test sees an
    // unset `key`.
    if (!signer.ok()) GTEST_SKIP() << "minisign is not installed";
    auto parsed = parse_minisign_public_key(signer.configured());
    ASSERT_TRUE(parsed) << parsed.error();
    key = *parsed;
  }
  test::SigningKey signer;
  MinisignPublicKey key;
};

TEST_F(MinisignTest, HashedAndLegacySignaturesVerifyAndAnswerTheTrustedComment) {
  for (const bool legacy : {false, true}) {
    const std::string signature = signer.sign("program bytes", "timestamp:1\tversion:1.2.3", legacy);
    ASSERT_FALSE(signature.empty());
    auto trusted = minisign_verify(key, signature, "program bytes");
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_EQ(version_in_trusted_comment(*trusted), "1.2.3");
    // Manifests carry the signature file as base64.
    EXPECT_TRUE(minisign_verify(key, base::base64_encode(signature), "program bytes"));
  }
}

TEST_F(MinisignTest, RefusesChangedDataAnotherKeyAndAnEditedTrustedComment) {
  const std::string signature = signer.sign("program bytes", "version:1.2.3");
  // One letter differs and the length is the same, so only a check of the content can refuse this.
  EXPECT_FALSE(minisign_verify(key, signature, "program bytez"));

  test::SigningKey other;
  auto other_key = parse_minisign_public_key(other.configured());
  ASSERT_TRUE(other_key);
  auto refused = minisign_verify(*other_key, signature, "program bytes");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("another key"), std::string::npos);

  std::string edited = signature;
  // Only the signed comment changes, by 13 characters for 13. The data still matches its
  // signature, so the refusal has to come from the check that covers the comment.
  edited.replace(edited.find("version:1.2.3"), 13, "version:9.9.9");
  refused = minisign_verify(key, edited, "program bytes");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("trusted comment"), std::string::npos);
}

TEST(MinisignKeys, BadKeysAreRefusedWithAClearText) {
  for (const char* text : {"", "bm90IGEga2V5", "RWQAAAAA"}) {
    auto parsed = parse_minisign_public_key(text);
    EXPECT_FALSE(parsed) << text;
  }
}

TEST(UpdateVersions, NewerFollowsSemanticVersionOrder) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Numbers compare as numbers, so 0.10.0 is above 0.9.0 and rc.2 is below rc.10. A pre-release
  // sorts below its own release but above an older one, a leading `v` is accepted, and a candidate
  // with two parts or no version at all is not newer.
  const Case cases[] = {
      {"0.17.3", "0.17.2", true},
      {"0.18.0", "0.17.9", true},
      {"1.0.0", "0.99.99", true},
      {"0.17.2", "0.17.2", false},
      {"0.17.1", "0.17.2", false},
      {"v0.18.0", "0.17.2", true},
      {"0.18.0-rc.1", "0.17.2", true},
      {"0.18.0-rc.1", "0.18.0", false},
      {"0.18.0", "0.18.0-rc.1", true},
      {"0.18.0-rc.2", "0.18.0-rc.10", false},
      {"0.18.0-beta", "0.18.0-alpha", true},
      {"0.18", "0.17.2", false},
      {"junk", "0.17.2", false},
      {"0.10.0", "0.9.0", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

}  // namespace
}  // namespace zolt::platform
