// Random version-4 UUIDs from the kernel's random source.
#pragma once

#include <cstddef>
#include <string>

namespace zolt::base {

// Fills `buffer` with random bytes from getrandom; retries until the kernel has given them all.
void random_bytes(void* buffer, std::size_t size);

// A version-4 UUID in lower-case hyphenated form.
std::string uuid_v4();

// `bytes` random bytes as lower-case hex, for tokens.
std::string random_hex(std::size_t bytes);

}  // namespace zolt::base
