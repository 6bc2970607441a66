// Bringing content without a file of its own into the chat file store: pasted text, and the bytes
// of a file dropped or pasted into the chat view (sent as the raw request body with its name in a
// percent-encoded header).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "chat/file_store.h"

namespace zolt::chat {

inline constexpr std::uint64_t kMaxSavedTextBytes = 64ULL * 1024 * 1024;
inline constexpr std::uint64_t kMaxPutFileBytes = 200ULL * 1024 * 1024;

// The header's bytes with "%XX" decoded; invalid UTF-8 in the result becomes U+FFFD.
std::string decode_header_name(std::string_view value);

// The name a put file is stored under before it is made safe: "file" without a header or when the
// header holds a byte outside printable ASCII and tab.
std::string put_file_name(std::optional<std::string_view> header);

// Stores pasted text; answers the stored file's path.
Result<std::string> save_chat_text(const std::string& store, std::string_view name, std::string_view text,
                                   std::uint64_t max_bytes = kMaxSavedTextBytes);

// Stores a put file's bytes under its (decoded, not yet safe) name and describes it.
Result<ChatFile> put_chat_file(const std::string& store, std::string_view name, std::string_view bytes,
                               std::uint64_t max_bytes = kMaxPutFileBytes);

}  // namespace zolt::chat
