/*
 * Computes a keyed 128-bit hash of a byte string. The keys seed four state words, each 8-byte
 * block is mixed in with one round, and a final block holds the tail and length. Two runs of three
 * rounds then yield the low and high halves.
 */
#include "base/siphash.h"

#include <bit>
#include <cstring>

namespace zolt::base {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t block) {
    v3 ^= block;
    round();  // one compression round
    v0 ^= block;
  }
};

// Builds the value from p[7] down to p[0], so the result is the same whatever the host's byte
// order or the pointer's alignment.
std::uint64_t read_le64(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(read_le64(data + i));
  // The length modulo 256 fills the top byte and up to seven leftover bytes go below it: for 11
  // bytes, whole is 8, the last three land at shifts 0, 8 and 16, and 11 sits at bit 56.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i) last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - whole));
  s.compress(last);
  s.v2 ^= 0xee;
  for (int i = 0; i < 3; ++i) s.round();
  Hash128 out;
  out.low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int i = 0; i < 3; ++i) s.round();
  out.high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

}  // namespace zolt::base
