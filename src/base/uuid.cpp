/*
 * Turns kernel random bytes into hex text. Both text functions fill their bytes through
 * random_bytes, which either fills the whole buffer or ends the process, so callers have no error
 * to handle.
 */
#include "base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace zolt::base {

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void random_bytes(void* buffer, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // getrandom may return fewer bytes than asked, so each round continues after those already
    // filled.
    const ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no randomness means no safe ids or tokens at all
    }
    done += static_cast<std::size_t>(got);
  }
}

std::string uuid_v4() {
  std::uint8_t bytes[16];
  random_bytes(bytes, sizeof bytes);
  // The high four bits become the version: 0xAB turns into 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become the variant, 10: 0xFF turns into 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

std::string random_hex(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  random_bytes(bytes.data(), bytes.size());
  std::string text;
  text.reserve(count * 2);
  for (std::uint8_t byte : bytes) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

}  // namespace zolt::base
