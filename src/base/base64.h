// Base64 with the standard alphabet and canonical padding (RFC 4648, section 4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zolt::base {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or nothing unless `text` is canonical: a multiple of four characters of the
// standard alphabet, "=" only as the last one or two, and the unused bits of the last group zero.
// White space is refused, so one text never has two meanings.
std::optional<std::string> base64_decode(std::string_view text);

// The decoded size of a canonical text without decoding it (its length says it all).
std::size_t base64_decoded_size(std::string_view text);

}  // namespace zolt::base
