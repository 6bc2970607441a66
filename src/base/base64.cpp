/*
 * Turns bytes into base64 text and back, three bytes to four characters, by way of a 24-bit group
 * held in a 32-bit integer. Encoding indexes kAlphabet with each six-bit slice of the group;
 * decoding looks characters up in kValues, which is built from that same string at compile time,
 * so the two directions cannot disagree. No state is kept between calls.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace zolt::base {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: positions 0 to 63 fit a signed byte, which leaves -1 free to mark
// characters outside it.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& value : values) value = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[group >> 18 & 63]);
    out.push_back(kAlphabet[group >> 12 & 63]);
    out.push_back(kAlphabet[group >> 6 & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The absent bytes stay zero, so the spare bits come out zero as base64_decode demands: the
  // single byte 0x4D gives indexes 19 and 16, hence "TQ==".
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out.push_back(kAlphabet[group >> 18 & 63]);
  out.push_back(kAlphabet[group >> 12 & 63]);
  out.push_back(rest == 2 ? kAlphabet[group >> 6 & 63] : '=');
  out.push_back('=');
  return out;
}

std::size_t base64_decoded_size(std::string_view text) {
  // Without canonical length this is only the size of the whole groups: 7 characters answer 3.
  if (text.empty() || text.size() % 4 != 0) return text.size() / 4 * 3;
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  return text.size() / 4 * 3 - padding;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    // Only the last group may be padded. In "TQ=A" the final character is not "=", so padding
    // stays 0 and the "=" fails the lookup below.
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padded places shift in zeros, so the group is 24 bits wide whatever the padding and the
      // shifts below hold.
      if (k >= 4 - padding) {
        group <<= 6;
        continue;
      }
      const std::int8_t value = kValues[static_cast<unsigned char>(text[i + k])];
      if (value < 0) return std::nullopt;  // also "=" anywhere but the padding places
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Bits that padding leaves unused must be zero, else two texts would decode to the same bytes.
    if (padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    // "TWE=" passes and gives two bytes; "TWF=" leaves 0x40 in the low byte and is refused.
    if (padding == 1 && (group & 0xFF) != 0) return std::nullopt;
    out.push_back(static_cast<char>(group >> 16 & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

}  // namespace zolt::base
