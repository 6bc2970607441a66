/*
 * Turns registry records into summaries, search pages, detail records and checked package files.
 * Records and texts are fetched through registry_bytes, which caps their size, while a package is
 * streamed by registry_get straight into a file and a SHA-256 digest. Records are read leniently:
 * a member that is missing or of the wrong type mostly becomes an empty, zero or null value
 * instead of an error. A download starts from a record fetched earlier, because the URLs of the
 * package and of its checksum are taken from it. No state is kept between calls.
 */
#include "extensions/registry_client.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <thread>

#include "base/code_points.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "extensions/extension_id.h"
#include "extensions/version_order.h"

namespace zolt::extensions {

namespace {

constexpr std::size_t kInfoLimit = 200;
constexpr std::size_t kInfoParallel = 6;
constexpr std::size_t kSearchQueryLimit = 200;

// The pointer refers into `record`, so it must not outlive it; null stands for a missing member
// and for a record that is no object.
const Json* member(const Json& record, std::string_view name) {
  if (!record.is_object()) return nullptr;
  const auto found = record.find(name);
  return found == record.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Json& record, std::string_view name) {
  const Json* value = member(record, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> string_at(const Json& record, const char* pointer) {
  const Json::json_pointer where(pointer);
  // Asking contains first matters because `at` throws on a path that does not exist.
  if (!record.is_object() || !record.contains(where)) return std::nullopt;
  const Json& value = record.at(where);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

bool bool_member(const Json& record, std::string_view name) {
  const Json* value = member(record, name);
  return value && value->is_boolean() && value->get<bool>();
}

// A non-negative integer member, else 0 (negative and fractional numbers included).
std::uint64_t count_member(const Json& record, std::string_view name) {
  const Json* value = member(record, name);
  if (!value) return 0;
  // Unsigned values are taken first because is_number_integer accepts them too, and one above
  // INT64_MAX read as int64_t would come out negative and count as 0.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return 0;
}

// Unlike count_member, this tells a missing or unusable number apart from a real 0, so the caller
// can put its own default in place.
std::optional<std::uint64_t> optional_count(const Json& record, std::string_view name) {
  const Json* value = member(record, name);
  if (!value || !(value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0))) {
    return std::nullopt;
  }
  return count_member(record, name);
}

std::vector<std::string> string_elements(const Json& record, std::string_view name) {
  std::vector<std::string> out;
  const Json* value = member(record, name);
  if (!value || !value->is_array()) return out;
  for (const auto& element : *value) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

Json strings_json(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

// The version names of `allVersions` that begin with a digit, newest first; equal versions in the byte
// order of their names.
std::vector<std::string> sorted_versions(const Json& record) {
  std::vector<std::string> names;
  const Json* all = member(record, "allVersions");
  if (!all || !all->is_object()) return names;
  for (const auto& [name, value] : all->items()) {
    // The digit test keeps out alias names such as "latest", which have no place in a version
    // order.
    if (!name.empty() && name.front() >= '0' && name.front() <= '9') names.push_back(name);
  }
  // The byte order is set first, and the stable sort then keeps it among versions that compare
  // equal. The swapped arguments of version_compare put the newer version in front.
  std::sort(names.begin(), names.end());
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return version_compare(b, a) < 0; });
  return names;
}

Result<Json> parse_registry_json(const std::string& bytes) {
  // The parser throws on bad input; the exception is turned into an error value here so that
  // callers deal with Result alone.
  try {
    return Json::parse(bytes);
  } catch (const Json::exception& error) {
    return std::unexpected(
        AppError::network("the registry sent something that is not JSON (" + std::string(error.what()) + ")"));
  }
}

bool has_error_member(const Json& value) {
  return value.is_object() && value.contains("error");
}

std::string hex_of(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first: byte 0xAF gives "af".
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// The announced length of an answer, when it reads as an unsigned decimal number.
std::optional<std::uint64_t> content_length(const base::HttpAnswer& head) {
  auto text = head.header("Content-Length");
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // One leading "+" is accepted; a sign with no digits after it is not a number.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests for overflow before multiplying. With value 1844674407370955161 a last digit 5 still
    // fits and gives UINT64_MAX, while for 6 the bound drops to 1844674407370955160 and the number
    // is refused.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::string url_segment_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be signed, and a negative value would index `digits` out of range below. As
    // unsigned bytes, 0xC3 0xA9 becomes "%C3%A9", and "a/b" becomes "a%2Fb", which stays one
    // segment.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 15]);
    }
  }
  return out;
}

std::string url_origin(std::string_view url) {
  std::size_t slashes = 0;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '/' && ++slashes == 3) return std::string(url.substr(0, i));
  }
  return std::string(url);
}

Result<Json> registry_json(const RegistryClient& client, const std::string& url) {
  const std::string bytes = TRY(registry_bytes(client, url, kRegistryJsonLimit));
  return parse_registry_json(bytes);
}

Result<std::string> registry_text(const RegistryClient& client, const std::string& url, std::size_t limit) {
  const std::string bytes = TRY(registry_bytes(client, url, limit));
  return base::lossy_utf8(bytes);
}

std::optional<std::string> registry_file_url(const Json& record, std::string_view file) {
  const Json* files = member(record, "files");
  if (!files) return std::nullopt;
  return string_member(*files, file);
}

Result<Json> registry_extension(const RegistryClient& client, std::string_view id,
                                const std::optional<std::string>& version) {
  const auto parts = TRY(extension_id_split(id));
  const std::string suffix = version ? "/" + url_segment_encode(*version) : "";
  const std::string stem =
      client.base_url + "/" + url_segment_encode(parts.publisher) + "/" + url_segment_encode(parts.name);
  // An empty platform means the machine has no known platform segment, so only the universal
  // address is asked.
  if (!client.platform.empty()) {
    auto first = registry_json(client, stem + "/" + url_segment_encode(client.platform) + suffix);
    if (first && !has_error_member(*first)) return first;
    // Only "not found", or an answer carrying an "error" member, leads on to the universal
    // package. Other failures are returned at once, so a broken connection is not mistaken for a
    // missing platform build.
    if (!first && first.error().kind() != ErrorKind::NotFound) return first;
  }
  auto record = TRY(registry_json(client, stem + suffix));
  if (record.is_object()) {
    // The registry can report a failure inside a well-formed JSON answer; its text becomes a
    // not-found error prefixed with the id.
    const auto error = string_member(record, "error");
    if (error) return std::unexpected(AppError::not_found(std::string(id) + ": " + *error));
  }
  return record;
}

std::vector<std::string> registry_ref_list(const Json& record, std::string_view name) {
  std::vector<std::string> out;
  const Json* list = member(record, name);
  if (!list || !list->is_array()) return out;
  for (const auto& element : *list) {
    const auto space = string_member(element, "namespace");
    const auto extension = string_member(element, "extension");
    // Both halves are needed for an id, so an element lacking either is dropped rather than giving
    // a partial name.
    if (space && extension) out.push_back(*space + "." + *extension);
  }
  return out;
}

ExtensionSummary extension_summary_read(const Json& record) {
  ExtensionSummary summary;
  summary.namespace_ = string_member(record, "namespace").value_or("");
  summary.name = string_member(record, "name").value_or("");
  summary.version = string_member(record, "version").value_or("");
  summary.description = string_member(record, "description").value_or("");
  summary.id = summary.namespace_ + "." + summary.name;
  const auto display = string_member(record, "displayName");
  // An empty display name counts as missing, so the interface has the plain name to show.
  summary.display_name = display && !display->empty() ? *display : summary.name;
  summary.verified = bool_member(record, "verified");
  summary.deprecated = bool_member(record, "deprecated");
  summary.downloads = count_member(record, "downloadCount");
  summary.review_count = count_member(record, "reviewCount");
  if (const Json* rating = member(record, "averageRating"); rating && rating->is_number()) {
    summary.rating = rating->get<double>();
  }
  summary.icon_url = string_at(record, "/files/icon");
  return summary;
}

Json extension_summary_json(const ExtensionSummary& summary) {
  Json out = Json::object();
  out["id"] = summary.id;
  out["namespace"] = summary.namespace_;
  out["name"] = summary.name;
  out["version"] = summary.version;
  out["displayName"] = summary.display_name;
  out["description"] = summary.description;
  out["verified"] = summary.verified;
  out["deprecated"] = summary.deprecated;
  out["downloads"] = summary.downloads;
  // JSON has no form for NaN or infinity, so such a rating is written as null, the same as a
  // missing one.
  out["rating"] = summary.rating && std::isfinite(*summary.rating) ? Json(*summary.rating) : Json();
  out["reviewCount"] = summary.review_count;
  out["iconUrl"] = optional_json(summary.icon_url);
  return out;
}

std::optional<ExtensionSummary> extension_summary_fetch(const RegistryClient& client, std::string_view id) {
  auto record = registry_extension(client, id, std::nullopt);
  if (!record) return std::nullopt;
  return extension_summary_read(*record);
}

Result<Json> registry_search(const RegistryClient& client, std::string_view query, std::optional<std::uint64_t> offset,
                             std::optional<std::uint64_t> size) {
  // The limit counts bytes of the query as given, before trimming and before percent-encoding,
  // which can triple its length.
  if (query.size() > kSearchQueryLimit) return std::unexpected(AppError::invalid_input("the search is too long"));
  // No size gives 50, 0 is raised to 1 and 500 is lowered to 100.
  const std::uint64_t page = std::clamp<std::uint64_t>(size.value_or(50), 1, 100);
  const std::uint64_t from = offset.value_or(0);
  const std::string_view trimmed = base::trim_unicode_white_space(query);
  std::string url = client.base_url + "/-/search?size=" + std::to_string(page) + "&offset=" + std::to_string(from);
  if (trimmed.empty()) {
    url += "&sortBy=downloadCount&sortOrder=desc";
  } else {
    url += "&sortBy=relevance&sortOrder=desc&includeAllVersions=false&query=" + url_segment_encode(trimmed);
  }
  const Json answer = TRY(registry_json(client, url));
  Json out = Json::object();
  out["total"] = count_member(answer, "totalSize");
  // The offset the registry reports wins over the requested one; the latter is used only when the
  // answer has no usable number.
  out["offset"] = optional_count(answer, "offset").value_or(from);
  Json items = Json::array();
  if (const Json* list = member(answer, "extensions"); list && list->is_array()) {
    for (const auto& element : *list) items.push_back(extension_summary_json(extension_summary_read(element)));
  }
  out["items"] = std::move(items);
  return out;
}

Result<Json> registry_info(const RegistryClient& client, const std::vector<std::string>& ids) {
  if (ids.size() > kInfoLimit) return std::unexpected(AppError::invalid_input("too many extensions at once"));
  // One slot per id, sized before any thread starts. Each thread writes only its own element and
  // the vector never grows, so no lock is needed and the results keep the order of `ids`,
  // duplicates included.
  std::vector<std::optional<ExtensionSummary>> slots(ids.size());
  // Groups run one after another: 14 ids are fetched as 6, 6 and 2, and a group starts only when
  // the slowest fetch of the one before is done.
  for (std::size_t start = 0; start < ids.size(); start += kInfoParallel) {
    std::vector<std::thread> group;
    std::optional<AppError> refused;
    for (std::size_t i = start; i < std::min(ids.size(), start + kInfoParallel); ++i) {
      // The index is captured by value because the loop goes on changing it; `slots` is captured
      // by reference, which is why the threads must be joined before this function returns.
      auto started = base::start_joinable_thread(
          "zolt-ext-info", [&client, &ids, &slots, i] { slots[i] = extension_summary_fetch(client, ids[i]); });
      if (!started) {
        refused = std::move(started).error();
        break;
      }
      group.push_back(std::move(*started));
    }
    // Every started fetch is waited for, also when a later one could not start.
    for (auto& thread : group) thread.join();
    if (refused) return std::unexpected(AppError::internal("background task failed: " + app_error_message(*refused)));
  }
  Json out = Json::array();
  // An id whose fetch failed gives null at its own position, so one bad id does not spoil the
  // whole answer.
  for (const auto& slot : slots) out.push_back(slot ? extension_summary_json(*slot) : Json());
  return out;
}

Result<Json> registry_details(const RegistryClient& client, std::string_view id) {
  const Json record = TRY(registry_extension(client, id, std::nullopt));
  const auto readme_url = registry_file_url(record, "readme");
  std::optional<std::string> readme;
  if (readme_url) {
    // Readme, changelog and manifest are extras: a failed fetch leaves the value null and the
    // details are still returned. Only a failure to get the record itself ends the call.
    if (auto text = registry_text(client, *readme_url, kRegistryTextLimit)) readme = std::move(*text);
  }
  std::optional<std::string> changelog;
  if (const auto url = registry_file_url(record, "changelog")) {
    if (auto text = registry_text(client, *url, kRegistryTextLimit)) changelog = std::move(*text);
  }
  std::optional<Json> manifest;
  if (const auto url = registry_file_url(record, "manifest")) {
    if (auto value = registry_json(client, *url)) manifest = std::move(*value);
  }
  std::optional<std::string> file_base;
  if (readme_url) {
    // Keeps everything up to and including the last slash, so "x/1.0/README.md" gives "x/1.0/". It
    // depends on the readme's URL alone and is set even when fetching the text failed.
    const std::size_t slash = readme_url->rfind('/');
    if (slash != std::string::npos) file_base = readme_url->substr(0, slash + 1);
  }
  // The full name of the publishing user comes first, the namespace's display name second; with
  // neither the publisher is null.
  auto publisher = string_at(record, "/publishedBy/fullName");
  if (!publisher) publisher = string_member(record, "namespaceDisplayName");

  Json out = extension_summary_json(extension_summary_read(record));
  out["publisher"] = optional_json(publisher);
  out["license"] = optional_json(string_member(record, "license"));
  out["categories"] = strings_json(string_elements(record, "categories"));
  out["tags"] = strings_json(string_elements(record, "tags"));
  out["repository"] = optional_json(string_member(record, "repository"));
  out["homepage"] = optional_json(string_member(record, "homepage"));
  out["published"] = optional_json(string_member(record, "timestamp"));
  out["targetPlatform"] = optional_json(string_member(record, "targetPlatform"));
  out["versions"] = strings_json(sorted_versions(record));
  out["dependencies"] = strings_json(registry_ref_list(record, "dependencies"));
  out["bundled"] = strings_json(registry_ref_list(record, "bundledExtensions"));
  out["readme"] = optional_json(readme);
  out["changelog"] = optional_json(changelog);
  out["fileBase"] = optional_json(file_base);
  out["manifest"] = manifest ? *manifest : Json();
  return out;
}

std::optional<std::string> registry_sha256_parse(std::string_view text) {
  std::string word;
  // Leading white space is skipped and the first white space after a word ends it, so a line of
  // digest, spaces and file name yields the digest alone. Going by code points also recognises
  // white space outside ASCII.
  for (const auto& point : base::code_points(text)) {
    if (base::is_unicode_white_space(point.value)) {
      if (word.empty()) continue;
      break;
    }
    word.append(point.bytes);
  }
  word = ascii_lower(word);
  // SHA-256 has 32 bytes, hence 64 digits. Lower-casing comes first because the result is later
  // compared with hex_of, which writes lower case.
  if (word.size() != 64) return std::nullopt;
  for (char c : word) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return word;
}

Result<VsixDownload> registry_download_vsix(const RegistryClient& client, const Json& record, std::string_view id,
                                            const std::string& path) {
  const auto download_url = registry_file_url(record, "download");
  if (!download_url)
    return std::unexpected(AppError::not_found(std::string(id) + ": the registry has no download for it"));
  // A package is code that will run: without the registry's checksum nothing is taken.
  const auto checksum_url = registry_file_url(record, "sha256");
  if (!checksum_url) {
    return std::unexpected(
        AppError::network(std::string(id) + ": the registry offers no SHA-256 for it; nothing was installed."));
  }
  // The checksum is fetched and parsed before the package is requested, so a failure up to here
  // leaves whatever is at `path` untouched.
  const std::string checksum_text = TRY(registry_text(client, *checksum_url, kChecksumTextLimit));
  const auto expected = registry_sha256_parse(checksum_text);
  if (!expected)
    return std::unexpected(AppError::network(std::string(id) + ": the registry's SHA-256 is not readable"));

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(AppError::internal("SHA-256 is not available"));
  }
  // The file is opened when the first piece of the body arrives, so an invalid descriptor later
  // means that nothing was created or truncated.
  base::UniqueFd file;
  std::uint64_t total = 0;
  const auto open_file = [&]() -> Result<void> {
    // O_NOFOLLOW makes the open fail if the last component of `path` is a symbolic link, instead
    // of truncating the link's target.
    file = base::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file) return std::unexpected(errno_error_for_path(errno, path));
    return {};
  };
  const auto written =
      registry_get(client, *download_url, [&](const base::HttpAnswer& head, std::string_view piece) -> Result<void> {
        if (!file) {
          // Refused on the announced length before anything is written.
          if (const auto announced = content_length(head); announced && *announced > kVsixDownloadLimit) {
            return std::unexpected(AppError::too_large(*download_url, *announced, kVsixDownloadLimit));
          }
          TRY(open_file());
        }
        // Counted and checked before writing, since an answer may announce no length or a wrong
        // one. A package of exactly the limit is accepted.
        total += piece.size();
        if (total > kVsixDownloadLimit)
          return std::unexpected(AppError::too_large(*download_url, total, kVsixDownloadLimit));
        // The digest must take the piece before the loop below, which shrinks `piece` to nothing
        // as it is written.
        EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
        // One write may take only part of the piece; the loop goes on with the rest and repeats a
        // call interrupted by a signal.
        while (!piece.empty()) {
          const ssize_t count = ::write(file.get(), piece.data(), piece.size());
          if (count < 0 && errno == EINTR) continue;
          if (count < 0) return std::unexpected(AppError::io(IoError::from_errno(errno)));
          piece.remove_prefix(static_cast<std::size_t>(count));
        }
        return {};
      });
  const auto discard = [&] {
    file.reset();
    ::unlink(path.c_str());
  };
  if (!written) {
    // Without an open file there is nothing to remove, and unlinking could delete something this
    // call did not create.
    if (!file) return std::unexpected(written.error());
    discard();
    // A transfer that ended part-way is a broken download rather than an unreachable registry.
    constexpr std::string_view kUnreachable = "could not reach the registry: ";
    const AppError& error = written.error();
    // The prefix must match the text that `unreachable` in registry_http.cpp puts in front; if the
    // two differ, the error is passed on unchanged. Here "could not reach the registry: X" becomes
    // "the download broke off: X".
    if (error.kind() == ErrorKind::Network && error.text().starts_with(kUnreachable)) {
      return std::unexpected(AppError::network("the download broke off: " + error.text().substr(kUnreachable.size())));
    }
    return std::unexpected(error);
  }
  // An answer without a body never reaches the sink, so the empty file is created here and its
  // digest is compared like that of any other.
  if (!file) TRY(open_file());
  std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(digest.get(), bytes.data(), &size);
  const std::string actual = hex_of(bytes.data(), size);
  // EINVAL means that the target does not support syncing, which is no failed write. Other errors
  // mean the data may not have reached the disk.
  if (::fsync(file.get()) != 0 && errno != EINVAL) {
    // Saved first because closing and unlinking in discard may change errno.
    const int err = errno;
    discard();
    return std::unexpected(AppError::io(IoError::from_errno(err)));
  }
  // Both sides are 64 lower-case digits, so a plain comparison is enough. The file already exists
  // under its final `path` at this point and has to be removed on a mismatch.
  if (actual != *expected) {
    discard();
    return std::unexpected(AppError::conflict(std::string(id) +
                                              ": the download does not match the registry's SHA-256 (got " + actual +
                                              ", expected " + *expected + "); nothing was installed."));
  }
  return VsixDownload{actual, total};
}

}  // namespace zolt::extensions
