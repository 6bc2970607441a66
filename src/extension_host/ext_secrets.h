// Extension secrets in the credential store: one entry per (extension, key), or several chunks with a
// small main entry for values longer than one entry holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zolt::extension_host {

// The main entry of a chunked value begins with this (U+0001 then "zolt-chunks:").
inline constexpr std::string_view kChunkMarker = "\x01zolt-chunks:";
inline constexpr std::size_t kMaxPlainSecretBytes = 2560;
inline constexpr std::size_t kSecretChunkBytes = 1280;
inline constexpr std::size_t kMaxSecretChunks = 64;

// "ext/" + the lower-cased extension id + "/" + the key, or InvalidInput "invalid secret name".
Result<std::string> ext_secret_name(std::string_view extension_id, std::string_view key);

// The value cut into chunks of at most 1,280 bytes, only between characters.
std::vector<std::string> split_secret_chunks(std::string_view value);

// The chunk count of a chunked main entry, or none for a plain one.
std::optional<std::uint64_t> chunk_count_of(std::string_view main_entry);

Result<std::optional<std::string>> ext_secret_get(std::string_view extension_id, std::string_view key);
// A value that is refused, or a write that fails part-way, leaves the former value readable.
Result<void> ext_secret_set(std::string_view extension_id, std::string_view key, std::string_view value);
Result<void> ext_secret_delete(std::string_view extension_id, std::string_view key);

}  // namespace zolt::extension_host
