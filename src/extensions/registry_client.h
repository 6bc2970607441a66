// The Open VSX registry client: extension records, summaries, search, details and the download of a
// version's package with its SHA-256 checked. Every call blocks; run them on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "extensions/registry_http.h"

namespace zolt::extensions {

inline constexpr std::size_t kRegistryJsonLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kRegistryTextLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kChecksumTextLimit = 4096;
inline constexpr std::uint64_t kVsixDownloadLimit = 419'430'400;

struct ExtensionSummary {
  std::string id;  // "{namespace}.{name}" in the record's letter case
  std::string namespace_;
  std::string name;
  std::string version;
  std::string display_name;
  std::string description;
  bool verified = false;
  bool deprecated = false;
  std::uint64_t downloads = 0;
  std::optional<double> rating;
  std::uint64_t review_count = 0;
  std::optional<std::string> icon_url;
};

// Percent-encodes every byte but ASCII letters, digits and "-._~" (one path segment or query value).
std::string url_segment_encode(std::string_view text);

// The text up to, not including, the third "/" (scheme://authority), or the whole text.
std::string url_origin(std::string_view url);

// GET and parse as JSON (16 MiB at most); "the registry sent something that is not JSON (...)".
Result<Json> registry_json(const RegistryClient& client, const std::string& url);

// GET and read as UTF-8 text, invalid sequences as U+FFFD.
Result<std::string> registry_text(const RegistryClient& client, const std::string& url, std::size_t limit);

// The record's "/files/{file}" URL (readme, changelog, manifest, download, sha256, icon).
std::optional<std::string> registry_file_url(const Json& record, std::string_view file);

// The record of one extension at `version`, or at the registry's current one: first the package of
// this machine's platform, then the universal one.
Result<Json> registry_extension(const RegistryClient& client, std::string_view id,
                                const std::optional<std::string>& version);

// "{namespace}.{extension}" of each object of the record's array `member`; others skipped.
std::vector<std::string> registry_ref_list(const Json& record, std::string_view member);

ExtensionSummary extension_summary_read(const Json& record);
Json extension_summary_json(const ExtensionSummary& summary);
// The current record's summary, or nothing on any failure.
std::optional<ExtensionSummary> extension_summary_fetch(const RegistryClient& client, std::string_view id);

// One page of search results {total, offset, items}; the most downloaded for a blank query.
Result<Json> registry_search(const RegistryClient& client, std::string_view query, std::optional<std::uint64_t> offset,
                             std::optional<std::uint64_t> size);

// A summary or null per id, in order; at most 200 ids, fetched six at a time.
Result<Json> registry_info(const RegistryClient& client, const std::vector<std::string>& ids);

// The full record for the interface, with readme, changelog and manifest.
Result<Json> registry_details(const RegistryClient& client, std::string_view id);

// The first word of a checksum text as 64 lower-case hex digits, or nothing.
std::optional<std::string> registry_sha256_parse(std::string_view text);

struct VsixDownload {
  std::string sha256;  // of the file written, 64 lower-case hex digits
  std::uint64_t bytes = 0;
};

// Downloads the package of `record` (as registry_extension gave it) to `path`, created with
// O_NOFOLLOW and truncated. The registry's SHA-256 is required and compared: a record without one, an
// unreadable one or a mismatch fails and the file is removed. `id` names the extension in messages.
Result<VsixDownload> registry_download_vsix(const RegistryClient& client, const Json& record, std::string_view id,
                                            const std::string& path);

}  // namespace zolt::extensions
