// SipHash-1-3 with a 128-bit result: the keyed hash behind the embedded asset table's perfect hash.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolt::base {

struct Hash128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace zolt::base
