/*
 * Parses minisign public keys and checks signature files with OpenSSL's Ed25519. Verification runs
 * in a fixed order: split the file into lines, decode the signature, match the key id, verify the
 * data, and last verify the trusted comment. The comment is handed back only after both signatures
 * hold, so a caller can then take the version from it with version_in_trusted_comment.
 */
#include "platform/minisign.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/base64.h"

namespace zolt::platform {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines are views into the given text, which must outlive them. A final newline adds no empty
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message, const std::uint8_t* signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so the digest type stays null and the message has to go through
  // the one-shot EVP_DigestVerify.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL answers 1 for a match, 0 for a mismatch and possibly a negative value for an error, so
  // only 1 counts.
  return EVP_DigestVerify(context.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// A signature file may arrive as its text or as the base64 of its text (as release manifests carry it).
std::string signature_text(std::string_view given) {
  const std::string_view trimmed = trim(given);
  if (trimmed.starts_with("untrusted comment:")) return std::string(trimmed);
  // Text that doesn't decode is passed on unchanged and left to the line checks in minisign_verify
  // to refuse.
  if (auto decoded = base::base64_decode(trimmed)) return *decoded;
  return std::string(trimmed);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  std::string_view line = trim(text);
  // Declared out here because line may become a view into it and is still read after the block
  // that fills it.
  std::string decoded_file;
  if (line.empty()) return std::unexpected(std::string("no update public key is configured"));
  if (auto decoded = base::base64_decode(line); decoded && decoded->starts_with("untrusted comment:")) {
    decoded_file = std::move(*decoded);
    const auto lines = split_lines(decoded_file);
    if (lines.size() < 2) return std::unexpected(std::string("the minisign public key file has no key line"));
    line = trim(lines[1]);
  }
  const auto raw = base::base64_decode(line);
  // The key line holds 42 bytes: 2 for the algorithm "Ed", 8 for the key id and 32 for the key
  // itself, hence the copies from offsets 2 and 10.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return std::unexpected(std::string("the minisign public key does not parse"));
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<std::string, std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                                                        std::string_view data) {
  const std::string text = signature_text(signature_file);
  const auto lines = split_lines(text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. Neither signature covers the first comment, so only its prefix is looked at.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("the minisign signature does not parse"));
  }
  const auto signature = base::base64_decode(trim(lines[1]));
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, which therefore
  // starts at offset 10.
  if (!signature || signature->size() != 74)
    return std::unexpected(std::string("the minisign signature does not parse"));
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return std::unexpected(std::string("unknown minisign signature algorithm"));
  // The key id is only a label that gives a clearer error early; the Ed25519 check below decides.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
    return std::unexpected(std::string("the minisign signature was made with another key"));
  }
  const auto* signature_bytes = reinterpret_cast<const std::uint8_t*>(signature->data() + 10);
  bool valid = false;
  if (prehashed) {
    // "ED" signs the 64-byte BLAKE2b digest of the data, while "Ed" signs the data itself.
    const auto digest = blake2b512(data);
    valid = digest && ed25519_verify(key.key, *digest, signature_bytes);
  } else {
    valid = ed25519_verify(key.key, data, signature_bytes);
  }
  if (!valid) return std::unexpected(std::string("the minisign signature does not verify"));

  // Not trimmed, because the global signature covers these exact bytes and losing a space at
  // either end would make it fail.
  const std::string trusted(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base::base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return std::unexpected(std::string("the minisign signature does not parse"));
  // The signed bytes are the 64 signature bytes followed by the comment, which binds the two: a
  // comment taken from another signature file fails here.
  const std::string signed_comment = std::string(signature->data() + 10, 64) + trusted;
  if (!ed25519_verify(key.key, signed_comment, reinterpret_cast<const std::uint8_t*>(global->data()))) {
    return std::unexpected(std::string("the minisign trusted comment signature does not verify"));
  }
  return trusted;
}

std::string version_in_trusted_comment(std::string_view comment) {
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const std::string_view word = comment.substr(0, end);
    // The prefix is 8 characters long, so "timestamp:1\tversion:1.2.3" gives "1.2.3". The first
    // such word wins, and without one the result is empty.
    if (word.starts_with("version:")) return std::string(word.substr(8));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace zolt::platform
