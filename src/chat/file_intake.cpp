/*
 * Turns request data into stored chat files. The name header is checked in its encoded form and
 * then decoded; the decoded name may hold slashes or control characters, which the store replaces
 * or cuts off when it writes.
 */
#include "chat/file_intake.h"

#include "base/unicode.h"

namespace zolt::chat {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decode_header_name(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Needs two characters after the percent sign. A broken escape stays as written: "a%20b"
    // becomes "a b", while "100%" and "%zz" are unchanged. Decoding runs once, so "%2541" gives
    // "%41".
    if (value[i] == '%' && i + 2 < value.size()) {
      const int high = hex_value(value[i + 1]);
      const int low = hex_value(value[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  return base::lossy_utf8(bytes);
}

std::string put_file_name(std::optional<std::string_view> header) {
  if (!header) return "file";
  for (const char c : *header) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned byte matters here: with a signed char, bytes from 0x80 up would be negative.
    if ((byte < 0x20 || byte > 0x7E) && c != '\t') return "file";
  }
  return decode_header_name(*header);
}

Result<std::string> save_chat_text(const std::string& store, std::string_view name, std::string_view text,
                                   std::uint64_t max_bytes) {
  if (text.size() > max_bytes) return std::unexpected(AppError::invalid_input("the text is too long to save"));
  return store_chat_file(store, name, text);
}

Result<ChatFile> put_chat_file(const std::string& store, std::string_view name, std::string_view bytes,
                               std::uint64_t max_bytes) {
  if (bytes.size() > max_bytes) {
    return std::unexpected(AppError::invalid_input(std::string(name) +
                                                   " is larger than 200 MB, the most a file dropped or pasted can be"));
  }
  const std::string path = TRY(write_new_chat_file(store, name, bytes));
  // The stored name is the safe one; the folder holds nothing else.
  const std::string safe = sanitize_chat_file_name(name);
  auto described = describe_chat_file(path, safe, true, store);
  // A file that cannot be described is removed, since the caller gets no path by which to find it.
  if (!described) remove_stored_chat_file(path);
  return described;
}

}  // namespace zolt::chat
