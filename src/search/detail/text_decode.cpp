/*
 * Sorts raw bytes into text, binary or undecodable, with the byte-order mark deciding first. UTF-8
 * is returned as a view of the input, UTF-16 through `scratch`, so the caller keeps both alive
 * while it uses `text`.
 */
#include "search/detail/text_decode.h"

#include <algorithm>
#include <cstring>

#include "base/unicode.h"
#include "workspace/text_file.h"

namespace zolt::search::detail {

DecodeOutcome decode_for_search(std::string_view bytes, std::string& scratch, std::string_view& text) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
    return base::is_valid_utf8(text) ? DecodeOutcome::Text : DecodeOutcome::Invalid;
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // UTF-16 is rare enough that the workspace's own decoder (which copies) serves.
    auto decoded = workspace::decode_text(bytes);
    if (!decoded) return DecodeOutcome::Invalid;
    scratch = std::move(decoded->text);
    text = scratch;
    return DecodeOutcome::Text;
  }
  // Comes after the mark checks because UTF-16 text normally holds zero bytes.
  if (std::memchr(bytes.data(), 0, std::min(bytes.size(), workspace::kBinaryProbeLen))) return DecodeOutcome::Binary;
  text = bytes;
  return base::is_valid_utf8(text) ? DecodeOutcome::Text : DecodeOutcome::Invalid;
}

}  // namespace zolt::search::detail
