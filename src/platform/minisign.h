// Checking minisign (Ed25519) signatures, the format update packages are signed in.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zolt::platform {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the key as configured: the base64 text of a whole public-key file (comment line and key
// line), or the key line alone.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Checks `signature_file` (the text of a .minisig file, or its base64) against `data`. Answers the
// trusted comment, whose integrity the global signature also proves.
std::expected<std::string, std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature_file,
                                                        std::string_view data);

// The version a trusted comment names with "version:X" (one of its tab- or space-separated words).
std::string version_in_trusted_comment(std::string_view comment);

}  // namespace zolt::platform
