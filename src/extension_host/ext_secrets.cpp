/*
 * Keeps extension secrets in the credential store and spreads a long value over numbered chunk
 * entries that a small main entry counts. Each get, set or delete first turns the extension id and
 * the key into one entry name, then reads the main entry to learn whether chunks belong to it. A
 * write puts the chunks down before the main entry, and a delete removes them before it, so the
 * chunks can still be found from the main entry if a step fails.
 */
#include "extension_host/ext_secrets.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/code_points.h"
#include "base/unicode.h"
#include "store/secrets.h"

namespace zolt::extension_host {

namespace {

constexpr std::size_t kMaxIdBytes = 200;
constexpr std::size_t kMaxKeyChars = 200;

AppError invalid_name() {
  return AppError::invalid_input("invalid secret name");
}

bool id_byte_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string chunk_name(const std::string& name, std::size_t index) {
  return name + "#" + std::to_string(index);
}

// A short value that happens to begin with the marker is chunked as well. Stored plainly, it could
// be taken for a main entry when read back.
bool stored_chunked(std::string_view value) {
  return value.size() > kMaxPlainSecretBytes || value.starts_with(kChunkMarker);
}

// The value a main entry stands for: itself, or its chunks joined; none when a chunk is missing.
Result<std::optional<std::string>> read_value(const std::string& name, const std::string& main) {
  const auto count = chunk_count_of(main);
  if (!count) return std::optional<std::string>(main);
  std::string value;
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto chunk = TRY(store::secret_get(chunk_name(name, i)));
    // A lost chunk makes the whole secret count as absent, so a caller never gets a value with a
    // hole in it.
    if (!chunk) return std::optional<std::string>();
    value += *chunk;
  }
  return std::optional<std::string>(std::move(value));
}

// Writes `value` (plain or as chunks, main entry last); stops at the first failure.
Result<void> write_value(const std::string& name, std::string_view value, const std::vector<std::string>& chunks) {
  if (!stored_chunked(value)) return store::secret_set(name, value);
  for (std::size_t i = 0; i < chunks.size(); ++i) TRY(store::secret_set(chunk_name(name, i), chunks[i]));
  return store::secret_set(name, std::string(kChunkMarker) + std::to_string(chunks.size()));
}

// Deletes chunk entries [from, to); failures are left alone (the entries are unreferenced).
void drop_chunks(const std::string& name, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t i = from; i < to; ++i) (void)store::secret_delete(chunk_name(name, i));
}

}  // namespace

// The id is lower-cased, so spellings that differ only in case share one entry. It cannot contain
// a slash, so the first slash after "ext/" ends it even when the key has slashes: "Pub.Tool" with
// "a/b" gives "ext/pub.tool/a/b".
Result<std::string> ext_secret_name(std::string_view extension_id, std::string_view key) {
  if (extension_id.empty() || extension_id.size() > kMaxIdBytes) return std::unexpected(invalid_name());
  std::string id;
  for (const char c : extension_id) {
    if (!id_byte_ok(c)) return std::unexpected(invalid_name());
    id.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (key.empty() || !base::is_valid_utf8(key)) return std::unexpected(invalid_name());
  const auto points = base::code_points(key);
  // Counted in code points, not bytes: 200 characters of four bytes each, 800 bytes in all, still
  // pass.
  if (points.size() > kMaxKeyChars) return std::unexpected(invalid_name());
  for (const auto& point : points) {
    if (base::is_control_character(point.value)) return std::unexpected(invalid_name());
  }
  return "ext/" + id + "/" + std::string(key);
}

std::vector<std::string> split_secret_chunks(std::string_view value) {
  std::vector<std::string> chunks;
  std::string current;
  std::size_t at = 0;
  while (at < value.size()) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(value[at]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    // A value that ends in the middle of a character gives fewer bytes than its lead byte
    // announces; the rest is then taken as it is.
    length = std::min(length, value.size() - at);
    // With 1,279 bytes held, a two-byte character would make 1,281, so the chunk is closed at
    // 1,279 and the character opens the next one.
    if (current.size() + length > kSecretChunkBytes) chunks.push_back(std::exchange(current, {}));
    current.append(value.substr(at, length));
    at += length;
  }
  // An empty value gives one empty chunk, so the result has at least one element.
  if (!current.empty() || chunks.empty()) chunks.push_back(std::move(current));
  return chunks;
}

std::optional<std::uint64_t> chunk_count_of(std::string_view main_entry) {
  // The marker with nothing behind it counts as a plain value, which also means that
  // digits.front() below has a character to look at.
  if (main_entry.size() <= kChunkMarker.size() || !main_entry.starts_with(kChunkMarker)) return std::nullopt;
  std::string_view digits = main_entry.substr(kChunkMarker.size());
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // A number too large for 64 bits is an error here, and the entry then counts as plain.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return count;
}

Result<std::optional<std::string>> ext_secret_get(std::string_view extension_id, std::string_view key) {
  const std::string name = TRY(ext_secret_name(extension_id, key));
  const auto main = TRY(store::secret_get(name));
  if (!main) return std::optional<std::string>();
  return read_value(name, *main);
}

Result<void> ext_secret_delete(std::string_view extension_id, std::string_view key) {
  const std::string name = TRY(ext_secret_name(extension_id, key));
  const auto main = TRY(store::secret_get(name));
  if (main) {
    if (const auto count = chunk_count_of(*main)) {
      // A failure returns with the main entry still in place, so a second delete reads the same
      // count and can go on.
      for (std::uint64_t i = 0; i < *count; ++i) TRY(store::secret_delete(chunk_name(name, i)));
    }
  }
  return store::secret_delete(name);
}

Result<void> ext_secret_set(std::string_view extension_id, std::string_view key, std::string_view value) {
  const std::string name = TRY(ext_secret_name(extension_id, key));
  // Stays empty for a plain value, so chunks.size() is 0 in the clean-up steps below.
  std::vector<std::string> chunks;
  if (stored_chunked(value)) {
    chunks = split_secret_chunks(value);
    // Refused before anything is touched, so the former value stays.
    if (chunks.size() > kMaxSecretChunks) return std::unexpected(AppError::invalid_input("the secret is too large"));
  }
  // The former value is read whole first: chunk entries have fixed names, so a write that fails
  // part-way may already have overwritten some of them and must be able to put them back.
  const auto former_main = TRY(store::secret_get(name));
  std::uint64_t former_count = 0;
  std::optional<std::string> former;
  if (former_main) {
    former_count = chunk_count_of(*former_main).value_or(0);
    former = TRY(read_value(name, *former_main));
  }
  if (auto written = write_value(name, value, chunks); !written) {
    if (former) {
      (void)write_value(name, *former, stored_chunked(*former) ? split_secret_chunks(*former)
                                                                 : std::vector<std::string>{});
    }
    // Chunks below `kept` belong to the value just put back, and only those above it are left over
    // from the failed write. With 3 former chunks and 5 new ones, 3 and 4 are dropped; with 2 new
    // ones the range is empty.
    const std::uint64_t kept = former && stored_chunked(*former) ? split_secret_chunks(*former).size() : 0;
    drop_chunks(name, kept, std::max<std::uint64_t>(chunks.size(), kept));
    return written;
  }
  // Runs after the new main entry is written, when nothing refers to the surplus chunks. Going
  // from 5 chunks to 2 drops 2, 3 and 4; growing from 2 to 5 drops none.
  drop_chunks(name, chunks.size(), former_count);
  return {};
}

}  // namespace zolt::extension_host
